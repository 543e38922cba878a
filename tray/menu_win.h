#pragma once

// The tray menu on Windows: built afresh from the current state at every click,
// tracked modally, and the chosen command carried out. Window thread only;
// neither function throws. Commands that use the network start tasks of their own.

#include <string_view>

namespace zemvo {

// Notes the foreground window for the menu's «Не исправлять в …», when the pointer moves over the tray
// icon: the click that follows takes the foreground to the taskbar. Window thread.
void noteFocusProgramWin() noexcept;

// Builds, shows and tracks the menu at the cursor, runs the chosen command and
// destroys the menu.
void showTrayMenu() noexcept;

// Runs one command id as TrackPopupMenu returns it; ids without a command do nothing.
// `offeredProgram`: the program the menu offered to exclude, if any.
void handleMenuCmd(unsigned id, std::string_view offeredProgram = {}) noexcept;

// What «Настройки…» runs; set once at start-up, before the tray icon exists. Until then the item does
// nothing.
void setSettingsWindowOpener(void (*open)() noexcept) noexcept;

}  // namespace zemvo
