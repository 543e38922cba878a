#include "settings_ui/settings_window_win.h"

#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <prsht.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "settings_ui/control_ids.h"
#include "settings_ui/pages.h"
#include "tray/autostart_win.h"
#include "win/handles.h"
#include "win/process.h"
#include "win/wstr.h"

namespace zemvo {
namespace {

// The open sheet, set on its thread once it exists; null while it is closed or not yet shown.
std::atomic<HWND> sheetWindow{nullptr};
// True from the click that opens the window until its thread has closed it.
std::atomic<bool> sheetOpen{false};

// Each page looks this often for changes made elsewhere (the tray menu, the hook, the file); nothing
// sends a message for them.
constexpr UINT refreshTimer = 1;
constexpr UINT refreshMilliseconds = 500;

// Whether the store has published a record since the page last showed one: a plain atomic read, so a
// page that shows the store alone is re-read only when it may differ. Starts as "changed".
bool publishedSince(std::uint64_t& shown) {
  const std::uint64_t now = processConfigStore().publishedVersion();
  return std::exchange(shown, now) != now;
}

// --- Controls ------------------------------------------------------------------------------------
// Everything below runs on the sheet's thread.

std::string controlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return win::narrow(text);
}

void setControlText(HWND dialog, int id, std::string_view utf8) {
  const auto text = win::wstr(utf8);
  SetDlgItemTextW(dialog, id, text ? text->c_str() : L"");
}

// Shows `entries` in a list box unless it shows them already, keeping the selected entry selected.
void fillList(HWND dialog, int id, const std::vector<std::string>& entries, std::vector<std::string>& shown) {
  if (entries == shown) return;
  HWND list = GetDlgItem(dialog, id);
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  const std::string keep = selected >= 0 && static_cast<std::size_t>(selected) < shown.size()
                               ? shown[static_cast<std::size_t>(selected)]
                               : std::string();
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto text = win::wstr(entries[i]);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text->c_str() : L""));
    if (!keep.empty() && entries[i] == keep) SendMessageW(list, LB_SETCURSEL, i, 0);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  shown = entries;
}

// The selected entry of a list box filled by fillList; empty when nothing is selected.
std::string selectedEntry(HWND dialog, int id, const std::vector<std::string>& shown) {
  const LRESULT selected = SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0);
  return selected >= 0 && static_cast<std::size_t>(selected) < shown.size()
             ? shown[static_cast<std::size_t>(selected)]
             : std::string();
}

// Runs a page's edit through the store (published and written before it returns); the refusal it gave.
Refusal change(const std::function<Refusal(AppConfig&)>& edit) {
  Refusal refusal;
  updateConfig([&](AppConfig& config) { refusal = edit(config); });
  return refusal;
}

// Enter in a one-line edit box presses the page's button for it instead of closing the window.
LRESULT CALLBACK enterPressesButton(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR button) noexcept {
  if (message == WM_GETDLGCODE && lParam != 0 &&
      reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
      reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN) {
    return DLGC_WANTMESSAGE | DefSubclassProc(edit, message, wParam, lParam);
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(GetParent(edit), static_cast<int>(button))));
    return 0;
  }
  if (message == WM_CHAR && wParam == L'\r') return 0;  // no beep
  return DefSubclassProc(edit, message, wParam, lParam);
}

void pressOnEnter(HWND dialog, int editId, int buttonId) {
  SetWindowSubclass(GetDlgItem(dialog, editId), enterPressesButton, 1, static_cast<DWORD_PTR>(buttonId));
}

// Opened from the tray, with no window to sit over: in the middle of the work area of the screen with
// the mouse pointer. Posted by the first page, so that it runs once the sheet has its size.
constexpr UINT centreMessage = WM_APP + 1;

void centreOnScreen(HWND sheet) {
  POINT cursor{};
  GetCursorPos(&cursor);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  RECT window{};
  if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor) ||
      !GetWindowRect(sheet, &window)) {
    return;
  }
  const RECT& area = monitor.rcWork;
  const LONG width = window.right - window.left;
  const LONG height = window.bottom - window.top;
  SetWindowPos(sheet, nullptr, area.left + std::max(0L, (area.right - area.left - width) / 2),
               area.top + std::max(0L, (area.bottom - area.top - height) / 2), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- «Основные» ----------------------------------------------------------------------------------

void showGeneral(HWND dialog) {
  const AppConfig config = getConfig();
  const bool autostartOn = isAutostartEnabled();
  for (const SwitchControl& control : switchControls()) {
    CheckDlgButton(dialog, control.controlId,
                   switchShown(control, config, autostartOn) ? BST_CHECKED : BST_UNCHECKED);
  }
  setControlText(dialog, ZEMVO_IDC_COUNT, correctionCountText(config.TotalConversions));
}

INT_PTR CALLBACK generalPage(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept {
  try {
    switch (message) {
      case WM_INITDIALOG:
        showGeneral(dialog);
        SetTimer(dialog, refreshTimer, refreshMilliseconds, nullptr);
        PostMessageW(dialog, centreMessage, 0, 0);
        return TRUE;
      case centreMessage:
        centreOnScreen(GetParent(dialog));
        return TRUE;
      case WM_TIMER:
        showGeneral(dialog);
        return TRUE;
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
          if (const auto control = switchControl(LOWORD(wParam))) {
            const bool on = IsDlgButtonChecked(dialog, control->controlId) == BST_CHECKED;
            if (control->setting == nullptr) {
              setAutostart(on);
            } else {
              updateConfig([&](AppConfig& config) { setSwitch(config, *control, on); });
            }
            showGeneral(dialog);
            return TRUE;
          }
        }
        return FALSE;
    }
  } catch (...) {
  }
  return FALSE;
}

// --- «Исключения» --------------------------------------------------------------------------------

std::vector<std::string> shownExceptions;
std::uint64_t exceptionsVersion = 0;

void showExceptions(HWND dialog) {
  fillList(dialog, ZEMVO_IDC_EXC_LIST,
           filteredExceptions(getConfig(), controlText(dialog, ZEMVO_IDC_EXC_FILTER)), shownExceptions);
}

void exceptionCommand(HWND dialog, int id) {
  const std::string entry = selectedEntry(dialog, ZEMVO_IDC_EXC_LIST, shownExceptions);
  const std::string typed = controlText(dialog, ZEMVO_IDC_EXC_WORD);
  Refusal refusal;
  switch (id) {
    case ZEMVO_IDC_EXC_ADD:
      refusal = change([&](AppConfig& config) { return addException(config, typed); });
      break;
    case ZEMVO_IDC_EXC_REPLACE:
      refusal = entry.empty()
                    ? Refusal(chooseEntryRefusal)
                    : change([&](AppConfig& config) { return replaceException(config, entry, typed); });
      break;
    case ZEMVO_IDC_EXC_REMOVE:
      refusal = entry.empty() ? Refusal(chooseEntryRefusal) : change([&](AppConfig& config) {
        removeException(config, entry);
        return Refusal();
      });
      break;
    default:
      return;
  }
  setControlText(dialog, ZEMVO_IDC_EXC_REFUSAL, refusal);
  if (refusal.empty()) {
    if (id != ZEMVO_IDC_EXC_REMOVE) setControlText(dialog, ZEMVO_IDC_EXC_WORD, "");
    showExceptions(dialog);
  }
}

INT_PTR CALLBACK exceptionsPage(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept {
  try {
    switch (message) {
      case WM_INITDIALOG:
        shownExceptions.clear();
        (void)publishedSince(exceptionsVersion);
        showExceptions(dialog);
        pressOnEnter(dialog, ZEMVO_IDC_EXC_WORD, ZEMVO_IDC_EXC_ADD);
        SetTimer(dialog, refreshTimer, refreshMilliseconds, nullptr);
        return TRUE;
      case WM_TIMER:
        if (publishedSince(exceptionsVersion)) showExceptions(dialog);
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == ZEMVO_IDC_EXC_FILTER && HIWORD(wParam) == EN_CHANGE) {
          showExceptions(dialog);
        } else if (id == ZEMVO_IDC_EXC_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
          setControlText(dialog, ZEMVO_IDC_EXC_WORD, selectedEntry(dialog, id, shownExceptions));
          setControlText(dialog, ZEMVO_IDC_EXC_REFUSAL, "");
        } else if (HIWORD(wParam) == BN_CLICKED) {
          exceptionCommand(dialog, id);
        }
        return TRUE;
      }
    }
  } catch (...) {
  }
  return FALSE;
}

// --- «Программы» ---------------------------------------------------------------------------------

std::vector<std::string> shownPrograms;
std::uint64_t programsVersion = 0;

BOOL CALLBACK addWindowProgram(HWND window, LPARAM names) noexcept {
  try {
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr ||
        GetWindowTextLengthW(window) == 0 ||
        (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) {
      return TRUE;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const win::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return TRUE;
    std::array<wchar_t, MAX_PATH * 2> path{};
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
      reinterpret_cast<std::vector<std::string>*>(names)->push_back(
          win::narrow(std::filesystem::path(std::wstring(path.data(), size)).filename().wstring()));
    }
  } catch (...) {
  }
  return TRUE;
}

// The programs that show a window on the desktop now, by file name.
std::vector<std::string> programsShowingWindows() {
  std::vector<std::string> names;
  EnumWindows(addWindowProgram, reinterpret_cast<LPARAM>(&names));
  return names;
}

void fillRunningPrograms(HWND dialog) {
  HWND box = GetDlgItem(dialog, ZEMVO_IDC_PROG_RUNNING);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  const std::string own = win::narrow(win::currentExePath().filename().wstring());
  for (const std::string& name : runningProgramChoices(programsShowingWindows(), getConfig(), own)) {
    const auto text = win::wstr(name);
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text->c_str() : L""));
  }
  SendMessageW(box, CB_SETCURSEL, 0, 0);
}

void showPrograms(HWND dialog) {
  fillList(dialog, ZEMVO_IDC_PROG_LIST, excludedPrograms(getConfig()), shownPrograms);
}

// The .exe the person chooses in the system's open dialog; empty when none was chosen.
std::string chooseProgramFile(HWND dialog) {
  std::array<wchar_t, 4096> file{};
  OPENFILENAMEW open{};
  open.lStructSize = sizeof(open);
  open.hwndOwner = GetParent(dialog);
  open.lpstrFilter = L"Программы (*.exe)\0*.exe\0Все файлы (*.*)\0*.*\0";
  open.lpstrFile = file.data();
  open.nMaxFile = static_cast<DWORD>(file.size());
  open.lpstrTitle = L"Программа, в которой Zemvo ничего не исправляет";
  open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
  return GetOpenFileNameW(&open) ? win::narrow(file.data()) : std::string();
}

void programCommand(HWND dialog, int id) {
  std::string entry;
  Refusal refusal;
  switch (id) {
    case ZEMVO_IDC_PROG_ADD:
    case ZEMVO_IDC_PROG_ADD_RUNNING:
    case ZEMVO_IDC_PROG_BROWSE:
      entry = id == ZEMVO_IDC_PROG_ADD           ? controlText(dialog, ZEMVO_IDC_PROG_NAME)
              : id == ZEMVO_IDC_PROG_ADD_RUNNING ? controlText(dialog, ZEMVO_IDC_PROG_RUNNING)
                                                 : chooseProgramFile(dialog);
      if (id == ZEMVO_IDC_PROG_BROWSE && entry.empty()) return;
      refusal = change([&](AppConfig& config) { return addExcludedProgram(config, entry); });
      if (refusal.empty() && id == ZEMVO_IDC_PROG_ADD) setControlText(dialog, ZEMVO_IDC_PROG_NAME, "");
      if (refusal.empty() && id == ZEMVO_IDC_PROG_ADD_RUNNING) fillRunningPrograms(dialog);
      break;
    case ZEMVO_IDC_PROG_REMOVE:
      entry = selectedEntry(dialog, ZEMVO_IDC_PROG_LIST, shownPrograms);
      refusal = entry.empty() ? Refusal(chooseEntryRefusal) : change([&](AppConfig& config) {
        removeExcludedProgram(config, entry);
        return Refusal();
      });
      break;
    case ZEMVO_IDC_PROG_DEFAULTS:
      if (MessageBoxW(GetParent(dialog),
                      L"Вернуть список программ по умолчанию? Добавленные программы будут убраны.", L"Zemvo",
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return;
      }
      refusal = change([](AppConfig& config) {
        restoreDefaultPrograms(config);
        return Refusal();
      });
      break;
    default:
      return;
  }
  setControlText(dialog, ZEMVO_IDC_PROG_REFUSAL, refusal);
  showPrograms(dialog);
}

INT_PTR CALLBACK programsPage(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept {
  try {
    switch (message) {
      case WM_INITDIALOG:
        shownPrograms.clear();
        (void)publishedSince(programsVersion);
        showPrograms(dialog);
        fillRunningPrograms(dialog);
        pressOnEnter(dialog, ZEMVO_IDC_PROG_NAME, ZEMVO_IDC_PROG_ADD);
        SetTimer(dialog, refreshTimer, refreshMilliseconds, nullptr);
        return TRUE;
      case WM_TIMER:
        if (publishedSince(programsVersion)) showPrograms(dialog);
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == ZEMVO_IDC_PROG_RUNNING && HIWORD(wParam) == CBN_DROPDOWN) {
          fillRunningPrograms(dialog);
        } else if (HIWORD(wParam) == BN_CLICKED) {
          programCommand(dialog, LOWORD(wParam));
        }
        return TRUE;
    }
  } catch (...) {
  }
  return FALSE;
}

// --- «Клавиши» ----------------------------------------------------------------------------------

// Shows the chords in force; a control that does not hold the chord in force gets it unless it has the
// keyboard (the person may be pressing a new one there).
void showHotkeys(HWND dialog, bool setControls) {
  const AppConfig config = getConfig();
  for (const HotkeyControl& control : hotkeyControls()) {
    setControlText(dialog, control.currentId, hotkeyInForceText(config, control.command));
    HWND box = GetDlgItem(dialog, control.controlId);
    const WPARAM value = hotkeyControlValue(chordOf(config, control.command));
    if (setControls || (GetFocus() != box && LOWORD(SendMessageW(box, HKM_GETHOTKEY, 0, 0)) != value)) {
      SendMessageW(box, HKM_SETHOTKEY, value, 0);
      if (setControls) setControlText(dialog, control.refusalId, "");
    }
  }
}

INT_PTR CALLBACK keysPage(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept {
  try {
    switch (message) {
      case WM_INITDIALOG:
        // No substitution rules: every chord reaches the page, which refuses with a reason.
        for (const HotkeyControl& control : hotkeyControls()) {
          SendDlgItemMessageW(dialog, control.controlId, HKM_SETRULES, 0, 0);
        }
        showHotkeys(dialog, true);
        SetTimer(dialog, refreshTimer, refreshMilliseconds, nullptr);
        return TRUE;
      case WM_TIMER:
        showHotkeys(dialog, false);  // also when nothing was published: the focus may have left a control
        return TRUE;
      case WM_COMMAND:
        if (const auto control = hotkeyControl(LOWORD(wParam)); control && HIWORD(wParam) == EN_CHANGE) {
          const auto value = static_cast<std::uint16_t>(
              SendDlgItemMessageW(dialog, control->controlId, HKM_GETHOTKEY, 0, 0));
          const Refusal refusal =
              change([&](AppConfig& config) { return setHotkey(config, control->command, value); });
          setControlText(dialog, control->refusalId, refusal);
          setControlText(dialog, control->currentId, hotkeyInForceText(getConfig(), control->command));
        } else if (LOWORD(wParam) == ZEMVO_IDC_KEY_DEFAULTS && HIWORD(wParam) == BN_CLICKED) {
          updateConfig(restoreDefaultHotkeys);
          showHotkeys(dialog, true);
        }
        return TRUE;
    }
  } catch (...) {
  }
  return FALSE;
}

// --- The sheet -----------------------------------------------------------------------------------

int CALLBACK sheetCallback(HWND sheet, UINT message, LPARAM) noexcept {
  if (message == PSCB_INITIALIZED) {
    // Every change is applied as it is made: one button closes the window. Esc still closes it.
    ShowWindow(GetDlgItem(sheet, IDCANCEL), SW_HIDE);
    SetDlgItemTextW(sheet, IDOK, L"Закрыть");
    sheetWindow.store(sheet);
  }
  return 0;
}

void runSheet() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_HOTKEY_CLASS};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  struct Page {
    int dialog;
    DLGPROC procedure;
  };
  const Page pages[] = {{ZEMVO_IDD_GENERAL, generalPage},
                        {ZEMVO_IDD_KEYS, keysPage},
                        {ZEMVO_IDD_EXCEPTIONS, exceptionsPage},
                        {ZEMVO_IDD_PROGRAMS, programsPage}};
  std::array<PROPSHEETPAGEW, std::size(pages)> sheetPages{};
  for (std::size_t i = 0; i < std::size(pages); ++i) {
    sheetPages[i].dwSize = sizeof(PROPSHEETPAGEW);
    sheetPages[i].hInstance = instance;
    sheetPages[i].pszTemplate = MAKEINTRESOURCEW(pages[i].dialog);
    sheetPages[i].pfnDlgProc = pages[i].procedure;
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  // Modeless with a loop of our own: PropSheet_IsDialogMessage brings Ctrl+Tab everywhere (Wine's modal
  // loop leaves it out).
  header.dwFlags =
      PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP | PSH_USECALLBACK | PSH_USEICONID | PSH_MODELESS;
  header.hInstance = instance;
  header.pszIcon = MAKEINTRESOURCEW(1);
  header.pszCaption = L"Настройки Zemvo";
  header.nPages = static_cast<UINT>(sheetPages.size());
  header.ppsp = sheetPages.data();
  header.pfnCallback = sheetCallback;
  const auto sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
  if (sheet != nullptr && sheet != INVALID_HANDLE_VALUE) {
    // The sheet has closed (by its button or Esc) once it has no current page.
    MSG message{};
    while (PropSheet_GetCurrentPageHwnd(sheet) != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (!PropSheet_IsDialogMessage(sheet, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    sheetWindow.store(nullptr);
    DestroyWindow(sheet);
  }
  sheetWindow.store(nullptr);
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

void showSettingsWindow() noexcept {
  if (sheetOpen.exchange(true)) {
    // Open already (or opening): bring it to the front. A click before it exists does nothing more.
    if (HWND sheet = sheetWindow.load()) {
      if (IsIconic(sheet)) ShowWindow(sheet, SW_RESTORE);
      SetForegroundWindow(sheet);
    }
    return;
  }
  try {
    std::thread([]() noexcept {
      try {
        runSheet();
      } catch (...) {
      }
      sheetOpen.store(false);
    }).detach();
  } catch (...) {
    sheetOpen.store(false);  // no thread: the next click tries again
  }
}

}  // namespace zemvo
