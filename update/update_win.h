#pragma once

// The update flows on the real system: WinHTTP, BCrypt, MoveFileExW,
// CreateProcessW, message boxes and posts to the hidden window.
//
// Threads: background tasks only, never the window thread; each call may block
// on the network (up to its deadline), on a message box or, for a non-interactive
// check that found an update, on the idle wait and the installation.

#include <functional>

namespace zemvo {

// Where the idle wait before a silent installation learns how long the user has not typed
// (seconds; 9999 when never). Set once at start-up, before the first check.
void setIdleSecondsSource(std::function<double()> secondsSinceLastKeystroke);

// One check with its user interface (a message box for every outcome when interactive).
void checkUpdateFlowWin(bool interactive);

// Installs the pending update; a second call while one runs returns at once.
void applyUpdateFlowWin(bool silent);

}  // namespace zemvo
