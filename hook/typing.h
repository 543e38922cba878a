#pragma once

// The keyboard hook's logic without Windows: the typing state, the key rules, the word boundary with
// its automatic conversion, the manual conversion and the Esc undo. Key events, the time and
// everything the system knows come in as parameters or through TypingEnv; what to do goes out as a
// verdict (pass the event on or swallow it) and as calls on TypingEnv (post a replacement, count,
// flash). The Windows hook procedure only reads its event record and carries the verdict out.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decide/decide.h"
#include "hook/manual.h"
#include "hook/replace.h"
#include "settings/settings.h"

namespace zemvo {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// Virtual-key codes the hook tells apart.
inline constexpr std::uint32_t vkKeyBack = 0x08;
inline constexpr std::uint32_t vkKeyTab = 0x09;
inline constexpr std::uint32_t vkKeyReturn = 0x0D;
inline constexpr std::uint32_t vkKeyShift = 0x10;
inline constexpr std::uint32_t vkKeyControl = 0x11;
inline constexpr std::uint32_t vkKeyMenu = 0x12;
inline constexpr std::uint32_t vkKeyEscape = 0x1B;
inline constexpr std::uint32_t vkKeySpace = 0x20;
inline constexpr std::uint32_t vkKeyPrior = 0x21;
inline constexpr std::uint32_t vkKeyDown = 0x28;
inline constexpr std::uint32_t vkKeyDelete = 0x2E;
inline constexpr std::uint32_t vkKeyL = 0x4C;
inline constexpr std::uint32_t vkKeyLWin = 0x5B;
inline constexpr std::uint32_t vkKeyRWin = 0x5C;
inline constexpr std::uint32_t vkKeyLShift = 0xA0;
inline constexpr std::uint32_t vkKeyRShift = 0xA1;

// Window messages of a low-level keyboard event.
inline constexpr std::uint32_t wmKeyDown = 0x0100;
inline constexpr std::uint32_t wmKeyUp = 0x0101;
inline constexpr std::uint32_t wmSysKeyDown = 0x0104;
inline constexpr std::uint32_t wmSysKeyUp = 0x0105;

// What the hook procedure reads of one event: its hook code and message, and of the event record
// the virtual-key code, the scan code and the extra-information value. The record's flags are not
// consulted: injected events are told by the marker, key-ups by the message.
struct KeyEvent {
  int code = 0;
  std::uint32_t message = wmKeyDown;
  std::uint32_t vk = 0;
  std::uint32_t scan = 0;
  std::uint64_t extraInfo = 0;
};

enum class HookVerdict { passOn, swallow };

struct LastConvRecord {
  std::string original;   // as typed
  std::string converted;  // what replaced it, without the tail
  std::string tail;       // separators after the word on screen, retyped after it
  bool toCyrillic = false;
  MonoTime at;
  // The replacement pressed Enter after the converted word. Such a conversion is not undone by Esc:
  // its line break is already sent (in a chat box, the message), so an erase-and-retype would start
  // after it and corrupt the text.
  bool pressedEnter = false;
  // A manual conversion of the word still being typed: an undo restores `buffer`, not `lastWord`.
  bool ofBuffer = false;
};

// A copy of the typing state.
struct TypingState {
  std::u32string buffer;
  std::string lastWord;
  std::string lastTail;
  bool afterNavigation = false;
  std::optional<LastConvRecord> lastConv;
  std::optional<MonoTime> lastKeyAt;
};

struct ForegroundProgram {
  std::string name;  // the executable's file name, empty when it cannot be learned
  WindowHandle window = 0;
};

// What the hook asks of the system and of the other subsystems. Called on the hook thread, except
// that triggerManualHotkey (on its own task) calls replacing, paused, foreground, postReplacement,
// incrementConversionCount and flashTrayIcon. No method is called with the typing lock held.
class TypingEnv {
 public:
  virtual ~TypingEnv() = default;

  [[nodiscard]] virtual bool replacing() = 0;
  [[nodiscard]] virtual bool paused() = 0;
  // Whether the key is down now (GetAsyncKeyState bit 0x8000); the key being handled is not yet.
  [[nodiscard]] virtual bool isKeyDown(std::uint32_t vk) = 0;
  [[nodiscard]] virtual ForegroundProgram foreground() = 0;
  // The layout of the window's thread, 0 for window 0.
  [[nodiscard]] virtual LayoutHandle layoutOf(WindowHandle window) = 0;
  // The text the key types in that layout with the current Shift, Ctrl and Alt state; empty for no
  // character or a dead key.
  [[nodiscard]] virtual std::u32string translateKey(std::uint32_t vk, std::uint32_t scan,
                                                    LayoutHandle layout) = 0;

  [[nodiscard]] virtual AppConfig config() = 0;
  [[nodiscard]] virtual bool isProcessExcluded(std::string_view processName) = 0;
  [[nodiscard]] virtual WordSet userExceptions() = 0;
  virtual void addUserException(std::string_view word) = 0;
  virtual void incrementConversionCount() = 0;

  // Sets `replacing` and posts the erase-and-retype job; never waits for it.
  virtual void postReplacement(int backspaces, std::string_view utf8Text, bool pressEnter,
                               WindowHandle window, bool toCyrillic) = 0;
  virtual void flashTrayIcon() = 0;
  // Starts TypingCore::triggerManualHotkey as a task of its own and returns at once.
  virtual void startManualHotkey() = 0;

  // The swap decision; replaceable so that tests can force one.
  [[nodiscard]] virtual SwapResult decide(std::string_view word, const WordSet& userExceptions,
                                          std::string_view previousWord, bool afterNavigation) {
    return decideSwap(word, userExceptions, previousWord, afterNavigation);
  }
};

// The typing state with its lock, the Shift-tap detector and the rules around them. onKeyEvent runs
// on the hook thread only; triggerManualHotkey on any thread, several at once; clearBuffer,
// secondsSinceLastKeystroke and state on any thread. `env` must outlive the core.
class TypingCore {
 public:
  TypingCore(TypingEnv& env, std::uint64_t marker) : env_(env), marker_(marker) {}
  TypingCore(const TypingCore&) = delete;
  TypingCore& operator=(const TypingCore&) = delete;

  // The hook procedure for one event at time `now`, except the call of the next hook.
  HookVerdict onKeyEvent(const KeyEvent& event, MonoTime now);
  void triggerManualHotkey(MonoTime now);
  void clearBuffer();
  // 9999 before the first key-down that reached the main path.
  [[nodiscard]] double secondsSinceLastKeystroke(MonoTime now);
  [[nodiscard]] TypingState state();

 private:
  bool escUndo(WindowHandle window, MonoTime now);
  bool anyModifierDown();
  void characterRule(const KeyEvent& event, WindowHandle window);
  void backspaceRule();
  HookVerdict wordBoundary(const KeyEvent& event, const AppConfig& config, WindowHandle window, MonoTime now);

  TypingEnv& env_;
  const std::uint64_t marker_;
  ShiftTapDetector shiftTaps_;  // hook thread only
  std::mutex bufferMu_;
  TypingState st_;  // guarded by bufferMu_
};

// The pieces of key translation and program naming that do not need Windows.

// The key-state array given to ToUnicodeEx: 0x80 at 0x10, 0x11, 0x12 for Shift (any), Ctrl, Alt down;
// all else 0 (Caps Lock is left out, so letters come out lower-case without Shift).
[[nodiscard]] std::array<std::uint8_t, 256> translationKeyState(
    const std::function<bool(std::uint32_t)>& isKeyDown);
// The text of a ToUnicodeEx result: nothing for a count of 0 or less, else the first min(count, 8)
// units with an unpaired surrogate as U+FFFD.
[[nodiscard]] std::u32string decodeTranslatedUnits(int count, std::span<const char16_t> units);
// The last element of a Windows image path, as UTF-8.
[[nodiscard]] std::string imageFileName(std::u16string_view path);

}  // namespace zemvo
