// zemvo-e2e-target: a window with a multi-line text box and a password box for the end-to-end tests.
// Usage: zemvo-e2e-target.exe LOG_FILE [form]
// With "form" the window is a form instead: two single-line fields with dialog navigation (Tab moves
// the focus to the next field and selects its text, Shift+Tab back), as in most dialogs.
// Appends the lParam of every WM_INPUTLANGCHANGEREQUEST the top-level window
// receives to LOG_FILE, one hexadecimal value per line. The text box's content
// is read back from outside with WM_GETTEXT (zemvo-e2e-tool gettext).

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring logFile;
bool form = false;
HWND edit = nullptr;

void logLayoutRequest(LPARAM layout) {
  if (FILE* f = _wfopen(logFile.c_str(), L"ab")) {
    std::fprintf(f, "%llx\n", static_cast<unsigned long long>(layout));
    std::fclose(f);
  }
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
      edit =
          CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                          10, 10, 560, 240, window, nullptr, nullptr, nullptr);
      // A password box below it, second among the Edit children.
      CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL, 10, 262,
                      560, 24, window, nullptr, nullptr, nullptr);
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
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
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
  form = argc >= 3 && std::wstring(argv[2]) == L"form";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = targetProc;
  windowClass.lpszClassName = L"ZemvoE2ETarget";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(form ? WS_EX_CONTROLPARENT : 0, L"ZemvoE2ETarget", L"Zemvo e2e target",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 600, 360, nullptr, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) {
    return 1;
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
