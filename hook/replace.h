#pragma once

// Erase-and-retype jobs: what a replacement sends, independent of Windows.
// The Windows side (replace_win.cpp) carries the records out with SendInput.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemvo {

// Values of the Windows KEYBDINPUT fields used here.
inline constexpr std::uint16_t vkBack = 0x08;
inline constexpr std::uint16_t vkReturn = 0x0D;
inline constexpr std::uint32_t keyEventKeyUp = 0x2;    // KEYEVENTF_KEYUP
inline constexpr std::uint32_t keyEventUnicode = 0x4;  // KEYEVENTF_UNICODE
inline constexpr std::uint32_t wmInputLangChangeRequest = 0x0050;

// The fixed tag in the low 16 bits of every marker ("Zv").
inline constexpr std::uint64_t injectedMarkerTag = 0x5A76;

// One keyboard record of an INPUT list; Time is always 0 and not kept.
struct KeyInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint64_t extraInfo = 0;
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// A window handle carried through portable code (HWND's bits; 0 = none).
using WindowHandle = std::uintptr_t;
// A keyboard layout handle (HKL's bits).
using LayoutHandle = std::uintptr_t;

struct ReplacementJob {
  int backspaces = 0;  // code points to erase
  std::u16string text;
  bool pressEnter = false;
  WindowHandle window = 0;
  bool toCyrillic = false;  // true: ask for a Russian layout, false: an English one
};

// The marker from 8 random bytes read little-endian, with the tag ORed into the low 16 bits.
[[nodiscard]] std::uint64_t makeInjectedMarker(const std::array<std::uint8_t, 8>& randomBytes) noexcept;
// 8 bytes from the platform's cryptographic random source.
[[nodiscard]] std::array<std::uint8_t, 8> cryptoRandomBytes();

// Drawn once during static start-up, before any hook exists; read without a lock afterwards.
extern const std::uint64_t injectedMarker;

[[nodiscard]] KeyInput makeKeyInput(std::uint16_t vk, std::uint32_t flags, std::uint64_t marker) noexcept;
[[nodiscard]] KeyInput makeUnicodeInput(std::uint16_t unit, bool keyUp, std::uint64_t marker) noexcept;

// Backspace down/up pairs, then each UTF-16 unit down/up, then Enter down/up when asked.
[[nodiscard]] std::vector<KeyInput> buildReplacementInputs(const ReplacementJob& job, std::uint64_t marker);

// The first layout, in list order, whose primary language is Russian (toCyrillic) or English.
[[nodiscard]] std::optional<LayoutHandle> chooseLayout(std::span<const LayoutHandle> layouts,
                                                       bool toCyrillic) noexcept;

// What a job needs from the system; the Windows build fills it with SendInput,
// the layout request and real sleeps, tests with recorders.
struct ReplacementEnv {
  std::function<void(int milliseconds)> sleep;
  std::function<void(std::span<const KeyInput>)> sendInputs;
  std::function<void(WindowHandle, bool toCyrillic)> switchWindowLayout;
};

inline constexpr int replacementLeadMs = 10;
inline constexpr int replacementSettleMs = 35;

// Runs on the worker: wait, send everything in one call, ask for the layout,
// then wait and clear `replacing` — the last step also when a step throws
// (the exception then goes on to the worker's boundary).
void runReplacementJob(const ReplacementJob& job, std::uint64_t marker, const ReplacementEnv& env,
                       std::atomic<bool>& replacing);

}  // namespace zemvo
