#pragma once

// The update flows on the real system: WinHTTP, BCrypt, MoveFileExW,
// CreateProcessW, message boxes and posts to the hidden window.
//
// Threads: background tasks only, never the window thread; each call may block
// on the network (up to its deadline), on a message box or, for a non-interactive
// check that found an update, on the idle wait and the installation.

namespace zemvo {

// One check with its user interface (a message box for every outcome when interactive).
void checkUpdateFlowWin(bool interactive);

// Installs the pending update; a second call while one runs returns at once.
void applyUpdateFlowWin(bool silent);

}  // namespace zemvo
