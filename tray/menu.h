#pragma once

// The tray menu and the autostart registry value, independent of Windows: the
// items to append for a given state, what a chosen id asks for, and the exact
// registry data. The Windows glue builds the HMENU from menuItems and carries
// out the MenuCommand; it decides nothing itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "update/update.h"

namespace zemvo {

// AppendMenuW flags.
inline constexpr std::uint32_t menuFlagString = 0x0;
inline constexpr std::uint32_t menuFlagChecked = 0x8;
inline constexpr std::uint32_t menuFlagSeparator = 0x800;

// Command ids; 0 is the first line, the separators and a dismissed menu.
inline constexpr std::uint32_t menuIdNone = 0;
inline constexpr std::uint32_t menuIdAutoSwitch = 1001;
inline constexpr std::uint32_t menuIdDoubleShift = 1002;
inline constexpr std::uint32_t menuIdAutostart = 1003;
inline constexpr std::uint32_t menuIdAutoInstallUpdates = 1004;
inline constexpr std::uint32_t menuIdCheckUpdate = 1005;
inline constexpr std::uint32_t menuIdInstallUpdate = 1006;
inline constexpr std::uint32_t menuIdDownloadPage = 1007;
inline constexpr std::uint32_t menuIdPause = 1008;
inline constexpr std::uint32_t menuIdExit = 1009;
inline constexpr std::uint32_t menuIdSettings = 1010;
inline constexpr std::uint32_t menuIdExcludeProgram = 1020;

// Everything the menu shows, read once when it opens: one settings snapshot, the
// registry, `pendingUpdate` (read under updateMu) and `paused`.
struct MenuState {
  AppConfig config;
  bool autostartEnabled = false;
  std::optional<UpdateInfo> pendingUpdate;
  bool paused = false;
  // The program «Не исправлять в …» offers (programToOffer); empty: the item is left out.
  std::string focusProgram;
};

// The program the exclusion item names: the executable file name of the program that had the keyboard
// focus before the menu opened. Empty when it is unknown, or when it is Zemvo itself (`ownName`, the
// file name of Zemvo's executable; both compared ignoring letter case).
[[nodiscard]] std::string programToOffer(std::string_view focusProgram, std::string_view ownName);
// The last element of a Windows path (C:\Tools\Far.exe → Far.exe).
[[nodiscard]] std::string fileNameOf(std::string_view path);
// Whether a foreground window is the shell's and not a program the menu should offer: the taskbar and
// its notification area's overflow, which take the foreground when the tray icon is clicked, and any
// other window of the shell's process (`ofShell`: the desktop, Wine's fallback tray window) except
// Explorer's folder windows, where people type file names.
[[nodiscard]] bool isShellWindow(std::u16string_view windowClass, bool ofShell);

struct MenuItem {
  std::string text;  // UTF-8; empty for a separator
  std::uint32_t id = menuIdNone;
  std::uint32_t flags = menuFlagString;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The thirteen items, top to bottom, and «Не исправлять в <program>» after «Автопереключение» when a
// program is offered (checked while it is excluded).
[[nodiscard]] std::vector<MenuItem> menuItems(const MenuState& state, std::string_view version = appVersion);

// "https://<host>/zemvo/"
[[nodiscard]] std::string downloadPageURL(std::string_view host = updateHost);

enum class MenuAction {
  none,
  toggleSetting,   // invert `setting` through updateConfig
  setAutostart,    // setAutostart(autostartOn)
  checkUpdate,     // background task: checkUpdateFlow, interactive
  installUpdate,   // background task: applyUpdateFlow, not silent
  openPage,        // ShellExecuteW "open" on `url`
  setPaused,       // store `pausedOn` into paused, then refreshTrayIcon
  toggleExcluded,  // add `program` to ExcludedProcesses through updateConfig, or remove it
  openSettings,    // show the settings window, or bring it to the front
  exit,            // PostQuitMessage(0)
};

struct MenuCommand {
  MenuAction action = MenuAction::none;
  bool AppConfig::*setting = nullptr;
  bool autostartOn = false;
  bool pausedOn = false;
  std::string url;
  std::string program;

  friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

// What handleMenuCmd does for `id`. `isAutostartEnabled` is asked only for the
// autostart id, so other commands never touch the registry; unknown ids give none.
// `offeredProgram` is MenuState::focusProgram of the menu the id came from; the exclusion id
// gives none without one.
[[nodiscard]] MenuCommand menuCommandFor(std::uint32_t id, bool pausedNow,
                                         const std::function<bool()>& isAutostartEnabled,
                                         std::string_view offeredProgram = {});

// The edit handed to updateConfig for a toggleSetting or toggleExcluded command; other commands leave
// `config` alone. toggleExcluded removes every entry equal to the program ignoring letter case, or, when
// there is none, appends the program lower-cased (an absent list becomes a list of it).
void applyToConfig(const MenuCommand& command, AppConfig& config);

// The per-user Run entry under HKEY_CURRENT_USER.
inline constexpr std::u16string_view autostartRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::u16string_view autostartValueName = u"Zemvo";
// RegGetValueW's buffer: a longer value reads as off.
inline constexpr std::uint32_t autostartReadUnits = 1024;
inline constexpr std::uint32_t autostartReadBytes = autostartReadUnits * 2;

// The REG_SZ data: a double quote, the executable path, a double quote, no arguments.
[[nodiscard]] std::u16string autostartData(std::u16string_view exePath);
// The size RegSetValueExW is given: two bytes per UTF-16 unit, the terminating zero included.
[[nodiscard]] std::uint32_t registryStringBytes(std::u16string_view data) noexcept;

}  // namespace zemvo
