#pragma once

// The focus watcher of Zemvo.exe (see focus_win.cpp).

#include <functional>

#include "hook/typing.h"

namespace zemvo {

// Starts the watcher's thread; `report` is called there on every change of the foreground window or
// of the keyboard focus and must not block. False when no event hook could be set.
[[nodiscard]] bool startFocusWatcherWin(std::function<void(FocusInfo)> report);
void stopFocusWatcherWin();
// The focus as it is now, asked on the calling thread (may block briefly on another process).
[[nodiscard]] FocusInfo currentFocusWin();

}  // namespace zemvo
