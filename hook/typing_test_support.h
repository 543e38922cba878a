#pragma once

// A recording TypingEnv and a keyboard that types transcripts into a TypingCore.
//
// Transcript tokens, separated by spaces:
//   ghbdtn        text, one key per character on the layout that has it (switching the fake layout
//                 when only the other one does); an upper-case character is typed with Shift held
//   SPACE TAB ENTER BACK ESC LEFT RIGHT UP DOWN HOME END PGUP PGDN DEL CAPS DEAD
//   SHIFT RSHIFT  a tap of a Shift key; CTRL ALT WIN a press of that key alone
//   CTRL+c  ALT+TAB  CTRL+SHIFT+L   modifiers held (pressed in order, released in reverse) around a key
//   +400          400 ms pass (time stands still otherwise)
//   ~abc  !abc    keys carrying the injected marker / arriving with a negative hook code
//   @auto=0 @double=0 @ctrll=0 @esc=0     settings
//   @fg=cmd.exe @nowindow @paused=1 @replacing=1 @decide=ru|en|keep   the fake system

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

// Settings kept in memory; nothing touches the disk.
class MemoryConfigFs : public ConfigFileSystem {
 public:
  std::optional<std::string> readFile(const std::filesystem::path&) override { return std::nullopt; }
  void createDirectories(const std::filesystem::path&) override {}
  bool writeNewFile(const std::filesystem::path&, std::string_view) override {
    ++writes;
    return true;
  }
  bool replaceFile(const std::filesystem::path&, const std::filesystem::path&) override { return true; }
  void removeFile(const std::filesystem::path&) override {}
  int writes = 0;
};

struct DecideCall {
  std::string word;
  std::string previousWord;
  bool afterNavigation = false;
};

class FakeTypingEnv : public TypingEnv {
 public:
  bool replacing() override { return replacingFlag; }
  bool paused() override { return pausedFlag; }
  bool isKeyDown(std::uint32_t vk) override;
  ForegroundProgram foreground() override { return fg; }
  LayoutHandle layoutOf(WindowHandle window) override { return window == 0 ? 0 : layout; }
  std::u32string translateKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout) override;
  AppConfig config() override { return store.get(); }
  bool isProcessExcluded(std::string_view name) override { return zemvo::isProcessExcluded(store, name); }
  WordSet userExceptions() override { return zemvo::userExceptionsMap(store); }
  void addUserException(std::string_view word) override { zemvo::addUserException(store, word); }
  void incrementConversionCount() override { store.update(zemvo::incrementConversionCount); }
  void postReplacement(int backspaces, std::string_view utf8Text, bool pressEnter, WindowHandle window,
                       bool toCyrillic) override;
  void flashTrayIcon() override { ++flashes; }
  void startManualHotkey() override { ++manualStarts; }
  SwapResult decide(std::string_view word, const WordSet& userExceptions, std::string_view previousWord,
                    bool afterNavigation) override;

  std::set<std::uint32_t> keysDown;  // as GetAsyncKeyState sees them
  ForegroundProgram fg{"notepad.exe", testWindow};
  LayoutHandle layout = layoutEn;
  bool replacingFlag = false;
  bool pausedFlag = false;
  std::optional<SwapResult> forcedDecision;
  std::map<std::uint32_t, std::u32string> translations;  // overrides the layout tables per key

  std::vector<ReplacementJob> jobs;
  std::vector<DecideCall> decisions;
  int flashes = 0;
  int manualStarts = 0;
  MemoryConfigFs fs;
  ConfigStore store{"/memory/Zemvo/config.json", fs};
};

// Drives a TypingCore; manual conversions started by an event run right after it, at the same time.
class Keyboard {
 public:
  Keyboard() = default;
  void type(std::string_view transcript);
  void key(std::uint32_t vk, bool down, std::string_view label);

  // "7 «привет » ru", "+ enter" when Enter is pressed, " @0x0" when the window is not the test window.
  [[nodiscard]] std::vector<std::string> jobs() const;
  // «buffer» «lastWord» «lastTail», then " nav" for afterNavigation and " undo" when lastConv is present.
  [[nodiscard]] std::string state();
  [[nodiscard]] std::string swallowed() const;
  [[nodiscard]] std::int64_t conversions() { return env.store.get().TotalConversions; }

  FakeTypingEnv env;
  TypingCore core{env, testMarker};
  MonoTime now{std::chrono::seconds(1000)};

 private:
  void typeChar(char32_t c);
  void tap(std::uint32_t vk, std::string_view label);

  std::uint64_t extraInfo_ = 0;
  int code_ = 0;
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
};

// Types each case on a fresh Keyboard and checks every outcome, naming the case on failure.
void run(const std::vector<Transcript>& cases);

}  // namespace zemvo::test
