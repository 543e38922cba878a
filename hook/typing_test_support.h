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
//   @auto=0 @double=0 @ctrll=0 @esc=0     settings
//   @fg=cmd.exe @nowindow @paused=1 @decide=ru|en|keep   the fake system (@fg and @nowindow move the focus)
//   @password @elevated   the focus moves into a password field / an elevated program's window
//   @sel=0        the selection hotkeys off; @nosel: the selection conversion finds nothing selected
//   @wordkeys=Alt+F9 @selkeys=Ctrl+F9 @selalt=Shift+F8   the chords of the word and the selection hotkeys
//   F1 … F24      those keys
//   @selfirst     the selection conversion sends a Shift down/up that reach the hook after its report
//   PAUSE F12     those keys (SHIFT+PAUSE, CTRL+ALT+SHIFT+F12 convert the selection)
//   @click        a mouse button goes down
//   @stop @run    the worker stops taking outputs / delivers every output waiting, in order, and goes on
//   @one          the stopped worker delivers the next output only
//   @tick         the hook's timer fires
//   @away         the foreground window changes behind the worker's back (no focus event yet)

#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hook/typing.h"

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
  std::string word;
  std::string previousWord;
  bool afterNavigation = false;
};

class FakeTypingEnv : public TypingEnv {
 public:
  bool paused() override { return pausedFlag; }
  std::shared_ptr<const ConfigSnapshot> settings() override { return store.snapshot(); }
  LayoutHandle layoutOf(WindowHandle window) override { return window == 0 ? 0 : layout; }
  std::u32string translateKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout,
                              KeyModifiers modifiers) override;
  bool post(Output output) override;
  void conversionShown() override;
  void undoShown(std::string_view word) override;
  SwapResult decide(std::string_view word, const WordSet& userExceptions, std::string_view previousWord,
                    bool afterNavigation) override;

  LayoutHandle layout = layoutEn;
  bool pausedFlag = false;
  bool queueFull = false;
  bool selectionChanges = true;  // the fake selection conversion finds something to convert
  bool selectionReportsFirst = false;  // its report reaches the hook before its Shift down/up do
  std::optional<SwapResult> forcedDecision;
  std::map<std::uint32_t, std::u32string> translations;  // overrides the layout tables per key

  std::deque<Output> queue;     // posted, not yet taken by the worker
  std::vector<Output> posted;   // every output, in posting order
  std::vector<DecideCall> decisions;
  int flashes = 0;
  MemoryConfigFs fs;
  ConfigStore store{"/memory/Zemvo/config.json", fs};
};

// What the application shows: the text its key events typed, read the way an edit control reads them.
class Screen {
 public:
  void apply(const KeyEvent& event, FakeTypingEnv& env);
  [[nodiscard]] std::string text() const;

 private:
  std::u16string text_;
  std::set<std::uint32_t> down_;
};

// Drives a TypingCore and plays the worker: outputs are delivered right after the event that posted
// them, their records fed back through the core like the system does, unless the worker is stopped.
class Keyboard {
 public:
  Keyboard();
  void type(std::string_view transcript);
  void key(std::uint32_t vk, bool down, std::string_view label);
  // Delivers every waiting output.
  void runWorker();

  // Replacements posted: "7 «привет » ru", "+ enter" when Enter is pressed, " @0" when the window is not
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

 private:
  void typeChar(char32_t c);
  void tap(std::uint32_t vk, std::string_view label);
  void deliver(const Output& output);

  std::uint64_t extraInfo_ = 0;
  int code_ = 0;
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
};

// Types each case on a fresh Keyboard and checks every outcome, naming the case on failure.
void run(const std::vector<Transcript>& cases);

}  // namespace zemvo::test
