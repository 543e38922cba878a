/*
 * Checks the portable tray-menu code through plain values, so no window, registry or HMENU is
 * needed. The TrayMenu tests build a MenuState from defaults(), change one part and compare the
 * resulting items, or turn an id into a MenuCommand and apply it to an AppConfig. Small builders
 * make the expected commands, and the defaulted equality operators compare whole items and
 * commands, so a stray field fails as well as a wrong one. The Autostart tests cover the registry
 * names, the quoted path and its byte size.
 */
#include "tray/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/text.h"

namespace zemvo {
namespace {

using Strings = std::vector<std::string>;

constexpr std::uint32_t str = menuFlagString;
constexpr std::uint32_t chk = menuFlagChecked;
// Equality covers text, id and flags, so a separator must have empty text and id 0 to match this
// one.
const MenuItem sep{"", 0, menuFlagSeparator};

UpdateInfo update(std::string version) {
  UpdateInfo info;
  info.Version = std::move(version);
  return info;
}

MenuCommand command(MenuAction action) {
  MenuCommand c;
  c.action = action;
  return c;
}

// Takes a pointer to member, so a command names which AppConfig switch to invert without holding a
// config itself.
MenuCommand toggle(bool AppConfig::*setting) {
  MenuCommand c = command(MenuAction::toggleSetting);
  c.setting = setting;
  return c;
}

MenuCommand autostart(bool on) {
  MenuCommand c = command(MenuAction::setAutostart);
  c.autostartOn = on;
  return c;
}

MenuCommand pause(bool on) {
  MenuCommand c = command(MenuAction::setPaused);
  c.pausedOn = on;
  return c;
}

MenuCommand open(std::string url) {
  MenuCommand c = command(MenuAction::openPage);
  c.url = std::move(url);
  return c;
}

// The common starting point: default config, autostart off, no update, not paused and no program
// to exclude. Tests change a copy, so a difference in the menu comes from that one change.
MenuState defaults() {
  return MenuState{defaultConfig(), false, std::nullopt, false, ""};
}

// Order matters here as much as content, because the whole vectors are compared. The literal ids
// pin the numbers behind the menuId constants. The first line carries a check mark although its id
// is 0.
TEST(TrayMenu, DefaultsGiveTheThirteenItems) {
  const std::vector<MenuItem> expected = {
      {"Zemvo v1.2.0 · исправлений: 0", 0, chk},
      sep,
      {"Автопереключение", 1001, chk},
      {"Двойной Shift (⇧⇧)", 1002, chk},
      {"Запускать при старте Windows", 1003, str},
      {"Автообновление в простое", 1004, chk},
      sep,
      {"Проверить обновления", 1005, str},
      {"Страница загрузки…", 1007, str},
      sep,
      {"Пауза", 1008, str},
      {"Настройки…", 1010, str},
      {"Выход", 1009, str},
  };
  EXPECT_EQ(menuItems(defaults()), expected);
}

TEST(TrayMenu, ItemsFollowTheState) {
  struct Case {
    const char* what;
    MenuState state;
    // Position in the thirteen-item menu, separators counted: 2 is the automatic switching item, 7
    // the update item, 10 the pause item.
    std::size_t index;
    MenuItem item;
  };
  // Returns an edited copy of the defaults, so each row states just what differs and rows can't
  // affect each other.
  auto with = [](auto edit) {
    MenuState s = defaults();
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"count",
       with([](MenuState& s) { s.config.TotalConversions = 1234567; }),
       0,
       {"Zemvo v1.2.0 · исправлений: 1234567", 0, chk}},
      {"auto switch off",
       with([](MenuState& s) { s.config.AutoSwitch = false; }),
       2,
       {"Автопереключение", 1001, str}},
      {"double shift off",
       with([](MenuState& s) { s.config.DoubleShift = false; }),
       3,
       {"Двойной Shift (⇧⇧)", 1002, str}},
      {"autostart on",
       with([](MenuState& s) { s.autostartEnabled = true; }),
       4,
       {"Запускать при старте Windows", 1003, chk}},
      {"auto install off",
       with([](MenuState& s) { s.config.AutoInstallUpdates = false; }),
       5,
       {"Автообновление в простое", 1004, str}},
      {"update pending",
       with([](MenuState& s) { s.pendingUpdate = update("1.3.0"); }),
       7,
       {"Установить обновление v1.3.0", 1006, str}},
      {"manifest version with its own v",
       with([](MenuState& s) { s.pendingUpdate = update("v1.3.0"); }),
       7,
       {"Установить обновление vv1.3.0", 1006, str}},
      {"paused", with([](MenuState& s) { s.paused = true; }), 10, {"Включить обратно", 1008, str}},
  };
  for (const auto& c : cases) {
    const auto items = menuItems(c.state);
    // A pending update replaces the check item at index 7 and adds no row, so the size stays 13.
    // ASSERT ends the test on a mismatch, before the index below could run past the end.
    ASSERT_EQ(items.size(), 13u) << c.what;
    EXPECT_EQ(items[c.index], c.item) << c.what;
  }
}

TEST(TrayMenu, FirstLineUsesTheGivenVersion) {
  EXPECT_EQ(menuItems(defaults(), "9.8.7")[0].text, "Zemvo v9.8.7 · исправлений: 0");
}

TEST(TrayMenu, IdsToCommands) {
  int registryReads = 0;
  bool registryOn = false;
  // Counts its calls and returns the row's value. The captures are references, so the count is
  // seen even though the lambda is passed on wrapped in a std::function.
  const auto readRegistry = [&] {
    ++registryReads;
    return registryOn;
  };
  struct Case {
    std::uint32_t id;
    bool pausedNow;
    bool registry;
    MenuCommand command;
  };
  // Built from updateHost, so the row follows the configured host and checks the default argument
  // of downloadPageURL too.
  const std::string page = "https://" + std::string(updateHost) + "/zemvo/";
  const Case cases[] = {
      {0, false, false, command(MenuAction::none)},
      {1000, false, false, command(MenuAction::none)},
      {1011, false, false, command(MenuAction::none)},
      {0xFFFFFFFFu, false, false, command(MenuAction::none)},
      {1001, false, false, toggle(&AppConfig::AutoSwitch)},
      {1002, false, false, toggle(&AppConfig::DoubleShift)},
      {1003, false, false, autostart(true)},
      {1003, false, true, autostart(false)},
      {1004, false, false, toggle(&AppConfig::AutoInstallUpdates)},
      {1005, false, false, command(MenuAction::checkUpdate)},
      {1006, false, false, command(MenuAction::installUpdate)},
      {1007, false, false, open(page)},
      {1008, false, false, pause(true)},
      {1008, true, false, pause(false)},
      {1009, false, false, command(MenuAction::exit)},
      {1010, false, false, command(MenuAction::openSettings)},
  };
  for (const auto& c : cases) {
    registryReads = 0;
    registryOn = c.registry;
    EXPECT_EQ(menuCommandFor(c.id, c.pausedNow, readRegistry), c.command) << c.id;
    // Autostart needs exactly one read to choose the opposite state: registry on gives
    // setAutostart(false). For other ids a read would be a needless registry access.
    EXPECT_EQ(registryReads, c.id == 1003 ? 1 : 0) << c.id;
  }
}

TEST(TrayMenu, DownloadPageIsTheHostsZemvoFolder) {
  EXPECT_EQ(downloadPageURL("update.example.com"), "https://update.example.com/zemvo/");
}

TEST(TrayMenu, SettingTogglesChangeOnlyTheirField) {
  const auto never = [] { return false; };
  for (const std::uint32_t id : {1001u, 1002u, 1004u}) {
    const MenuCommand command = menuCommandFor(id, false, never);
    AppConfig config = defaultConfig();
    applyToConfig(command, config);
    AppConfig expected = defaultConfig();
    // Setting false equals inverting only because these three switches are on in the default
    // config. Comparing the whole config also shows that no other field moved.
    expected.*command.setting = false;
    EXPECT_EQ(config, expected) << id;
    // The command stores which field to invert, not a target value, so applying the same one again
    // restores the defaults.
    applyToConfig(command, config);
    EXPECT_EQ(config, defaultConfig()) << id;
  }
  AppConfig config = defaultConfig();
  // These ids yield commands that aren't config edits, or none at all. They're applied to one
  // config in turn, so a change by any of them shows in the final comparison.
  for (const std::uint32_t id : {0u, 1003u, 1005u, 1006u, 1007u, 1008u, 1009u, 1010u}) {
    applyToConfig(menuCommandFor(id, false, never), config);
  }
  EXPECT_EQ(config, defaultConfig());
}

TEST(TrayMenu, ExclusionItemNamesTheProgramThatHadTheFocus) {
  const struct {
    const char* what;
    const char* focus;
    OptionalStringList excluded;
    std::optional<MenuItem> item;  // below «Автопереключение»; nothing: the twelve items alone
  } cases[] = {
      {"a program", "notepad.exe", Strings{"cmd.exe"}, MenuItem{"Не исправлять в notepad.exe", 1020, str}},
      {"already excluded, another letter case", "Code.EXE", Strings{"cmd.exe", "code.exe"},
       MenuItem{"Не исправлять в Code.EXE", 1020, chk}},
      {"a Cyrillic name", "Блокнот.exe", Strings{"блокнот.exe"},
       MenuItem{"Не исправлять в Блокнот.exe", 1020, chk}},
      {"no list", "notepad.exe", std::nullopt, MenuItem{"Не исправлять в notepad.exe", 1020, str}},
      {"unknown", "", Strings{}, std::nullopt},
      {"Zemvo itself", "ZEMVO.exe", Strings{}, std::nullopt},
      {"blank", " ", Strings{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MenuState state = defaults();
    state.config.ExcludedProcesses = c.excluded;
    // Goes through programToOffer as the real menu does, so the rows cover both steps together:
    // "ZEMVO.exe" matches the own name despite its case and leaves no item.
    state.focusProgram = programToOffer(c.focus, "Zemvo.exe");
    std::vector<MenuItem> expected = menuItems(defaults());
    // Index 3 is directly after the automatic switching item at index 2. The rest of the list must
    // stay as in the default menu, so the item shifts later rows but alters none.
    if (c.item) expected.insert(expected.begin() + 3, *c.item);
    EXPECT_EQ(menuItems(state), expected);
  }
}

TEST(TrayMenu, TheFocusedProgramIsNamedByItsFileAndTheTaskbarIsSkipped) {
  EXPECT_EQ(fileNameOf(R"(C:\Program Files\Far Manager\Far.exe)"), "Far.exe");
  EXPECT_EQ(fileNameOf("C:/Tools/Блокнот.exe"), "Блокнот.exe");
  EXPECT_EQ(fileNameOf("notepad.exe"), "notepad.exe");
  // A path ending in a separator has no last element, so the result is empty rather than the
  // folder name.
  EXPECT_EQ(fileNameOf(R"(C:\Tools\)"), "");
  // Some classes are skipped by name even with ofShell false, while others, such as the desktop's,
  // are listed with it true. The match is case-sensitive: "shell_traywnd" isn't taken for the
  // taskbar.
  const struct {
    const char16_t* windowClass;
    bool ofShell;
    bool skipped;
  } cases[] = {
      {u"Shell_TrayWnd", true, true},
      {u"Shell_SecondaryTrayWnd", false, true},
      {u"NotifyIconOverflowWindow", true, true},
      {u"TopLevelWindowForOverflowXamlIsland", false, true},
      {u"Progman", true, true},          // the desktop
      {u"SystemTray_Main", true, true},  // any other window of the shell's process
      {u"CabinetWClass", true, false},   // a folder window: file names are typed there
      {u"ExploreWClass", true, false},
      {u"Notepad", false, false},
      {u"shell_traywnd", false, false},
      {u"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isShellWindow(c.windowClass, c.ofShell), c.skipped) << text::utf16ToUtf8(c.windowClass);
  }
}

TEST(TrayMenu, ExclusionItemAddsAndRemovesTheProgram) {
  const auto never = [] { return false; };
  const struct {
    const char* what;
    OptionalStringList before;
    const char* program;
    // Removing the last entry leaves an empty list, not an absent one. Entries that stay keep
    // their order and spelling.
    OptionalStringList after;
  } cases[] = {
      {"added at the end, lower-cased", Strings{"cmd.exe"}, "Notepad.EXE", Strings{"cmd.exe", "notepad.exe"}},
      {"removed ignoring case", Strings{"cmd.exe", "NOTEPAD.exe", "code.exe"}, "notepad.exe",
       Strings{"cmd.exe", "code.exe"}},
      {"every copy removed", Strings{"notepad.exe", "cmd.exe", "Notepad.exe"}, "notepad.exe",
       Strings{"cmd.exe"}},
      {"an absent list", std::nullopt, "far.exe", Strings{"far.exe"}},
      {"the last entry removed", Strings{"far.exe"}, "far.exe", Strings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MenuCommand exclude = menuCommandFor(menuIdExcludeProgram, false, never, c.program);
    EXPECT_EQ(exclude.action, MenuAction::toggleExcluded);
    AppConfig config = defaultConfig();
    config.ExcludedProcesses = c.before;
    // Taken before the edit and checked after it: changing one config's list must not show through
    // in a copy made earlier, such as a snapshot still in use elsewhere.
    const AppConfig copy = config;
    applyToConfig(exclude, config);
    EXPECT_EQ(config.ExcludedProcesses, c.after);
    EXPECT_EQ(copy.ExcludedProcesses, c.before);
  }
  // Twice gives back the list (in the order kept by the first click's removal).
  AppConfig config = defaultConfig();
  // The default list doesn't hold this program, so the first application appends it and the second
  // removes just that entry.
  const MenuCommand exclude = menuCommandFor(menuIdExcludeProgram, false, never, "game.exe");
  applyToConfig(exclude, config);
  applyToConfig(exclude, config);
  EXPECT_EQ(config, defaultConfig());
  // No program offered: the id does nothing.
  EXPECT_EQ(menuCommandFor(menuIdExcludeProgram, false, never), command(MenuAction::none));
}

TEST(Autostart, KeyAndValueName) {
  EXPECT_EQ(text::utf16ToUtf8(autostartRunKey), R"(Software\Microsoft\Windows\CurrentVersion\Run)");
  EXPECT_EQ(text::utf16ToUtf8(autostartValueName), "Zemvo");
  EXPECT_EQ(autostartReadBytes, 2048u);
}

TEST(Autostart, QuotedPathAndByteSizeWithTheTerminatingZero) {
  struct Case {
    const char* path;     // UTF-8
    std::uint32_t units;  // of the quoted path, without the zero
  };
  // Units count the two added quotes: C:\Zemvo.exe has 12 units, so 14 quoted, and (14 + 1) * 2 =
  // 30 bytes. An empty path still gives the two quotes, hence 6 bytes.
  const Case cases[] = {
      {R"(C:\Zemvo.exe)", 14},
      {R"(C:\Program Files\Zemvo\Zemvo.exe)", 34},
      {R"(C:\Users\Иван\Программы\Zemvo.exe)", 35},  // Cyrillic: one unit each
      {"C:\\\xF0\x9F\x98\x80\\Zemvo.exe", 17},       // U+1F600: a surrogate pair, two units
      {"", 2},
  };
  for (const auto& c : cases) {
    const std::u16string path = text::utf8ToUtf16(c.path);
    const std::u16string data = autostartData(path);
    EXPECT_EQ(data, u"\"" + path + u"\"") << c.path;
    EXPECT_EQ(data.size(), c.units) << c.path;
    EXPECT_EQ(registryStringBytes(data), (c.units + 1) * 2) << c.path;
    // The byte size includes one unit past size(), so that unit must be a readable zero in the
    // string's own buffer.
    EXPECT_EQ(data.c_str()[data.size()], u'\0');
  }
}

}  // namespace
}  // namespace zemvo
