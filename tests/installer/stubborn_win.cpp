// zemvo-test-stubborn: a window of Zemvo's hidden-window class that refuses WM_CLOSE, as a copy
// that hangs would. The installer test checks that the setup program gives up on it without
// killing it. Ends on WM_USER.

#include <windows.h>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    return 0;
  }
  if (message == WM_USER) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const wchar_t* className = L"ZemvoHiddenWindow";
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  if (CreateWindowExW(0, className, L"Zemvo", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr) ==
      nullptr) {
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  return 0;
}
