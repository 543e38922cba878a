/*
 * Checks the rules behind the settings pages on plain AppConfig records, with no window, store or
 * registry involved. Each test builds its record in memory, applies edits directly and compares
 * the returned refusal and the resulting fields with exact expected values. An empty refusal means
 * the edit was accepted, so the cases look at both the text and the record: a refused edit has to
 * leave the record as it was. Several tests compare whole records, which also catches an edit that
 * touches an unrelated field. The Russian messages are matched literally in most cases, so
 * rewording one means changing it here too.
 */
#include "settings_ui/pages.h"

#include <gtest/gtest.h>

#include "settings_ui/control_ids.h"

namespace zemvo {
namespace {

using List = std::vector<std::string>;

// Walks the control table itself rather than a fixed list of ids, collecting the fields in `seen`.
// The closing comparison is therefore sensitive to order as well as content: moving a box on the
// page or adding a switch means updating that list.
TEST(GeneralPage, EachCheckBoxShowsAndSetsItsOwnSwitchOnly) {
  std::vector<bool AppConfig::*> seen;
  for (const SwitchControl& control : switchControls()) {
    ASSERT_EQ(switchControl(control.controlId)->setting, control.setting);
    if (control.setting == nullptr) {
      EXPECT_EQ(control.controlId, ZEMVO_IDC_AUTOSTART);
      const AppConfig before;
      AppConfig config = before;
      setSwitch(config, control, false);
      EXPECT_EQ(config, before) << "the autostart box is the registry's, not the file's";
      EXPECT_TRUE(switchShown(control, config, true));
      EXPECT_FALSE(switchShown(control, config, false));
      continue;
    }
    seen.push_back(control.setting);
    // The field starts at the opposite of the wanted state, so a setSwitch that did nothing would
    // fail in both rounds. For on=false the record begins with true and must end with false.
    for (const bool on : {false, true}) {
      AppConfig expected;
      expected.*control.setting = on;
      AppConfig config;
      config.*control.setting = !on;
      setSwitch(config, control, on);
      EXPECT_EQ(config, expected) << control.controlId << " on=" << on;
      // Autostart is passed as the opposite of the field, which shows that a settings box ignores
      // it.
      EXPECT_EQ(switchShown(control, config, !on), on) << control.controlId;
    }
  }
  // Every switch of the record has its own box.
  EXPECT_EQ(seen, (std::vector<bool AppConfig::*>{
                      &AppConfig::AutoSwitch, &AppConfig::DoubleShift, &AppConfig::SecondaryHotkey,
                      &AppConfig::EscUndo, &AppConfig::SelectionHotkey, &AppConfig::AutoCheckUpdates,
                      &AppConfig::AutoInstallUpdates, &AppConfig::CorrectInjectedKeys}));
  // The count is a text line, so looking up its id among the check boxes gives nothing.
  EXPECT_FALSE(switchControl(ZEMVO_IDC_COUNT));
  EXPECT_EQ(correctionCountText(1234), "Исправлено слов: 1234");
}

// " КОНТ " is trimmed and lowered to "конт", then found in the middle of "вконтакте". The Cyrillic
// rows need case folding beyond ASCII, and a filter of blanks alone counts as no filter.
TEST(ExceptionsPage, FilterMatchesAnyPartIgnoringCase) {
  AppConfig config;
  config.UserExceptions = List{"вк", "тг", "vk", "tg", "вконтакте"};
  const struct {
    const char* filter;
    List shown;
  } cases[] = {
      {"", {"вк", "тг", "vk", "tg", "вконтакте"}},
      {"  ", {"вк", "тг", "vk", "tg", "вконтакте"}},
      {"В", {"вк", "вконтакте"}},
      {" КОНТ ", {"вконтакте"}},
      {"v", {"vk"}},
      {"ж", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(filteredExceptions(config, c.filter), c.shown) << c.filter;
  config.UserExceptions = std::nullopt;
  EXPECT_EQ(filteredExceptions(config, ""), List{});
}

// Runs every row through both adding and replacing, which must give the same refusal text. They
// differ in position: an added word goes to the front, a replacement keeps its entry's place.
TEST(ExceptionsPage, AddAndReplaceStoreTheWordTrimmedAndLowerCaseOrRefuse) {
  const struct {
    const char* typed;
    const char* refusal;  // empty: accepted
    const char* stored;
  } cases[] = {
      {"Привет", "", "привет"},
      {"  GitHub\t", "", "github"},
      {"", "Введите слово.", nullptr},
      {" \t ", "Введите слово.", nullptr},
      {"два слова", "Исключение — одно слово, без пробелов.", nullptr},
      {"ВК", "Это слово уже есть в списке.", nullptr},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.UserExceptions = List{"вк", "tg"};
    EXPECT_EQ(addException(config, c.typed), c.refusal) << c.typed;
    // `*c.refusal` is the terminating zero for an accepted row. Only the chosen branch is
    // evaluated, so the null `stored` of a refused row is not turned into a string.
    EXPECT_EQ(*config.UserExceptions, (*c.refusal ? List{"вк", "tg"} : List{c.stored, "вк", "tg"}))
        << c.typed;

    // The add above may have changed the list, so the replacement starts from a fresh one.
    config.UserExceptions = List{"вк", "tg"};
    EXPECT_EQ(replaceException(config, "tg", c.typed), c.refusal) << c.typed;
    EXPECT_EQ(*config.UserExceptions, (*c.refusal ? List{"вк", "tg"} : List{"вк", c.stored})) << c.typed;
  }

  AppConfig config;
  config.UserExceptions = List{"вк", "tg"};
  // "TG" is stored as "tg", equal to the entry being replaced; the duplicate check has to skip
  // that entry.
  EXPECT_EQ(replaceException(config, "tg", "TG"), "") << "an entry may be replaced by itself";
  EXPECT_EQ(replaceException(config, "гone", "x"), "Этого слова уже нет в списке.");
  EXPECT_EQ(*config.UserExceptions, (List{"вк", "tg"}));

  config.UserExceptions = std::nullopt;
  EXPECT_EQ(addException(config, "первое"), "");
  EXPECT_EQ(config.UserExceptions, List{"первое"}) << "a null list becomes a list";

  config.UserExceptions = List{"вк", "tg", "вк2"};
  removeException(config, "tg");
  // Removing a word that is not in the list is harmless and leaves the rest in order.
  removeException(config, "нет такого");
  EXPECT_EQ(config.UserExceptions, (List{"вк", "вк2"}));
}

// Names come back lower-case, Cyrillic included, with surrounding blanks and quotes removed. Both
// kinds of slash separate parts, an existing extension such as ".bat" stays, and a path ending in
// a separator has no last part to give.
TEST(ProgramsPage, FileNameFromWhatWasTypedOrChosen) {
  const struct {
    const char* typed;
    std::optional<std::string> name;
  } cases[] = {
      {"notepad.exe", "notepad.exe"},
      {"  Notepad.EXE ", "notepad.exe"},
      {"notepad", "notepad.exe"},
      {R"(C:\Program Files\Mozilla Firefox\firefox.exe)", "firefox.exe"},
      {R"("C:\Program Files\Telegram Desktop\Telegram.exe")", "telegram.exe"},
      {"/opt/app/run.bat", "run.bat"},
      {"Блокнот.exe", "блокнот.exe"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"(C:\Games\)", std::nullopt},
      {"C:", std::nullopt},
      {"*.exe", std::nullopt},
      {"a<b.exe", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(programFileName(c.typed), c.name) << c.typed;
}

TEST(ProgramsPage, AddRemoveAndRestoreTheList) {
  AppConfig config;
  config.ExcludedProcesses = List{"cmd.exe", "code.exe"};
  EXPECT_EQ(addExcludedProgram(config, R"(C:\Windows\notepad.exe)"), "");
  // "CMD" becomes "cmd.exe" before the comparison, so it meets the entry already there. The list
  // check after the refusals shows that they added nothing.
  EXPECT_EQ(addExcludedProgram(config, "CMD"), "Эта программа уже в списке.");
  EXPECT_EQ(addExcludedProgram(config, " "), "Введите имя файла программы, например notepad.exe.");
  EXPECT_EQ(excludedPrograms(config), (List{"cmd.exe", "code.exe", "notepad.exe"}));
  removeExcludedProgram(config, "code.exe");
  EXPECT_EQ(excludedPrograms(config), (List{"cmd.exe", "notepad.exe"}));

  restoreDefaultPrograms(config);
  EXPECT_EQ(config.ExcludedProcesses, AppConfig{}.ExcludedProcesses);

  config.ExcludedProcesses = std::nullopt;
  EXPECT_EQ(excludedPrograms(config), List{});
  EXPECT_EQ(addExcludedProgram(config, "far.exe"), "");
  EXPECT_EQ(config.ExcludedProcesses, List{"far.exe"});
}

// The stored "Code.exe" removes both "code.exe" and "CODE.EXE", the own name matches despite its
// capital, and the empty name is dropped. The two spellings of Notepad merge, leaving two sorted
// names out of seven.
TEST(ProgramsPage, RunningChoicesLeaveOutTheExcludedAndZemvo) {
  AppConfig config;
  config.ExcludedProcesses = List{"Code.exe"};
  const List running{"notepad.exe", "Zemvo.exe", "code.exe", "Notepad.exe", "explorer.exe", "", "CODE.EXE"};
  EXPECT_EQ(runningProgramChoices(running, config, "zemvo.exe"), (List{"explorer.exe", "notepad.exe"}));
}

// A hotkey control's value: the key in the low byte, HOTKEYF_SHIFT 1, _CONTROL 2, _ALT 4 in the high one.
constexpr std::uint16_t shift = 0x100, ctrl = 0x200, alt = 0x400;

TEST(KeysPage, APressedChordBecomesTheCommandsChordUnlessRefused) {
  const struct {
    const char* what;
    HotkeyCommand command;
    // Ctrl+Shift+K is 0x200 | 0x100 | 0x4B = 0x34B. Modifiers without a key still give a nonzero
    // value, Alt+Shift being 0x500, so they are refused rather than taken for an empty control.
    std::uint16_t value;
    const char* inForce;  // after the change; the default when refused or empty
    bool refused;
  } cases[] = {
      {"Ctrl+Shift+K", HotkeyCommand::convertWord, ctrl | shift | 'K', "Сейчас: Ctrl+Shift+K", false},
      {"Ctrl+Alt+F5", HotkeyCommand::convertSelection, ctrl | alt | 0x74, "Сейчас: Ctrl+Alt+F5", false},
      {"Shift+F9", HotkeyCommand::convertSelectionAlt, shift | 0x78, "Сейчас: Shift+F9", false},
      {"an empty control", HotkeyCommand::convertWord, 0, "Сейчас: Ctrl+Shift+L", false},
      {"a letter alone types", HotkeyCommand::convertWord, 'K', "Сейчас: Ctrl+Shift+L", true},
      {"Shift and a letter types", HotkeyCommand::convertWord, shift | 'K', "Сейчас: Ctrl+Shift+L", true},
      {"Ctrl+Alt and a letter is AltGr", HotkeyCommand::convertWord, ctrl | alt | 'K', "Сейчас: Ctrl+Shift+L",
       true},
      {"Alt+Shift alone switches the layout", HotkeyCommand::convertWord, alt | shift, "Сейчас: Ctrl+Shift+L",
       true},
      {"Ctrl+Shift alone switches the layout", HotkeyCommand::convertSelection, ctrl | shift,
       "Сейчас: Shift+Pause", true},
      {"the selection's chord for the word", HotkeyCommand::convertWord, shift | 0x13, "Сейчас: Ctrl+Shift+L",
       true},
      {"the word's chord for the selection", HotkeyCommand::convertSelectionAlt, ctrl | shift | 'L',
       "Сейчас: Ctrl+Alt+Shift+F12", true},
  };
  for (const auto& c : cases) {
    // Every row starts from the default chords. The two rows about a chord already taken depend on
    // this, since they press another command's default.
    AppConfig config;
    const Refusal refusal = setHotkey(config, c.command, c.value);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.what << ": " << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << c.what << ": one line";
    EXPECT_EQ(hotkeyInForceText(config, c.command), c.inForce) << c.what;
    AppConfig others = config;
    // Puts the edited command's chord back to its default; any difference left in the record would
    // then come from a change to something else.
    chordOf(others, c.command) = chordOf(AppConfig{}, c.command);
    EXPECT_EQ(others, AppConfig{}) << c.what << ": only the command's own chord changes";
  }
}

TEST(KeysPage, ControlsAndDefaults) {
  std::vector<HotkeyCommand> commands;
  for (const HotkeyControl& control : hotkeyControls()) {
    EXPECT_EQ(hotkeyControl(control.controlId)->command, control.command);
    commands.push_back(control.command);
  }
  EXPECT_EQ(commands, (std::vector<HotkeyCommand>{HotkeyCommand::convertWord, HotkeyCommand::convertSelection,
                                                  HotkeyCommand::convertSelectionAlt}));
  EXPECT_FALSE(hotkeyControl(ZEMVO_IDC_KEY_DEFAULTS));

  AppConfig config;
  // These must succeed, or the reset below would have nothing to undo. Ctrl+Alt is accepted here
  // with a function key, although the same modifiers with a letter are refused.
  ASSERT_EQ(setHotkey(config, HotkeyCommand::convertWord, ctrl | alt | 0x75), "");
  ASSERT_EQ(setHotkey(config, HotkeyCommand::convertSelection, ctrl | shift | 'P'), "");
  // A setting outside the chords, changed to show that restoring the hotkeys does not reset the
  // whole record.
  config.AutoSwitch = false;
  restoreDefaultHotkeys(config);
  AppConfig expected;
  expected.AutoSwitch = false;
  EXPECT_EQ(config, expected);
}

}  // namespace
}  // namespace zemvo
