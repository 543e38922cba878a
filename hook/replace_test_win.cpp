#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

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

TEST(ReplaceWin, LayoutRequestGoesToTheWindowForAnInstalledLanguageOnly) {
  HWND window = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HKL layouts[32] = {};
  const int count = GetKeyboardLayoutList(32, layouts);
  ASSERT_GT(count, 0);
  const bool russianFirst = (reinterpret_cast<LayoutHandle>(layouts[0]) & 0x3FF) == 0x19;

  for (const bool toCyrillic : {false, true}) {
    switchWindowLayout(reinterpret_cast<WindowHandle>(window), toCyrillic);
    MSG message{};
    const bool posted =
        PeekMessageW(&message, window, WM_INPUTLANGCHANGEREQUEST, WM_INPUTLANGCHANGEREQUEST, PM_REMOVE) != 0;
    std::vector<LayoutHandle> list;
    for (int i = 0; i < count; ++i) {
      list.push_back(reinterpret_cast<LayoutHandle>(layouts[i]));
    }
    const auto wanted = chooseLayout(list, toCyrillic);
    ASSERT_EQ(posted, wanted.has_value()) << toCyrillic << " russianFirst " << russianFirst;
    if (posted) {
      EXPECT_EQ(static_cast<LayoutHandle>(message.lParam), *wanted);
      EXPECT_EQ(message.wParam, 0u);
    }
  }
  switchWindowLayout(0, true);  // window 0: nothing, and no crash
  DestroyWindow(window);
}

}  // namespace
}  // namespace zemvo
