#pragma once

#include <functional>

namespace zemvo {

// What the hook needs of the rest of the program; each must return at once and never throw.
struct KeyboardHookLinks {
  std::function<bool()> paused;
  std::function<void()> flashTrayIcon;
};

// Installs the low-level keyboard hook on the calling thread, which must then
// run the message loop; false when the system refuses it.
[[nodiscard]] bool installKeyboardHook(KeyboardHookLinks links);
// Removes the hook if installed; on the thread that installed it.
void uninstallKeyboardHook();
// Any thread: seconds since the last key-down the hook handled, 9999 before the first.
[[nodiscard]] double secondsSinceLastKeystrokeWin();

}  // namespace zemvo
