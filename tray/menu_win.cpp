#include "tray/menu_win.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "settings/settings.h"
#include "tray/autostart_win.h"
#include "tray/menu.h"
#include "tray/tray_win.h"
#include "update/update_flow.h"
#include "update/update_win.h"
#include "win/handles.h"
#include "win/process.h"
#include "win/task.h"
#include "win/wstr.h"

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

// The newest foreground window of another program than Zemvo that is not the shell's, as seen when the
// pointer moved over the tray icon: the window a click on the icon takes the focus from. Window thread.
HWND lastForeignWindow = nullptr;

std::wstring windowClass(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The process of the shell's taskbar, or of its desktop window; 0 when there is none.
DWORD shellProcess() {
  HWND shell = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (shell == nullptr) shell = GetShellWindow();
  DWORD pid = 0;
  if (shell != nullptr) GetWindowThreadProcessId(shell, &pid);
  return pid;
}

void noteForeground(HWND window) {
  if (window == nullptr) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0 || pid == GetCurrentProcessId()) return;
  const std::wstring name = windowClass(window);
  const std::u16string_view windowClassName(reinterpret_cast<const char16_t*>(name.data()), name.size());
  if (isShellWindow(windowClassName, pid == shellProcess())) return;
  lastForeignWindow = window;
}

// The executable file name of the window's program; empty when the window or its process is gone.
std::string programOf(HWND window) {
  DWORD pid = 0;
  if (window == nullptr || !IsWindow(window) || GetWindowThreadProcessId(window, &pid) == 0) return {};
  const win::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  wchar_t path[1024] = {};
  DWORD size = 1024;
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) return {};
  return fileNameOf(win::narrow(std::wstring_view(path, size)));
}

std::string ownProgram() {
  wchar_t path[1024] = {};
  const DWORD size = GetModuleFileNameW(nullptr, path, 1024);
  return fileNameOf(win::narrow(std::wstring_view(path, size)));
}

}  // namespace

void setSettingsWindowOpener(void (*open)() noexcept) noexcept {
  openSettingsWindow = open;
}

void noteFocusProgramWin() noexcept {
  noteForeground(GetForegroundWindow());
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
    // On Windows the click made the taskbar the foreground window, which is skipped; under Wine the
    // program may still be in front.
    noteForeground(GetForegroundWindow());
    state.focusProgram = programToOffer(programOf(lastForeignWindow), ownProgram());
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
      handleMenuCmd(id, state.focusProgram);
    }
  } catch (...) {
    // No memory for the items: no menu for this click.
  }
}

void handleMenuCmd(unsigned id, std::string_view offeredProgram) noexcept {
  try {
    const MenuCommand command = menuCommandFor(
        id, paused.load(), [] { return isAutostartEnabled(); }, offeredProgram);
    switch (command.action) {
      case MenuAction::none:
        return;
      case MenuAction::toggleSetting:
      case MenuAction::toggleExcluded:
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
