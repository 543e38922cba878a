#pragma once

// The focus watcher of Zemvo.exe (see focus_win.cpp).

#include <cstdint>
#include <functional>

#include "hook/typing.h"

namespace zemvo {

// Starts the watcher's thread; `report` is called there on every change of the foreground window or
// of the keyboard focus and must not block. False when no event hook could be set.
[[nodiscard]] bool startFocusWatcherWin(std::function<void(FocusInfo)> report);
void stopFocusWatcherWin();
// Any thread: whether the window under that screen point belongs to a program of a higher integrity
// level than ours. Asks the system about the process only, never the window's thread.
[[nodiscard]] bool elevatedAtPointWin(std::int32_t x, std::int32_t y);
// The focus as it is now, asked on the calling thread (may block briefly on another process).
[[nodiscard]] FocusInfo currentFocusWin();

}  // namespace zemvo
