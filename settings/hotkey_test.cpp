/*
 * Checks that chords survive the trip through text and through the hotkey control's value, and
 * that refusals come with the expected reason. Most tests walk a table of cases in a loop, with
 * SCOPED_TRACE naming the failing row. The refusal tests build their chords mainly with
 * parseChord, so a reading error shows up there too. The last part of the taken-chord test goes
 * through hotkeyRefusal and chordOf, which tie the chord rules to the settings record.
 */
#include "settings/hotkey.h"

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace zemvo {

// gtest looks this name up to print a chord.
void PrintTo(const HotkeyChord& chord, std::ostream* out) {  // NOLINT(readability-identifier-naming)
  *out << formatChord(chord) << " (vk " << chord.vk << ")";
}

namespace {

// Alt and Win keep their default of false, so the tables below spell out only what differs between
// rows.
constexpr HotkeyChord ctrlShift(std::uint32_t vk) {
  return {.control = true, .shift = true, .vk = vk};
}

// The table pins the exact text in both directions, which a round trip alone would not: a name
// changed for printing and reading alike would still read back.
TEST(HotkeyChord, PrintsAndReadsBack) {
  const struct {
    HotkeyChord chord;
    const char* text;
  } cases[] = {
      {defaultWordChord, "Ctrl+Shift+L"},
      {defaultSelectionChord, "Shift+Pause"},
      {defaultSelectionAltChord, "Ctrl+Alt+Shift+F12"},
      {{.control = true, .alt = true, .shift = true, .win = true, .vk = '7'}, "Ctrl+Alt+Shift+Win+7"},
      {{.alt = true, .vk = 0x87}, "Alt+F24"},
      {{.control = true, .vk = 0x60}, "Ctrl+Num0"},
      {{.control = true, .vk = 0x6B}, "Ctrl+Num+"},
      {{.control = true, .vk = 0xBB}, "Ctrl+="},
      {{.control = true, .vk = 0xDC}, "Ctrl+\\"},
      {{.control = true, .alt = true, .vk = 0x22}, "Ctrl+Alt+PageDown"},
      {{.shift = true, .vk = 0x03}, "Shift+Break"},
      {{.vk = 0x91}, "ScrollLock"},
      {{.control = true, .shift = true}, "Ctrl+Shift"},  // modifiers alone
  };
  // The rows must hold the canonical text, since the same string is both the expected output and
  // the input. Other spellings belong in the next test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatChord(c.chord), c.text);
    EXPECT_EQ(parseChord(c.text), c.chord);
  }
  // Every key with a name reads back, with every set of modifiers.
  for (std::uint32_t vk = 1; vk < 256; ++vk) {
    // A code without a name prints in the VK_ form, which parseChord refuses, so it cannot take
    // part in the round trip.
    if (hotkeyKeyName(vk).empty()) continue;
    // Each of the four bits stands for one modifier, so 0 to 15 covers every set. For example, 5
    // is binary 0101: Ctrl and Shift. Set 0 checks the key on its own.
    for (unsigned bits = 0; bits < 16; ++bits) {
      const HotkeyChord chord{.control = (bits & 1) != 0,
                              .alt = (bits & 2) != 0,
                              .shift = (bits & 4) != 0,
                              .win = (bits & 8) != 0,
                              .vk = vk};
      EXPECT_EQ(parseChord(formatChord(chord)), chord) << formatChord(chord);
    }
  }
}

// Covers input that formatChord does not produce. The refused rows pair up with the parser's
// rules: "Ctrl++L" has an empty part, "Ctrl+L+K" two keys, "L+Ctrl" a modifier after the key.
TEST(HotkeyChord, ReadsWhatPeopleWrite) {
  const struct {
    const char* text;
    // Empty means the text must be refused, which differs from a chord with code 0: that one
    // stands for modifiers alone.
    std::optional<HotkeyChord> chord;
  } cases[] = {
      {"ctrl+shift+l", ctrlShift('L')},
      {"  Shift + Ctrl + l ", ctrlShift('L')},
      {"Control+Shift+Escape", ctrlShift(0x1B)},
      {"CTRL+SHIFT+f5", ctrlShift(0x74)},
      {"Ctrl+Shift+PgUp", ctrlShift(0x21)},
      {"Windows+E", HotkeyChord{.win = true, .vk = 'E'}},
      {"F13", HotkeyChord{.vk = 0x7C}},
      {"Num+", HotkeyChord{.vk = 0x6B}},
      // Nothing that cannot be meant one way only.
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"+L", std::nullopt},
      {"Ctrl++L", std::nullopt},
      {"Ctrl+Ctrl+L", std::nullopt},
      {"Ctrl+L+K", std::nullopt},
      {"L+Ctrl", std::nullopt},
      {"Ctrl+Shift+Ж", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+Space Bar", std::nullopt},
      {"Ctrl+VK_4C", std::nullopt},
      {"AltGr+E", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseChord(c.text), c.chord);
  }
  // The printed form of a nameless key; the "Ctrl+VK_4C" row above shows that this form is not
  // read, even for a code that has a name.
  EXPECT_EQ(formatChord({.control = true, .vk = 0xFF}), "Ctrl+VK_FF");
}

// Rows also fix the order of the checks where several could apply: "L" alone gets the reason for a
// bare key, not the one for typing, and "Ctrl+Win+F12" is refused for Win although the key itself
// is fine.
TEST(HotkeyChord, RefusesChordsZemvoMustNotTake) {
  // These texts must equal the ones in chordRefusal byte for byte, so a reworded reason has to be
  // changed in both places.
  const char* const typing = "Без Ctrl или Alt эта клавиша печатает";
  const char* const editing = "Без Ctrl или Alt эта клавиша правит текст";
  const char* const altGr = "Ctrl+Alt — это AltGr: с этой клавишей он печатает символы на многих раскладках";
  const char* const win = "Сочетания с Win заняты Windows";
  const char* const system = "Это сочетание занято Windows";
  const char* const bare = "Без Ctrl, Alt или Shift клавиша перестанет работать в программах";
  const char* const noKey = "Нужна клавиша кроме Ctrl, Alt, Shift и Win";
  const struct {
    const char* chord;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      // The defaults, and chords like them.
      {"Ctrl+Shift+L", nullptr},
      {"Shift+Pause", nullptr},
      {"Ctrl+Alt+Shift+F12", nullptr},
      {"Shift+F9", nullptr},  // a function key never types: Shift alone will do
      {"Shift+ScrollLock", nullptr},
      {"Ctrl+Break", nullptr},
      {"Alt+F9", nullptr},
      {"Ctrl+Alt+F9", nullptr},
      {"Ctrl+Shift+Space", nullptr},
      {"Alt+Shift+Q", nullptr},
      {"Ctrl+Alt+Left", nullptr},  // not a character key: AltGr types nothing with it
      // Keys that type or edit need Ctrl or Alt.
      {"Shift+L", typing},
      {"Shift+7", typing},
      {"Shift+Space", typing},
      {"Shift+;", typing},
      {"Shift+Num5", typing},
      {"Shift+Enter", editing},
      {"Shift+Left", editing},
      {"Shift+Insert", editing},
      {"Shift+Backspace", editing},
      // A key alone.
      {"L", bare},
      {"F9", bare},
      {"Pause", bare},
      // Modifiers alone; two of them switch the layout.
      {"Alt+Shift", "Alt+Shift переключает раскладку клавиатуры"},
      {"Ctrl+Shift", "Ctrl+Shift переключает раскладку клавиатуры"},
      {"Ctrl+Alt", noKey},
      {"Shift", noKey},
      {"Ctrl+Alt+Shift", noKey},
      {"Win+Shift", noKey},
      // Windows' own.
      {"Win+L", win},
      {"Ctrl+Win+F12", win},
      {"Alt+Tab", system},
      {"Ctrl+Esc", system},
      {"Ctrl+Shift+Esc", system},
      {"Ctrl+Alt+Delete", system},
      {"Alt+F4", system},
      // AltGr types with character keys, Shift or not.
      {"Ctrl+Alt+E", altGr},
      {"Ctrl+Alt+Shift+E", altGr},
      {"Ctrl+Alt+4", altGr},
      {"Ctrl+Alt+[", altGr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chord);
    const std::optional<HotkeyChord> chord = parseChord(c.chord);
    // ASSERT rather than EXPECT, because the next line dereferences the chord and must not run
    // when parsing failed.
    ASSERT_TRUE(chord);
    const std::optional<std::string> refusal = chordRefusal(*chord);
    // Both sides become text, with "accepted" standing for no refusal. This keeps a null pointer
    // out of the string comparison and makes a failure readable.
    EXPECT_EQ(refusal.value_or("accepted"), c.refusal ? c.refusal : "accepted");
  }
  // Built directly, since no text reads as a key without a name.
  EXPECT_EQ(chordRefusal({.control = true, .vk = 0xFF}), "Эту клавишу нельзя назначить");
}

// Checks the list of taken chords first on its own, then as hotkeyRefusal derives it from the
// settings.
TEST(HotkeyChord, AnotherCommandsChordIsTaken) {
  const char* const taken = "Это сочетание уже занято другой командой Zemvo";
  const HotkeyChord others[] = {defaultSelectionChord, defaultSelectionAltChord};
  EXPECT_EQ(chordRefusal(defaultWordChord, others), std::nullopt);
  EXPECT_EQ(chordRefusal(defaultSelectionChord, others), taken);
  // The intrinsic reason comes first.
  EXPECT_EQ(chordRefusal(*parseChord("Shift+L"), std::span<const HotkeyChord>{others}),
            "Без Ctrl или Alt эта клавиша печатает");

  // Moves the selection command from its default to Ctrl+F9, which makes that chord taken and
  // gives up Shift+Pause. The alternative selection chord keeps its default, as the second check
  // below expects.
  AppConfig config;
  config.SelectionHotkeyKeys = *parseChord("Ctrl+F9");
  EXPECT_EQ(hotkeyRefusal(config, HotkeyCommand::convertWord, *parseChord("Ctrl+F9")), taken);
  EXPECT_EQ(hotkeyRefusal(config, HotkeyCommand::convertWord, defaultSelectionAltChord), taken);
  EXPECT_EQ(hotkeyRefusal(config, HotkeyCommand::convertWord, defaultSelectionChord), std::nullopt);  // freed
  // A command's own chord is not taken from itself.
  EXPECT_EQ(hotkeyRefusal(config, HotkeyCommand::convertSelection, *parseChord("Ctrl+F9")), std::nullopt);
  // Compares addresses, not values: chordOf must return the field inside `config`, because
  // takeChords assigns through that reference.
  EXPECT_EQ(&chordOf(config, HotkeyCommand::convertSelectionAlt), &config.SelectionHotkeyAltKeys);
}

// Each row is checked in both directions. Reading 0x0E25 drops the extended flag, as a chord has
// no field for it, and writing restores it from the key table.
TEST(HotkeyChord, HotkeyControlValues) {
  const struct {
    std::uint16_t value;
    HotkeyChord chord;
  } cases[] = {
      {0x034C, defaultWordChord},                            // HOTKEYF_CONTROL | HOTKEYF_SHIFT, 'L'
      {0x0113, defaultSelectionChord},                       // HOTKEYF_SHIFT, VK_PAUSE
      {0x077B, defaultSelectionAltChord},                    // all three, VK_F12
      {0x0E25, {.control = true, .alt = true, .vk = 0x25}},  // HOTKEYF_EXT with the Left arrow
      {0x0300, {.control = true, .shift = true}},            // modifiers alone
  };
  // No row holds Win, as the control's value has no bit for it and the chord would not come back
  // equal.
  for (const auto& c : cases) {
    SCOPED_TRACE(formatChord(c.chord));
    EXPECT_EQ(hotkeyControlValue(c.chord), c.value);
    EXPECT_EQ(chordFromHotkeyControl(c.value), c.chord);
  }
}

}  // namespace
}  // namespace zemvo
