#pragma once

// A recording TypingEnv and a keyboard that types transcripts into a TypingCore.
//
// Transcript tokens, separated by spaces:
//   ghbdtn        text, one key per character on the layout that has it (switching the fake layout
//                 when only the other one does); an upper-case character is typed with Shift held
//   SPACE TAB ENTER BACK ESC LEFT RIGHT UP DOWN HOME END PGUP PGDN DEL CAPS DEAD
//   SHIFT RSHIFT  a tap of a Shift key; CTRL ALT WIN a press of that key alone
//   CTRL+c  ALT+TAB  CTRL+SHIFT+L   modifiers held (pressed in order, released in reverse) around a key
//   v_ v^         only the key-down / only the key-up of a key (rollover)
//   +400          400 ms pass (time stands still otherwise)
//   ~abc  !abc    keys carrying the bare marker / arriving with a negative hook code
//   %abc          keys another program injects (%SHIFT, %CTRL+SHIFT+L likewise)
//   @injected=1   the setting that takes other programs' keys as typing
//   @auto=0 @double=0 @ctrll=0 @esc=0     settings
//   @fg=cmd.exe @nowindow @paused=1 @decide=ru|en|keep   the fake system (@fg and @nowindow move the focus)
//   @password @elevated   the focus moves into a password field / an elevated program's window
//   @sel=0        the selection hotkeys off; @nosel: the selection conversion finds nothing selected
//   @wordkeys=Alt+F9 @selkeys=Ctrl+F9 @selalt=Shift+F8   the chords of the word and the selection hotkeys
//   F1 … F24      those keys
//   @selfirst     the selection conversion sends a Shift down/up that reach the hook after its report
//   PAUSE F12     those keys (SHIFT+PAUSE, CTRL+ALT+SHIFT+F12 convert the selection)
//   @click        the left mouse button is pressed and released where the caret is; @click=2 in the
//                 second field of a @form (the focus moves there)
//   @press @press=2 @release   only the press / only the release of the left button
//   @admin        the pointer is over an elevated program's window from now on
//   @stop @run    the worker stops taking outputs / delivers every output waiting, in order, and goes on
//   @one          the stopped worker delivers the next output only
//   @tick         the hook's timer fires
//   @away         the foreground window changes behind the worker's back (no focus event yet)
//   @arrive       the focus report on the window @away brought to the front arrives
//   @form         the application is a dialog with two single-line fields: Tab moves the focus to
//                 the next one, Shift+Tab back, Enter adds nothing (the screen reads «first|second»)
//   @full=1       the worker's queue refuses every output (@full=0 takes them again)
//   @lost=WIN     the key goes up where the hook does not see it (the lock screen, an elevated window)
//   @unseen=SHIFT the key goes down where the hook does not see it
//   @lockcaps     Caps Lock is toggled where the hook does not see it
//   @resync       the hook reads the key state (session unlocked, foreground changed); it is read
//                 as well, after the event, whenever the core says it is in doubt
//   @cut=5        the system takes only the first 5 records of the next replacement sent

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hook/typing.h"
#include "text/wiped.h"

namespace zemvo::test {

inline constexpr std::uint64_t testMarker = 0x0123456789AB5A76;
inline constexpr WindowHandle testWindow = 0x1234;
inline constexpr LayoutHandle layoutEn = 0x04090409;
inline constexpr LayoutHandle layoutRu = 0x04190419;

// Settings kept in memory; nothing touches the disk (also used by the benchmarks).
class MemoryConfigFs : public ConfigFileSystem {
 public:
  Read readFile(const std::filesystem::path&) override { return {}; }
  void createDirectories(const std::filesystem::path&) override {}
  bool writeNewFile(const std::filesystem::path&, std::string_view) override { return true; }
  bool replaceFile(const std::filesystem::path&, const std::filesystem::path&) override { return true; }
  void removeFile(const std::filesystem::path&) override {}
};

struct DecideCall {
  text::WipedString word;  // typed text, wiped like the core's own copies
  text::WipedString previousWord;
  bool afterNavigation = false;
};

class FakeTypingEnv : public TypingEnv {
 public:
  bool paused() override { return pausedFlag; }
  std::shared_ptr<const ConfigSnapshot> settings() override { return store.snapshot(); }
  LayoutHandle layoutOf(WindowHandle window) override { return window == 0 ? 0 : layout; }
  WindowHandle foregroundWindow() override { return foreground; }
  std::u32string translateKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout,
                              KeyModifiers modifiers) override;
  bool isDeadKey(std::uint32_t vk, std::uint32_t, LayoutHandle, KeyModifiers) override {
    return deadKeys.contains(vk);
  }
  bool post(Output output) override;
  bool elevatedAt(std::int32_t, std::int32_t) override { return pointerOverAdmin; }
  void sendClicks(std::span<const MouseInput> clicks) override {
    sentByHook.insert(sentByHook.end(), clicks.begin(), clicks.end());
  }
  void keyStateInDoubt() override { ++keyStateDoubts; }
  void conversionShown() override;
  void undoShown(std::string_view word) override;
  SwapResult decide(std::string_view word, const WordSet& userExceptions, std::string_view previousWord,
                    bool afterNavigation) override;

  LayoutHandle layout = layoutEn;
  WindowHandle foreground = testWindow;  // the system's foreground window, kept by the Keyboard
  bool pausedFlag = false;
  bool queueFull = false;
  bool pointerOverAdmin = false;
  std::vector<MouseInput> sentByHook;  // clicks the hook sent itself, not yet through the hook
  bool selectionChanges = true;  // the fake selection conversion finds something to convert
  bool selectionReportsFirst = false;  // its report reaches the hook before its Shift down/up do
  std::optional<SwapResult> forcedDecision;
  std::map<std::uint32_t, std::u32string> translations;  // overrides the layout tables per key
  std::set<std::uint32_t> deadKeys{0xDF};                // DEAD (VK_OEM_8)

  std::deque<Output> queue;     // posted, not yet taken by the worker
  std::vector<Output> posted;   // every output, in posting order
  std::vector<DecideCall> decisions;
  int flashes = 0;
  int keyStateDoubts = 0;
  MemoryConfigFs fs;
  ConfigStore store{"/memory/Zemvo/config.json", fs};
};

// What the application shows: the text its key events typed, read the way an edit control reads them.
class Screen {
 public:
  void apply(const KeyEvent& event, FakeTypingEnv& env);
  // A press in a form focuses the field numbered by its x (from 1); elsewhere it leaves the text.
  void apply(const MouseEvent& event);
  // Mouse buttons the application saw go down and not up yet, and every press and release it saw.
  [[nodiscard]] const std::set<int>& buttonsDown() const { return buttons_; }
  [[nodiscard]] const std::string& clicks() const { return clicks_; }
  [[nodiscard]] std::string text() const;
  // Keys the application saw go down and not up yet.
  [[nodiscard]] const std::set<std::uint32_t>& keysDown() const { return down_; }
  void makeForm() { fields_.assign(2, {}); }

 private:
  std::u16string text_;
  std::set<std::uint32_t> down_;
  std::vector<std::u16string> fields_;  // a dialog's fields; text_ is the focused one
  std::size_t focused_ = 0;
  std::set<int> buttons_;
  std::string clicks_;  // "v" for a press, "^" for a release, in the order they arrived
};

// Drives a TypingCore and plays the worker: outputs are delivered right after the event that posted
// them, their records fed back through the core like the system does, unless the worker is stopped.
class Keyboard {
 public:
  Keyboard();
  void type(std::string_view transcript);
  void key(std::uint32_t vk, bool down, std::string_view label);
  // A left-button event at field `x` (0: where the caret is).
  void mouse(bool down, std::int32_t x);
  // Delivers every waiting output.
  void runWorker();

  // Replacements posted: "7 «привет » ru", "+ enter" / "+ tab" when the key that ended the word is
  // withheld and pressed behind it, " @0" when the window is not
  // the test window, " dropped" when it never reached the screen; "selection" for a conversion of the
  // selection (" ru"/" en" when its direction is forced).
  [[nodiscard]] std::vector<std::string> jobs() const;
  // «buffer» «lastWord» «lastTail», then " nav" for afterNavigation and " undo" when lastConv is present.
  [[nodiscard]] std::string state();
  // Keys the hook kept from the application for its own use (held keys are delivered later, not listed).
  [[nodiscard]] std::string swallowed() const;
  [[nodiscard]] std::int64_t conversions() { return env.store.get().TotalConversions; }

  FakeTypingEnv env;
  TypingCore core{env, testMarker};
  Screen screen;
  MonoTime now{std::chrono::seconds(1000)};
  WindowHandle foreground = testWindow;
  bool workerStopped = false;
  std::set<std::uint16_t> dropped;
  std::optional<int> cutNext;  // the next replacement sent goes out only this far

 private:
  void typeChar(char32_t c);
  void typeToken(std::string_view token);
  void tap(std::uint32_t vk, std::string_view label);
  void deliver(const Output& output);
  void mouseThroughHook(const MouseEvent& event);
  void resync();

  std::uint64_t extraInfo_ = 0;
  int code_ = 0;
  bool injected_ = false;
  bool capsLock_ = false;  // the toggle as the system has it
  std::set<std::uint32_t> down_;
  std::set<std::uint32_t> heldDown_;
  std::vector<std::string> swallowed_;
};

// U+000A as ⏎, U+0009 as ⇥.
std::string visible(std::string_view utf8);

// One case of a transcript table: keys in; jobs, state, counted conversions and swallowed keys out.
struct Transcript {
  const char* name;
  const char* keys;
  std::vector<std::string> jobs;
  const char* state;  // «buffer» «lastWord» «lastTail» [nav] [undo]
  int conversions = 0;
  const char* swallowed = "";
  int undos = 0;  // the icon flashes once per conversion and once per undo
  const char* screen = nullptr;  // what the application shows, when checked
  // The mouse presses (v) and releases (^) the application saw, in order, when checked; no button
  // may then be left down.
  const char* clicks = nullptr;
};

// Types each case on a fresh Keyboard and checks every outcome, naming the case on failure.
void run(const std::vector<Transcript>& cases);

}  // namespace zemvo::test
