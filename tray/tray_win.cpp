/*
 * Puts the tray state on screen through Shell_NotifyIconW. addTrayIcon and refreshTrayIcon choose
 * a state from flashing, paused and the update probe, take the matching icon from a process-wide
 * cache and hand the shared trayIconData to the shell. Refreshing and removing reuse the window
 * and id that addTrayIcon stored there, so adding comes first. showTrayBalloon fills a structure
 * of its own instead. destroyCustomIcons frees the cached handles, so it belongs after the last
 * use of the icon.
 */
#include "tray/tray_win.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cwchar>
#include <iterator>

#include "tray/embedded_icons.h"
#include "update/update.h"
#include "win/process.h"
#include "win/wstr.h"

namespace zemvo {
namespace {

// The size goes into cbSize, from which the shell tells the layout in use. A build whose headers
// give another layout, such as a 32-bit one, stops here.
static_assert(sizeof(NOTIFYICONDATAW) == 976);

// Written on the window thread only.
NOTIFYICONDATAW trayIconData{};
// True from a successful addTrayIcon until removeTrayIcon, which relies on it to make a second
// removal do nothing.
bool trayIconShown = false;

// A function-local static is built on first use, so callers do not depend on the order in which
// globals are initialised.
IconCache& iconCacheInstance() {
  static IconCache cache;
  return cache;
}

std::function<bool()>& updatePendingProbe() {
  static std::function<bool()> probe;
  return probe;
}

// The shared system icon: never destroyed, never cached.
IconHandle defaultIcon() {
  return reinterpret_cast<IconHandle>(LoadIconW(nullptr, IDI_APPLICATION));
}

void setTooltip(std::string_view text) {
  const auto units = tooltipUnits(text);
  // Equal sizes mean that the copy fills szTip exactly and that its last unit is the zero
  // tooltipUnits leaves there.
  static_assert(sizeof(trayIconData.szTip) == sizeof(units));
  std::copy(units.begin(), units.end(), trayIconData.szTip);
}

}  // namespace

void setUpdatePendingProbe(std::function<bool()> probe) {
  updatePendingProbe() = std::move(probe);
}

bool isLightTaskbar() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A failed read, be it a missing value or one of another type, becomes nullopt and so counts as
  // dark.
  return themeName(status == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt) == "light";
}

int systemIconSize() {
  return iconSizeFromMetric(GetSystemMetrics(SM_CXSMICON));
}

IconHandle loadTrayIcon(std::string_view state) {
  const std::string_view theme = isLightTaskbar() ? "light" : "dark";
  const int size = systemIconSize();
  // Theme and size are read anew on each call and are part of the key, so a change of either adds
  // an entry, while the earlier handle stays valid until destroyCustomIcons.
  return iconCacheInstance().load(
      iconKey(theme, state, size),
      [&]() -> IconHandle {
        const auto png = embeddedTrayIcon(iconFile(theme, state));
        if (!png || png->empty()) {
          return 0;
        }
        // The PNG bytes are read, not written, despite the non-const parameter.
        HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(png->data()), static_cast<DWORD>(png->size()),
                                              TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
        // A failed creation gives a null handle, which is 0 here and sends load to defaultIcon,
        // just like missing image bytes above.
        return reinterpret_cast<IconHandle>(icon);
      },
      defaultIcon);
}

bool addTrayIcon() {
  const auto& probe = updatePendingProbe();
  // The probe is tested before it is called, since calling an empty std::function throws; with no
  // probe there is no pending update.
  const TrayState state = chooseTrayState(flashing.load() != 0, paused.load(), probe && probe(), appVersion);
  trayIconData = NOTIFYICONDATAW{};
  trayIconData.cbSize = sizeof(NOTIFYICONDATAW);
  trayIconData.hWnd = win::hiddenWindow.load();
  // The window and this id together name the icon to the shell; showTrayBalloon repeats the same
  // pair to reach it.
  trayIconData.uID = 1;
  trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  trayIconData.uCallbackMessage = win::trayCallbackMessage;
  trayIconData.hIcon = reinterpret_cast<HICON>(loadTrayIcon(state.name));
  setTooltip(state.tooltip);
  // After a shell restart the old icon is gone, and NIM_ADD may still fail once for a stale one.
  trayIconShown = Shell_NotifyIconW(NIM_ADD, &trayIconData) != FALSE ||
                  Shell_NotifyIconW(NIM_MODIFY, &trayIconData) != FALSE;
  return trayIconShown;
}

void removeTrayIcon() {
  if (!trayIconShown) {
    return;
  }
  Shell_NotifyIconW(NIM_DELETE, &trayIconData);
  trayIconShown = false;
}

void refreshTrayIcon() {
  const auto& probe = updatePendingProbe();
  const bool updatePending = probe && probe();
  const TrayState state = chooseTrayState(flashing.load() != 0, paused.load(), updatePending, appVersion);
  // NIF_MESSAGE is left out because the callback message was registered when the icon was added;
  // only the icon and the tip change.
  trayIconData.uFlags = NIF_ICON | NIF_TIP;
  trayIconData.hIcon = reinterpret_cast<HICON>(loadTrayIcon(state.name));
  setTooltip(state.tooltip);
  Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}

void showTrayBalloon(std::string_view title, std::string_view text) {
  // Only the balloon's fields: the icon's own data belongs to the window thread.
  NOTIFYICONDATAW balloon{};
  balloon.cbSize = sizeof(NOTIFYICONDATAW);
  balloon.hWnd = win::hiddenWindow.load();
  balloon.uID = 1;
  balloon.uFlags = NIF_INFO;
  balloon.dwInfoFlags = NIIF_WARNING;
  const auto wideTitle = win::wstr(title).value_or(L"");
  const auto wideText = win::wstr(text).value_or(L"");
  // The structure starts zeroed and at most size - 1 units are copied, so the last unit stays zero
  // even when the text is cut.
  wcsncpy(balloon.szInfoTitle, wideTitle.c_str(), std::size(balloon.szInfoTitle) - 1);
  wcsncpy(balloon.szInfo, wideText.c_str(), std::size(balloon.szInfo) - 1);
  Shell_NotifyIconW(NIM_MODIFY, &balloon);
}

void destroyCustomIcons() {
  iconCacheInstance().destroyAll([](IconHandle icon) { DestroyIcon(reinterpret_cast<HICON>(icon)); });
}

}  // namespace zemvo
