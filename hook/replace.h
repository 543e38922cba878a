#pragma once

// Erase-and-retype jobs: what a replacement sends, independent of Windows.
// The Windows side (replace_win.cpp) carries the records out with SendInput.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hook/keys.h"
#include "text/wiped.h"

namespace zemvo {

// Values of the Windows KEYBDINPUT fields used here.
inline constexpr std::uint32_t keyEventKeyUp = 0x2;    // KEYEVENTF_KEYUP
inline constexpr std::uint32_t keyEventExtended = 0x1;  // KEYEVENTF_EXTENDEDKEY
inline constexpr std::uint32_t keyEventUnicode = 0x4;  // KEYEVENTF_UNICODE
inline constexpr std::uint32_t wmInputLangChangeRequest = 0x0050;

// The fixed tag in the low 16 bits of every marker ("Zv"); bits 16..31 carry an output's sequence number.
inline constexpr std::uint64_t injectedMarkerTag = 0x5A76;

// One keyboard record of an INPUT list; Time is always 0 and not kept.
struct KeyInput {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  std::uint64_t extraInfo = 0;
  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// A mouse button's press or release held back while outputs were pending, replayed where it happened.
struct MouseInput {
  std::uint32_t message = 0;  // wmLButtonDown … wmXButtonUp
  std::int32_t x = 0;         // screen coordinates of the original event
  std::int32_t y = 0;
  std::uint32_t xButton = 0;  // 1 or 2 for the X buttons
  std::uint64_t extraInfo = 0;
  friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

// Who sends a held press and its release: the worker in its turn, or the hook itself once the worker
// has stalled, so that the user never loses a click. Whoever takes the press first sends both.
enum class ClickSender : std::uint8_t { nobody, worker, hook };
using ClickClaim = std::shared_ptr<std::atomic<ClickSender>>;

// The absolute coordinate SendInput takes (0..65535 over the desktop) for a pixel of a desktop that
// starts at `origin` and is `extent` pixels long; the system maps it back to exactly that pixel.
[[nodiscard]] std::int32_t absoluteMouseCoordinate(std::int32_t pixel, std::int32_t origin,
                                                   std::int32_t extent) noexcept;

// A window handle carried through portable code (HWND's bits; 0 = none).
using WindowHandle = std::uintptr_t;
// A keyboard layout handle (HKL's bits).
using LayoutHandle = std::uintptr_t;

struct ReplacementJob {
  int backspaces = 0;  // code points to erase
  text::WipedU16String text;
  bool pressEnter = false;
  WindowHandle window = 0;
  bool toCyrillic = false;  // true: ask for a Russian layout, false: an English one
};

// The marker from 8 random bytes read little-endian, bits 16..31 cleared and the tag ORed into the low 16.
[[nodiscard]] std::uint64_t makeInjectedMarker(const std::array<std::uint8_t, 8>& randomBytes) noexcept;
// 8 bytes from the platform's cryptographic random source.
[[nodiscard]] std::array<std::uint8_t, 8> cryptoRandomBytes();


[[nodiscard]] KeyInput makeKeyInput(std::uint16_t vk, std::uint32_t flags, std::uint64_t marker) noexcept;
[[nodiscard]] KeyInput makeUnicodeInput(std::uint16_t unit, bool keyUp, std::uint64_t marker) noexcept;

// Backspace down/up pairs, then each UTF-16 unit down/up, then Enter down/up when asked.
[[nodiscard]] text::WipedVector<KeyInput> buildReplacementInputs(const ReplacementJob& job,
                                                                 std::uint64_t marker);

// The first layout, in list order, whose primary language is Russian (toCyrillic) or English.
[[nodiscard]] std::optional<LayoutHandle> chooseLayout(std::span<const LayoutHandle> layouts,
                                                       bool toCyrillic) noexcept;

// Everything the hook hands to the worker, in the order it must reach the application: an
// erase-and-retype (a replacement) or keys held back while one was pending, delivered as typed (a
// replay). Each record of `inputs` carries the marker with the output's sequence number, so the hook
// can tell when the output has passed it.
struct Output {
  std::uint16_t seq = 0;
  bool replacement = false;
  // A conversion of the window's selection: what it sends is decided when it runs, so only the
  // worker's report ends it. `forceToCyrillic`: its direction when given (an undo converts back).
  bool selection = false;
  std::optional<bool> forceToCyrillic;
  std::uint32_t epoch = 0;  // a replacement or selection goes out only while the hook's epoch still equals it
  WindowHandle window = 0;  // a replacement goes out only while this is the foreground window (0: any)
  std::optional<bool> switchToCyrillic;  // after sending, ask `window` for that language's layout
  text::WipedVector<KeyInput> inputs;    // typed text: wiped when freed
  // A held mouse press or release (then `inputs` is empty), sent by whoever `click` names.
  std::optional<MouseInput> mouse;
  ClickClaim click;
};

// Any thread: the worker's turn for a held mouse event. True when the worker is to send it: it takes a
// press nobody has taken, and a release whose press the hook did not send.
[[nodiscard]] bool workerSendsClick(const Output& output) noexcept;

// The marker with a sequence number in bits 16..31; the hook recognises the rest of the bits.
[[nodiscard]] constexpr std::uint64_t markWith(std::uint64_t marker, std::uint16_t seq) noexcept {
  return (marker & ~std::uint64_t{0xFFFF0000}) | (std::uint64_t{seq} << 16);
}
// The sequence number of an event carrying the marker, nothing for any other event.
[[nodiscard]] constexpr std::optional<std::uint16_t> markedSeq(std::uint64_t marker,
                                                               std::uint64_t extraInfo) noexcept {
  constexpr std::uint64_t seqBits = 0xFFFF0000;
  if ((extraInfo & ~seqBits) != (marker & ~seqBits)) return std::nullopt;
  return static_cast<std::uint16_t>((extraInfo & seqBits) >> 16);
}

// What the worker needs from the system; the Windows build fills it with SendInput, the layout
// request and real sleeps, tests with recorders.
struct OutputEnv {
  std::function<void(int milliseconds)> sleep;
  // Returns how many records the system took.
  std::function<int(std::span<const KeyInput>)> sendInputs;
  std::function<WindowHandle()> foregroundWindow;
  std::function<void(WindowHandle, bool toCyrillic)> switchWindowLayout;
  // False once the hook has abandoned the replacement.
  std::function<bool(const Output&)> isLive;
  // Tells the hook thread how many records went out (0 when the output was dropped).
  std::function<void(std::uint16_t seq, int sent)> done;
};

// After a send the system cut short (it took only the first `sent` records): a key-up for every key
// those records pressed and did not release, so that no key stays down. They carry `inputs`' marker
// without a sequence number: they belong to no output.
[[nodiscard]] std::vector<KeyInput> releasesAfterCut(std::span<const KeyInput> inputs, int sent);

// Before a replacement, so that the key that ended the word reaches the application first.
inline constexpr int replacementLeadMs = 10;

// Runs on the worker. A replacement waits its lead time and is dropped when the hook abandoned it or
// its window is no longer in front; a replay goes out at once. `done` is called on every path.
void runOutput(const Output& output, const OutputEnv& env);

// Runs on the worker. Held keys that queued up behind each other go out in one send (under a fast
// typist a call per key costs more than the keys); `done` reports each output's share of what the
// system took, in order, since the records it refuses are the last ones.
void runReplays(std::span<const Output> replays, const OutputEnv& env);

}  // namespace zemvo
