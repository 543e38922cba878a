#pragma once

// The keyboard hook's logic without Windows: the typing state, the key rules, the word boundary with
// its automatic conversion, the manual conversion and the Esc undo, and the order of what reaches the
// application. Key and mouse events, focus changes, the worker's reports and the time come in as
// calls; what to do goes out as a verdict (pass the event on or swallow it) and as outputs posted
// through TypingEnv.
//
// Order: a replacement is decided the moment a word ends, but it reaches the screen later, from the
// worker. Until every posted output has passed the hook (its events carry the marker with the output's
// sequence number), real keys are swallowed and posted as replays behind it, so they reach the
// application after the replacement, in the order typed, and each is recorded at arrival as if the
// screen already showed the replacement. Key-downs that typed a recorded character are replayed as
// that text, so what the application shows is what was recorded even while a layout switch is on
// its way. Mouse presses and releases are held the same way (moves are not), so that keys typed before
// a click never land where it points.

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decide/decide.h"
#include "hook/keys.h"
#include "hook/manual.h"
#include "hook/replace.h"
#include "settings/settings.h"
#include "text/wiped.h"

namespace zemvo {

// What the hook procedure reads of one event: its hook code and message, and of the event record
// the virtual-key code, the scan code, the extended-key flag, the injected flag and the
// extra-information value. Our own events are told by the marker, key-ups by the message.
struct KeyEvent {
  int code = 0;
  std::uint32_t message = wmKeyDown;
  std::uint32_t vk = 0;
  std::uint32_t scan = 0;
  bool extended = false;
  std::uint64_t extraInfo = 0;
  // Synthesized by some program (LLKHF_INJECTED). Without our marker: another program's keys (a
  // password manager's auto-type, a text expander, a macro), which are typing only when the settings
  // say so.
  bool injected = false;
};

// What the mouse hook procedure reads of a button event: its message, the point in screen
// coordinates, the X button (1 or 2) and the extra-information value. Other programs' clicks are
// ordered like the user's.
struct MouseEvent {
  std::uint32_t message = wmLButtonDown;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t xButton = 0;
  std::uint64_t extraInfo = 0;
};

enum class HookVerdict { passOn, swallow };

struct LastConvRecord {
  text::WipedString original;   // as typed
  text::WipedString converted;  // what replaced it, without the tail
  text::WipedString tail;       // separators after the word on screen, retyped after it
  bool toCyrillic = false;
  MonoTime at;
  // The replacement pressed Enter or Tab after the converted word. Such a conversion is not undone by
  // Esc: its line break is already sent (in a chat box, the message) or the focus is in the next field,
  // so an erase-and-retype would start elsewhere and corrupt the text.
  bool pressedEnter = false;
  // A manual conversion of the word still being typed: an undo restores `buffer`, not `lastWord`.
  bool ofBuffer = false;
  // A conversion of the selection: an undo converts the selection back (the result stays selected).
  bool ofSelection = false;
};

// A copy of the typing state.
struct TypingState {
  text::WipedU32String buffer;
  text::WipedString lastWord;
  text::WipedString lastTail;
  bool afterNavigation = false;
  std::optional<LastConvRecord> lastConv;
};

// The window with the keyboard focus and its program, learned when the focus changes.
struct FocusInfo {
  WindowHandle window = 0;
  std::string processName;  // the executable's file name, empty when it cannot be learned
  bool passwordField = false;  // the focus is in a password field
  bool elevated = false;  // the window's program runs at a higher integrity level: the system drops our input
  bool ownWindow = false;  // one of Zemvo's own windows (its settings): typing there is not fixed
};

// Whether Zemvo may record keys and retype text where the focus is: never while paused, in an
// excluded program, in a password field, in a program whose input the system keeps from us or in
// Zemvo's own windows.
[[nodiscard]] bool mayActHere(const FocusInfo& focus, bool excluded, bool paused) noexcept;

// A password field: a standard Edit control with the password style (ES_PASSWORD, 0x20), or an
// object whose accessibility state says protected (STATE_SYSTEM_PROTECTED, 0x20000000), as browsers
// and UI Automation providers report password fields. The class name is compared ignoring case.
[[nodiscard]] bool isPasswordField(std::u16string_view focusClass, std::uint32_t style,
                                   std::optional<std::uint32_t> accessibleState) noexcept;

// Windows' mandatory integrity levels (the last RID of the token's integrity SID). Unknown for
// Zemvo itself: nothing can be compared, so nothing is refused. Unknown for the target while known
// for us: its token was closed to us, which is what an elevated program does.
[[nodiscard]] bool isHigherIntegrity(std::optional<std::uint32_t> own, std::optional<std::uint32_t> target) noexcept;

// The modifier state a key is translated with.
struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool capsLock = false;
};

// The keys down and the Caps Lock toggle as the system has them, read when the hook may have missed
// events (GetAsyncKeyState, GetKeyState). Only the modifiers' bits are taken.
struct KeyStateSnapshot {
  std::bitset<256> down;
  bool capsLock = false;
};

// What the hook asks of the system and of the other subsystems. Every method is called on the hook
// thread and must return at once.
class TypingEnv {
 public:
  virtual ~TypingEnv() = default;

  [[nodiscard]] virtual bool paused() = 0;
  // The settings as they are now; replaced whole on every change, never edited.
  [[nodiscard]] virtual std::shared_ptr<const ConfigSnapshot> settings() = 0;
  // The foreground window now (0 when unknown). Keys typed in a window the last focus report is not
  // about are judged by nothing: neither recorded nor converted until its report arrives.
  [[nodiscard]] virtual WindowHandle foregroundWindow() { return 0; }
  // The layout of the window's thread, 0 for window 0.
  [[nodiscard]] virtual LayoutHandle layoutOf(WindowHandle window) = 0;
  // The text the key types in that layout with those modifiers; empty for no character or a dead key.
  [[nodiscard]] virtual std::u32string translateKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout,
                                                    KeyModifiers modifiers) = 0;
  // Whether the key is a dead key in that layout (it types nothing now and changes the next key).
  [[nodiscard]] virtual bool isDeadKey(std::uint32_t /*vk*/, std::uint32_t /*scan*/, LayoutHandle /*layout*/,
                                       KeyModifiers /*modifiers*/) {
    return false;
  }

  // Hands an output to the worker; false when it cannot be queued (it is then lost).
  [[nodiscard]] virtual bool post(Output output) = 0;
  // A replacement reached the screen: count it (conversions) and flash the icon; an undo teaches
  // its word instead of counting.
  virtual void conversionShown() = 0;
  virtual void undoShown(std::string_view wordToLearn) = 0;
  // Whether the window under that point belongs to a program of a higher integrity level: the system
  // would refuse a press replayed there.
  [[nodiscard]] virtual bool elevatedAt(std::int32_t /*x*/, std::int32_t /*y*/) { return false; }
  // Sends held mouse events at once, from the hook thread outside the hook procedure: the worker
  // stalled with them. The hook procedures may run before it returns (Wine calls them from SendInput).
  virtual void sendClicks(std::span<const MouseInput> /*clicks*/) {}
  // The core saw a key event that shows it missed others: the hook thread is to read the key state
  // and hand it to onKeyStateResync soon, not from inside this call.
  virtual void keyStateInDoubt() {}

  // The swap decision; replaceable so that tests can force one.
  [[nodiscard]] virtual SwapResult decide(std::string_view word, const WordSet& userExceptions,
                                          std::string_view previousWord, bool afterNavigation) {
    return decideSwap(word, userExceptions, previousWord, afterNavigation);
  }
};

// How long held keys waited from their arrival to their delivery past the hook, in 1 ms buckets up to
// a second (the last bucket holds the rest). Recorded on the hook thread, read on any.
class HeldKeyDelays {
 public:
  struct Summary {
    std::uint32_t count = 0;
    std::uint32_t medianMs = 0;
    std::uint32_t maxMs = 0;
  };
  void record(std::chrono::nanoseconds delay) noexcept;
  [[nodiscard]] Summary summary() const noexcept;
  void reset() noexcept;

 private:
  std::array<std::atomic<std::uint32_t>, 1001> buckets_{};
  std::atomic<std::uint32_t> maxMs_{0};
};

// The key-down of `vk` with these modifiers presses the chord. Win is not looked at (no chord with Win
// is accepted); Pause pressed with Ctrl arrives as Break, and either matches either.
[[nodiscard]] bool isChord(const HotkeyChord& chord, std::uint32_t vk,
                           const KeyModifiers& modifiers) noexcept;
// One of the two configured chords that convert the selection.
[[nodiscard]] bool isSelectionChord(const AppConfig& config, std::uint32_t vk,
                                    const KeyModifiers& modifiers) noexcept;

// Outputs pending with no progress (none of their events passed the hook, no report from the worker)
// for this long count as stalled: pending replacements are abandoned and the held keys go out
// without them; after as long again with no progress the hook stops holding keys altogether.
inline constexpr std::chrono::milliseconds outputStallLimit{500};
// A selection conversion may wait for the clipboard for up to about two seconds without sending.
inline constexpr std::chrono::milliseconds selectionStallLimit{3000};
// After a replacement has passed the hook, keys are still held this long and replayed as the text
// they typed, so that a layout switch the application has not applied yet cannot change them.
inline constexpr std::chrono::milliseconds replacementSettle{35};

// The typing state and the order of outputs. Every method runs on the hook thread, except
// secondsSinceLastKeystroke and isLive, which any thread may call. `env` must outlive the core.
class TypingCore {
 public:
  TypingCore(TypingEnv& env, std::uint64_t marker) : env_(env), marker_(marker) {}
  TypingCore(const TypingCore&) = delete;
  TypingCore& operator=(const TypingCore&) = delete;

  // The hook procedure for one event at time `now`, except the call of the next hook.
  HookVerdict onKeyEvent(const KeyEvent& event, MonoTime now);
  // The mouse hook procedure for a button's press or release. A press moves the caret: the word is
  // forgotten. While outputs are pending it is held and replayed behind them like a key (so a
  // correction decided before it still lands before it), unless the system would refuse the replay.
  HookVerdict onMouseEvent(const MouseEvent& event, MonoTime now);
  // The foreground window or the focused control changed (also once at start).
  void onFocusChange(FocusInfo focus, MonoTime now);
  // The Caps Lock toggle as the system has it; afterwards the core follows the Caps Lock presses.
  void syncCapsLock(bool on) noexcept { capsLock_ = on; }
  // The system's key state, read where events may have been missed (a key-up on the lock screen or
  // the secure desktop, keys released over an elevated window): the session unlocked, the foreground
  // changed, the hooks installed again, or keyStateInDoubt.
  void onKeyStateResync(const KeyStateSnapshot& keys);
  // The worker's report on an output: how many records went out, and for a selection whether it
  // changed anything and in which direction.
  void onOutputDone(std::uint16_t seq, int sent, MonoTime now);
  void onSelectionDone(std::uint16_t seq, int sent, bool changed, bool toCyrillic, MonoTime now);
  // Gives up on outputs stalled past outputStallLimit; sends held clicks the worker cannot.
  void onTick(MonoTime now);
  // When onTick next has something to do; nothing when no output is pending and no click is to be sent.
  [[nodiscard]] std::optional<MonoTime> nextTick() const;

  // Any thread: whether a replacement or a selection conversion is still wanted. A mouse press or a
  // key that overtakes it, or a focus change, abandons it; the worker asks again right before it writes.
  [[nodiscard]] bool isLive(const Output& output) const noexcept {
    return (!output.replacement && !output.selection) ||
           output.epoch == epoch_.load(std::memory_order_acquire);
  }
  // Forgets the typing state and the undo record, overwriting the memory that held typed text.
  void clearBuffer();
  // Any thread. 9999 before the first real key-down.
  [[nodiscard]] double secondsSinceLastKeystroke(MonoTime now) const;
  [[nodiscard]] TypingState state() const { return st_; }
  // Outputs posted and not yet passed.
  [[nodiscard]] std::size_t pendingOutputs() const noexcept { return pending_.size(); }
  // Any thread.
  [[nodiscard]] HeldKeyDelays& heldKeyDelays() noexcept { return heldDelays_; }

 private:
  // An output posted to the worker whose marked events have not all passed the hook yet.
  struct Pending {
    std::uint16_t seq = 0;
    bool replacement = false;
    int expected = 0;  // marked events it will send
    int seen = 0;      // marked events that have passed
    int asked = 0;  // records it asked the system for
    // Abandoned: it counts for nothing, and a replacement's events are swallowed (a selection's pass:
    // its worker stops before writing, and half a chord swallowed would leave a key down).
    bool cancelled = false;
    bool cutShort = false;  // a replacement the system took only part of: the screen is unknown
    MonoTime postedAt;
    std::optional<text::WipedString> learn;  // an undo: the word it teaches once shown
    bool selection = false;
    bool undo = false;              // a selection converted back by Esc
    bool reported = false;          // the worker's report came: nothing of it is left to abandon
    bool selectionChanged = false;  // reported by the worker
    bool selectionToCyrillic = false;
    std::uint64_t keyDownsAtPost = 0;  // a key-down since then ends the chance to undo it
    std::optional<MouseInput> click{};  // a held mouse press or release
    ClickClaim clickClaim{};
  };
  struct Conversion {
    int backspaces = 0;
    text::WipedString text;
    // The key that ended the word, kept from the application (Enter, Tab: they may send the text or
    // move the focus): pressed after the retyped word, delivered whatever becomes of the correction.
    std::optional<KeyEvent> withheldKey;
    bool toCyrillic = false;
    std::optional<text::WipedString> learn;
  };

  // A selection conversion to post; the direction is forced for an undo.
  struct SelectionRequest {
    std::optional<bool> forceToCyrillic;
  };

  std::deque<Pending>::iterator findPending(std::uint16_t seq);
  HookVerdict onMarkedEvent(std::uint16_t seq, bool keyDown, MonoTime now);
  HookVerdict onRealEvent(const KeyEvent& event, bool keyDown, MonoTime now);
  // The key rules for a real key-down; sets `typed` to the text it added to the word, if any.
  HookVerdict keyDownRules(const KeyEvent& event, const ConfigSnapshot& settings, bool repeat, MonoTime now,
                           text::WipedU32String& typed);
  void keyUpRules(const KeyEvent& event, const ConfigSnapshot& settings, MonoTime now);
  void foreignKeyDown();
  bool escUndo(MonoTime now);
  void characterRule(const KeyEvent& event, text::WipedU32String& typed);
  void backspaceRule();
  HookVerdict wordBoundary(const KeyEvent& event, const ConfigSnapshot& settings, MonoTime now);
  // The word before the one ending now, when both are typed in one run: the word was kept as typed and
  // only one separator, no navigation, click or focus change and no pause over runPauseLimit came after.
  // When instead that word was converted automatically, under the same conditions: its direction and the
  // word as typed.
  struct RunStart {
    text::WipedString word;
    text::WipedString between;
    bool wordOpensText = false;  // nothing was known typed before `word`
    SwapResult runDirection = swapKeep;
    text::WipedString runWord;
  };
  RunStart runStart(std::string_view word, bool afterNavigation, MonoTime now);
  void manualConversion(MonoTime now);
  [[nodiscard]] KeyModifiers modifiers() const;
  [[nodiscard]] bool anyModifierDown() const;
  [[nodiscard]] bool holding(MonoTime now) const;
  [[nodiscard]] std::chrono::milliseconds stallLimit() const;
  [[nodiscard]] bool mayActHere(const ConfigSnapshot& settings) const;
  // False when the withheld key could not be queued behind the correction: it must pass at once.
  [[nodiscard]] bool postConversion(Conversion conversion, MonoTime now);
  bool postWithheldKey(const KeyEvent& event, MonoTime now);
  void postSelection(std::optional<bool> forceToCyrillic, MonoTime now);
  bool postReplay(const KeyEvent& event, bool keyDown, std::u32string_view asText, MonoTime now);
  bool postOutput(Output output, Pending pending);
  std::uint16_t nextSeq() noexcept;
  void progress(MonoTime now) noexcept;
  void passed(std::deque<Pending>::iterator it, MonoTime now);
  void passedSelection(std::deque<Pending>::iterator it, MonoTime now);
  void abandonReplacements(bool evenIfPassing);
  bool postClick(const MouseEvent& event, ClickClaim claim, MonoTime now);
  // Sends from the hook thread the held clicks the worker has not taken, and the releases behind them.
  void releaseClicks();

  TypingEnv& env_;
  const std::uint64_t marker_;
  ShiftTapDetector shiftTaps_;
  TypingState st_;
  FocusInfo focus_;
  std::bitset<256> down_;            // real keys down, as the hook saw them
  std::bitset<256> swallowedDown_;   // keys whose key-down was swallowed: their key-up is too
  std::bitset<256> replayedAsText_;  // held key-downs delivered as text: their key-up is not replayed
  bool capsLock_ = false;
  // A dead key went into the current word, or it was begun behind a held click: what the application
  // shows of it, or where, is not known, so the word is neither recorded nor converted, and its keys
  // are replayed as keys, not as text.
  bool wordUnknown_ = false;
  bool manualPending_ = false;  // the word chord pressed: convert once the modifiers are up
  std::uint64_t keyDowns_ = 0;  // key-downs that reached the key rules, and mouse presses
  bool selectionPending_ = false;  // a selection chord pressed: convert once every modifier is up
  std::optional<SelectionRequest> deferredSelection_;  // decided by the current event, posted after it
  std::optional<Conversion> deferred_;  // decided by the current event, posted after it
  std::optional<MonoTime> keptWordAt_;  // when the last word was kept as typed, while its run is open
  bool keptWordOpensText_ = false;      // and whether it was the first word known typed there
  // The last word converted automatically, while its run is open: when, which way, as typed and as shown.
  struct ConvertedWord {
    MonoTime at;
    SwapResult direction = swapKeep;
    text::WipedString typed;
    text::WipedString converted;
  };
  std::optional<ConvertedWord> convertedWord_;
  // A word on the current line stands in Russian, as typed or converted; cleared with the word context
  // and at a line break.
  bool russianOnLine_ = false;
  // Per mouse button: the claim of its held press, until the button's release; the release then goes
  // behind the press, sent by whoever sends the press.
  std::array<ClickClaim, 5> heldPresses_;
  std::vector<MouseInput> clicksToSend_;  // releases of presses the hook sent itself: sent at the next tick
  std::optional<MonoTime> sendClicksAt_;  // when the next tick is to send held clicks itself
  std::deque<Pending> pending_;
  std::uint16_t nextSeq_ = 0;
  std::optional<MonoTime> settleUntil_;
  MonoTime lastProgress_;  // the last event of an output that passed, or report, or first post
  bool stalled_ = false;   // no progress for outputStallLimit once already
  std::atomic<std::uint32_t> epoch_{0};
  std::atomic<std::int64_t> lastKeyAtNs_{-1};
  HeldKeyDelays heldDelays_;
};

// The key-state array given to ToUnicodeEx: 0x80 at 0x10, 0x11, 0x12 for Shift, Ctrl, Alt down and
// the toggle bit 0x01 at 0x14 while Caps Lock is on; all else 0.
[[nodiscard]] std::array<std::uint8_t, 256> translationKeyState(KeyModifiers modifiers) noexcept;
// The text of a ToUnicodeEx result: nothing for a count of 0 or less, else the first min(count, 8)
// units with an unpaired surrogate as U+FFFD.
[[nodiscard]] std::u32string decodeTranslatedUnits(int count, std::span<const char16_t> units);
// The last element of a Windows image path, as UTF-8.
[[nodiscard]] std::string imageFileName(std::u16string_view path);

}  // namespace zemvo
