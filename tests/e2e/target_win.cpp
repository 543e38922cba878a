// zemvo-e2e-target: a window with a multi-line text box and a password box for the end-to-end tests.
// Usage: zemvo-e2e-target.exe LOG_FILE [form | CLASS TITLE]
// With "form" the window is a form instead: two single-line fields with dialog navigation (Tab moves
// the focus to the next field and selects its text, Shift+Tab back), as in most dialogs.
// Appends the lParam of every WM_INPUTLANGCHANGEREQUEST the top-level window
// receives to LOG_FILE, one hexadecimal value per line. The text box's content
// is read back from outside with WM_GETTEXT (zemvo-e2e-tool gettext). The window's
// class and title are ZemvoE2ETarget and "Zemvo e2e target" unless given.
//
// A slow program, for the selection tests: the registered message ZemvoE2ECopyDelay
// (wParam: milliseconds, 0 = off) makes the text box answer Ctrl+C that much later;
// ZemvoE2ECopyHandsFocus (wParam 1) makes it bring the top-level window of class
// ZemvoE2EOther to the front right before such a late copy. Each late copy appends
// "copy" to LOG_FILE when it is made. ZemvoE2EPasteDelay does the same for Ctrl+V
// ("paste").

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring logFile;
bool form = false;
HWND edit = nullptr;
const UINT copyDelayMessage = RegisterWindowMessageW(L"ZemvoE2ECopyDelay");
const UINT copyHandsFocusMessage = RegisterWindowMessageW(L"ZemvoE2ECopyHandsFocus");
const UINT pasteDelayMessage = RegisterWindowMessageW(L"ZemvoE2EPasteDelay");
UINT copyDelayMs = 0;
UINT pasteDelayMs = 0;
bool copyHandsFocus = false;
constexpr UINT_PTR copyTimer = 1;
constexpr UINT_PTR pasteTimer = 2;

void logLine(const char* line) {
  if (FILE* f = _wfopen(logFile.c_str(), L"ab")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

void logLayoutRequest(LPARAM layout) {
  char line[32];
  std::snprintf(line, sizeof(line), "%llx", static_cast<unsigned long long>(layout));
  logLine(line);
}

LRESULT CALLBACK targetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      if (form) {
        edit =
            CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                            10, 10, 560, 24, window, nullptr, nullptr, nullptr);
        CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10,
                        44, 560, 24, window, nullptr, nullptr, nullptr);
        return 0;
      }
      edit = CreateWindowExW(
          0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
          10, 10, 560, 240, window, nullptr, nullptr, nullptr);
      // A password box below it, second among the Edit children.
      CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 10,
                      262, 560, 24, window, nullptr, nullptr, nullptr);
      return 0;
    case WM_SETFOCUS:
    case WM_ACTIVATE:
      if (edit != nullptr) {
        SetFocus(edit);
      }
      break;
    case WM_INPUTLANGCHANGEREQUEST:
      logLayoutRequest(lParam);
      return 0;  // the request is recorded, not carried out
    case WM_TIMER:
      if (wParam == copyTimer) {
        KillTimer(window, copyTimer);
        if (copyHandsFocus) {
          if (HWND other = FindWindowW(L"ZemvoE2EOther", nullptr)) SetForegroundWindow(other);
        }
        SendMessageW(edit, WM_COPY, 0, 0);
        logLine("copy");
      }
      if (wParam == pasteTimer) {
        KillTimer(window, pasteTimer);
        SendMessageW(edit, WM_PASTE, 0, 0);
        logLine("paste");
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      if (message == copyDelayMessage) {
        copyDelayMs = static_cast<UINT>(wParam);
        return 0;
      }
      if (message == pasteDelayMessage) {
        pasteDelayMs = static_cast<UINT>(wParam);
        return 0;
      }
      if (message == copyHandsFocusMessage) {
        copyHandsFocus = wParam != 0;
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    return 2;
  }
  logFile = argv[1];
  form = argc == 3 && std::wstring(argv[2]) == L"form";
  const wchar_t* className = argc >= 4 ? argv[2] : L"ZemvoE2ETarget";
  const wchar_t* title = argc >= 4 ? argv[3] : L"Zemvo e2e target";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = targetProc;
  windowClass.lpszClassName = className;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  HWND window =
      CreateWindowExW(form ? WS_EX_CONTROLPARENT : 0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                      100, 600, 360, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) {
    return 1;
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form && IsDialogMessageW(window, &message)) continue;
    // A slow program's Ctrl+C and Ctrl+V: the text box copies or pastes when the timer fires.
    if (message.message == WM_KEYDOWN && message.hwnd == edit && GetKeyState(VK_CONTROL) < 0) {
      if (copyDelayMs > 0 && message.wParam == 'C') {
        SetTimer(window, copyTimer, copyDelayMs, nullptr);
        continue;
      }
      if (pasteDelayMs > 0 && message.wParam == 'V') {
        SetTimer(window, pasteTimer, pasteDelayMs, nullptr);
        continue;
      }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
