#pragma once

// The notification-area icon. Window thread only, except flashTrayIcon.

#include <functional>
#include <string_view>

#include "tray/tray.h"

namespace zemvo {

// Shows the icon owned by hiddenWindow in the current state, reporting mouse events with
// trayCallbackMessage; false while the shell refuses it (not started yet, or restarting). Called again
// after the shell restarted, when its icons are gone.
[[nodiscard]] bool addTrayIcon();
// Removes the icon if it is shown; a second call does nothing.
void removeTrayIcon();
// Re-reads flashing, paused, the pending update, the theme and the icon size, and modifies the icon.
void refreshTrayIcon();
// The icon for the current theme and small-icon size; the system application icon when none can be made.
IconHandle loadTrayIcon(std::string_view state);
[[nodiscard]] bool isLightTaskbar();
[[nodiscard]] int systemIconSize();
// Any thread: a warning balloon from the icon (nothing when the icon is not shown).
void showTrayBalloon(std::string_view title, std::string_view text);
// Once, after the message loop has ended.
void destroyCustomIcons();

// Whether an update is pending, for the "update" state; answers false until
// the update check installs its own probe. Set before the window exists.
void setUpdatePendingProbe(std::function<bool()> probe);

}  // namespace zemvo
