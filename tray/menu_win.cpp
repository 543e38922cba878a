#include "tray/menu_win.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "win/process.h"
#include "win/handles.h"
#include "win/task.h"
#include "win/wstr.h"
#include "settings/settings.h"
#include "tray/autostart_win.h"
#include "tray/menu.h"
#include "tray/tray_win.h"
#include "update/update_flow.h"
#include "update/update_win.h"

namespace zemvo {
namespace {

void appendItem(HMENU menu, const MenuItem& item) {
  if ((item.flags & menuFlagSeparator) != 0) {
    AppendMenuW(menu, item.flags, item.id, L"");
    return;
  }
  const auto text = win::wstr(item.text);
  AppendMenuW(menu, item.flags, item.id, text ? text->c_str() : L"");
}

void (*openSettingsWindow)() noexcept = nullptr;  // window thread

}  // namespace

void setSettingsWindowOpener(void (*open)() noexcept) noexcept {
  openSettingsWindow = open;
}

void showTrayMenu() noexcept {
  try {
    MenuState state;
    state.config = getConfig();
    const win::UniqueMenu menu(CreatePopupMenu());
    if (!menu) {
      return;
    }
    state.autostartEnabled = isAutostartEnabled();
    state.pendingUpdate = readPendingUpdate(updateState());
    state.paused = paused.load();
    for (const MenuItem& item : menuItems(state)) {
      appendItem(menu.get(), item);
    }

    POINT cursor{};
    GetCursorPos(&cursor);
    HWND owner = win::hiddenWindow.load();
    SetForegroundWindow(owner);
    // Modal: the window thread keeps dispatching (the hook and tray refreshes go on) until it returns.
    const auto id = static_cast<unsigned>(
        TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, owner, nullptr));
    if (id != menuIdNone) {
      handleMenuCmd(id);
    }
  } catch (...) {
    // No memory for the items: no menu for this click.
  }
}

void handleMenuCmd(unsigned id) noexcept {
  try {
    const MenuCommand command = menuCommandFor(id, paused.load(), [] { return isAutostartEnabled(); });
    switch (command.action) {
      case MenuAction::none:
        return;
      case MenuAction::toggleSetting:
        updateConfig([&command](AppConfig& config) { applyToConfig(command, config); });
        return;
      case MenuAction::setAutostart:
        setAutostart(command.autostartOn);
        return;
      case MenuAction::checkUpdate:
        win::startTask([] { checkUpdateFlowWin(true); });
        return;
      case MenuAction::installUpdate:
        win::startTask([] { applyUpdateFlowWin(false); });
        return;
      case MenuAction::openPage:
        if (const auto url = win::wstr(command.url)) {
          ShellExecuteW(win::hiddenWindow.load(), L"open", url->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
        return;
      case MenuAction::setPaused:
        paused.store(command.pausedOn);
        refreshTrayIcon();
        return;
      case MenuAction::openSettings:
        if (openSettingsWindow != nullptr) openSettingsWindow();
        return;
      case MenuAction::exit:
        PostQuitMessage(0);
        return;
    }
  } catch (...) {
    // A failed settings write is handled inside updateConfig; anything else drops the command.
  }
}

}  // namespace zemvo
