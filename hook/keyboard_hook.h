#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "hook/typing.h"

namespace zemvo {

// What converting the selection did.
struct SelectionReport {
  bool changed = false;     // a selection was found and replaced by its conversion
  bool toCyrillic = false;  // the direction used
  int sent = 0;             // synthesized key records the system took (0 when nothing was sent)
};

// What the hook needs of the rest of the program; each must return at once and never throw, except
// convertSelection, which runs on the hook's worker and may block for about a second.
struct KeyboardHookLinks {
  std::function<bool()> paused;
  // A correction reached the screen (an undo with the word it teaches, possibly empty): counting it,
  // the settings edit and the flash happen elsewhere; this only hands them over.
  std::function<void(bool undo, std::string_view wordToLearn)> correctionShown;
  // The current settings; hook thread only (it may keep a reader of its own). Never blocks on the file.
  std::function<std::shared_ptr<const ConfigSnapshot>()> settings;
  // Converts the window's selection (direction forced when given), marking every key it sends; it
  // writes only while `stillWanted` says yes (the hook has not abandoned it).
  std::function<SelectionReport(WindowHandle window, std::optional<bool> forceToCyrillic, std::uint64_t mark,
                                const std::function<bool()>& stillWanted)>
      convertSelection;
};

// Starts the hook thread and installs the keyboard and mouse hooks there; false when the system
// refuses the keyboard hook.
[[nodiscard]] bool installKeyboardHook(KeyboardHookLinks links);
// Removes the hooks, ends the hook thread and waits (a few seconds at most) for the worker to send
// what it holds; any thread but the hook thread.
void uninstallKeyboardHook();
// Any thread: the typing state and the undo record are forgotten (the session was locked or switched).
void forgetTypingWin();
// Any thread: the hook reads the key state again (the session was unlocked or switched back to: key-ups
// on the lock screen never reached it).
void readKeyStateWin();
// Any thread: removes the hooks without telling anyone, as Windows does with a hook that timed out.
// For the tests of the hook's watchdog: waits until they are gone (at most 5 s), so that the test's
// next keys find no hook, and says whether they went.
[[nodiscard]] bool dropKeyboardHookForTest();
// Any thread: how many focus changes the hook thread has taken in, and whether the last was into a
// password field. For the tests, which wait for a change to arrive before typing: the focus watcher asks
// the focused program, which may take a while.
struct FocusForTest {
  unsigned changes = 0;
  bool password = false;
};
[[nodiscard]] FocusForTest focusForTestWin();
// Any thread: how long held keys waited so far; `reset` starts a new count.
[[nodiscard]] HeldKeyDelays::Summary heldKeyDelaysWin(bool reset);
// Any thread: seconds since the last key-down the hook handled, 9999 before the first.
[[nodiscard]] double secondsSinceLastKeystrokeWin();

}  // namespace zemvo
