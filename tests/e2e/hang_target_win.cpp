// zemvo-e2e-hang: a window with a text box that answers every message at once except an
// accessibility query (WM_GETOBJECT), in which it hangs, as a program with a broken accessibility
// provider does.
// Usage: zemvo-e2e-hang.exe MILLISECONDS LOG_FILE
// Appends a line to LOG_FILE when a query arrives, then sleeps MILLISECONDS before answering it.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring logFile;
DWORD hangMs = 0;
WNDPROC editProc = nullptr;

LRESULT CALLBACK hangingEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETOBJECT) {
    if (FILE* f = _wfopen(logFile.c_str(), L"ab")) {
      std::fprintf(f, "WM_GETOBJECT %ld\n", static_cast<long>(lParam));
      std::fclose(f);
    }
    Sleep(hangMs);
  }
  return CallWindowProcW(editProc, window, message, wParam, lParam);
}

LRESULT CALLBACK hangProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10,
                                440, 24, window, nullptr, nullptr, nullptr);
    editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hangingEditProc)));
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  hangMs = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  logFile = argv[2];
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = hangProc;
  windowClass.lpszClassName = L"ZemvoE2EHang";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  if (CreateWindowExW(0, L"ZemvoE2EHang", L"Zemvo e2e hang", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 760, 500, 480,
                      120, nullptr, nullptr, nullptr, nullptr) == nullptr) {
    return 1;
  }
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
