#pragma once

// The private messages of the hidden window. Plain numbers, so that portable code that classifies
// the window's messages can name them without <windows.h>.

#include <cstdint>

namespace zemvo::win {

// The tray icon's mouse events; lParam is the mouse message.
inline constexpr std::uint32_t trayCallbackMessage = 0x8001;  // WM_APP + 1
// Any thread asks the window thread to redraw the tray icon.
inline constexpr std::uint32_t refreshTrayMessage = 0x8002;  // WM_APP + 2
// The hook thread reports a correction on screen: wParam 1 for an undo, lParam a std::string* (the
// word an undo teaches, possibly empty) that the window thread takes over.
inline constexpr std::uint32_t correctionShownMessage = 0x8004;  // WM_APP + 4

}  // namespace zemvo::win
