/*
 * Runs the Windows tray functions against the real registry and the real icon calls. Each test
 * holds a ThemeValue, which edits the current user's theme setting and restores it on leaving the
 * scope, also after a failed ASSERT. The icon test works on the process-wide icon cache, so it
 * empties that cache before it ends.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "tray/tray_win.h"

namespace zemvo {
namespace {

constexpr const wchar_t* personalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets or removes SystemUsesLightTheme for one test and puts back what was there.
class ThemeValue {
 public:
  ThemeValue() {
    DWORD size = sizeof(saved_);
    // The type filter makes the read fail for anything but a DWORD, so hadValue_ being true means
    // that saved_ holds a real setting.
    hadValue_ = RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme", RRF_RT_REG_DWORD,
                             nullptr, &saved_, &size) == ERROR_SUCCESS;
  }
  ~ThemeValue() {
    if (hadValue_) {
      set(saved_);
    } else {
      remove();
    }
  }
  void set(DWORD value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme", REG_DWORD, &value,
                    sizeof(value));
  }
  // The text "1" under the same name: a reader that ignored the value's type could take it for the
  // light theme.
  void setString() {
    const wchar_t text[] = L"1";
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme", REG_SZ, text, sizeof(text));
  }
  void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"SystemUsesLightTheme"); }

 private:
  DWORD saved_ = 0;
  bool hadValue_ = false;
};

TEST(TrayWin, ThemeIsLightOnlyForADwordOne) {
  ThemeValue theme;
  theme.set(1);
  EXPECT_TRUE(isLightTaskbar());
  for (const DWORD other : {0u, 2u}) {
    theme.set(other);
    EXPECT_FALSE(isLightTaskbar()) << other;
  }
  theme.setString();
  EXPECT_FALSE(isLightTaskbar());
  theme.remove();
  EXPECT_FALSE(isLightTaskbar());
}

TEST(TrayWin, IconsAreCreatedOncePerThemeAndStateAndMissingOnesFallBack) {
  ThemeValue theme;
  theme.set(0);
  EXPECT_GT(systemIconSize(), 0);
  // With a null instance LoadIconW returns a shared handle, so the fallback's result can be
  // compared with it and it must not be destroyed.
  const HICON systemIcon = LoadIconW(nullptr, IDI_APPLICATION);

  const IconHandle active = loadTrayIcon("active");
  ASSERT_NE(active, 0u);
  EXPECT_NE(active, reinterpret_cast<IconHandle>(systemIcon));
  EXPECT_EQ(loadTrayIcon("active"), active);
  EXPECT_NE(loadTrayIcon("paused"), active);
  theme.set(1);
  const IconHandle lightActive = loadTrayIcon("active");
  EXPECT_NE(lightActive, active);

  EXPECT_EQ(loadTrayIcon("no-such-state"), reinterpret_cast<IconHandle>(systemIcon));

  // GetIconInfo succeeds only for a live icon handle, which makes it the probe here; on success it
  // creates two bitmaps that the caller has to delete.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(active), &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  destroyCustomIcons();
  // Created icons are gone; the shared system icon is not.
  EXPECT_FALSE(GetIconInfo(reinterpret_cast<HICON>(active), &info));
  ASSERT_TRUE(GetIconInfo(systemIcon, &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  theme.set(0);
  EXPECT_NE(loadTrayIcon("active"), 0u);  // made again after the cache was dropped
  destroyCustomIcons();
}

}  // namespace
}  // namespace zemvo
