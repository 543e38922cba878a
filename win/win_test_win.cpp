/*
 * Checks text conversion, handle ownership and the executable path against the real Windows
 * functions.
 */
#include <gtest/gtest.h>

#include "win/process.h"
#include "win/handles.h"
#include "win/wstr.h"

namespace zemvo::win {
namespace {

TEST(Wstr, ConvertsToTerminatedUtf16AndRefusesEmbeddedNul) {
  const auto text = wstr("Zemvo — на паузе \xF0\x9F\x98\x80");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, L"Zemvo \u2014 \u043D\u0430 \u043F\u0430\u0443\u0437\u0435 \xD83D\xDE00");
  EXPECT_EQ(text->c_str()[text->size()], L'\0');
  // The explicit length keeps the NUL and the b in the view; from a plain literal it would end
  // after the a.
  EXPECT_EQ(wstr(std::string_view("a\0b", 3)), std::nullopt);
  EXPECT_EQ(wstr("\xFF"), std::optional<std::wstring>(L"\uFFFD"));
  EXPECT_EQ(narrow(L"\u043F\u0440\u0438\u0432\u0435\u0442"), "привет");
}

TEST(UniqueHandle, ClosesOnceAndMovesOwnership) {
  UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const HANDLE raw = event.get();
  UniqueKernelHandle moved(std::move(event));
  // The move goes through release(), which leaves null behind, so the destructor of `event` closes
  // nothing.
  EXPECT_FALSE(event);
  EXPECT_EQ(moved.get(), raw);
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(raw, &flags));
  moved.reset();
  EXPECT_FALSE(GetHandleInformation(raw, &flags));  // closed exactly by the owner
}

TEST(UniqueHandle, OwnsRegistryKeysAndMenus) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &raw), ERROR_SUCCESS);
  UniqueKey key(raw);
  EXPECT_TRUE(key);
  UniqueMenu menu(CreatePopupMenu());
  ASSERT_TRUE(menu);
  const HMENU rawMenu = menu.get();
  menu.reset();
  EXPECT_FALSE(IsMenu(rawMenu));
}

TEST(ExePath, NamesThisTestProgram) {
  const auto path = currentExePath();
  // Tied to the build's file name: renaming the test program breaks this line.
  EXPECT_EQ(path.filename().wstring(), L"zemvo_win_test.exe");
  EXPECT_TRUE(path.is_absolute());
}

}  // namespace
}  // namespace zemvo::win
