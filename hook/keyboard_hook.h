#pragma once

#include <functional>
#include <memory>

#include "hook/typing.h"

namespace zemvo {

// What the hook needs of the rest of the program; each must return at once and never throw.
struct KeyboardHookLinks {
  std::function<bool()> paused;
  std::function<void()> flashTrayIcon;
  // The current settings; never blocks on the settings file.
  std::function<std::shared_ptr<const ConfigSnapshot>()> settings;
};

// Starts the hook thread and installs the keyboard and mouse hooks there; false when the system
// refuses the keyboard hook.
[[nodiscard]] bool installKeyboardHook(KeyboardHookLinks links);
// Removes the hooks and ends the hook thread; any thread but the hook thread.
void uninstallKeyboardHook();
// Any thread: the typing state and the undo record are forgotten (the session was locked or switched).
void forgetTypingWin();
// Any thread: removes the hooks without telling anyone, as Windows does with a hook that timed out.
// For the tests of the hook's watchdog.
void dropKeyboardHookForTest();
// Any thread: how long held keys waited so far; `reset` starts a new count.
[[nodiscard]] HeldKeyDelays::Summary heldKeyDelaysWin(bool reset);
// Any thread: seconds since the last key-down the hook handled, 9999 before the first.
[[nodiscard]] double secondsSinceLastKeystrokeWin();

}  // namespace zemvo
