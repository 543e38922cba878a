#include <windows.h>

#include <gtest/gtest.h>


#include "hook/replace_win.h"

namespace zemvo {
namespace {

TEST(ReplaceWin, ForegroundThreadLayoutIsTheWindowThreadsLayout) {
  EXPECT_EQ(foregroundThreadHKL(0), 0u);
  HWND window = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(foregroundThreadHKL(reinterpret_cast<WindowHandle>(window)),
            reinterpret_cast<LayoutHandle>(GetKeyboardLayout(0)));
  DestroyWindow(window);
}

// The test session offers exactly one layout, US English (Wine picks it from the session's locale):
// the request names it for English and is not sent for Russian.
TEST(ReplaceWin, LayoutRequestGoesToTheWindowForAnInstalledLanguageOnly) {
  HKL layouts[32] = {};
  ASSERT_EQ(GetKeyboardLayoutList(32, layouts), 1);
  ASSERT_EQ(reinterpret_cast<LayoutHandle>(layouts[0]) & 0xFFFF, 0x0409u);
  HWND window = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  MSG message{};
  switchWindowLayout(reinterpret_cast<WindowHandle>(window), false);
  ASSERT_TRUE(PeekMessageW(&message, window, WM_INPUTLANGCHANGEREQUEST, WM_INPUTLANGCHANGEREQUEST, PM_REMOVE));
  EXPECT_EQ(message.lParam, reinterpret_cast<LPARAM>(layouts[0]));
  EXPECT_EQ(message.wParam, 0u);
  switchWindowLayout(reinterpret_cast<WindowHandle>(window), true);
  EXPECT_FALSE(PeekMessageW(&message, window, WM_INPUTLANGCHANGEREQUEST, WM_INPUTLANGCHANGEREQUEST, PM_REMOVE));
  switchWindowLayout(0, false);  // window 0: nothing, and no crash
  DestroyWindow(window);
}

}  // namespace
}  // namespace zemvo
