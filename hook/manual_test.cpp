// Double Shift, Ctrl+Shift+L and the Esc undo, as transcripts (notation: hook/typing_test_support.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hook/manual.h"
#include "hook/typing_test_support.h"
#include "text/text.h"

namespace zemvo::test {
namespace {

TEST(ManualTranscript, DoubleShift) {
  run({
      {"current word", "ghbdtn SHIFT SHIFT", {"6 «привет» ru"}, "«привет» «» «» undo", 1},
      {"and back",
       "ghbdtn SHIFT SHIFT SHIFT SHIFT",
       {"6 «привет» ru", "6 «ghbdtn» en"},
       "«ghbdtn» «» «» undo",
       2},
      // «&» typed on the English layout is the Russian «?», but «?» stays «?» towards English.
      {"and back exactly",
       "ltkf& SHIFT SHIFT SHIFT SHIFT",
       {"5 «дела?» ru", "5 «ltkf&» en"},
       "«ltkf&» «» «» undo",
       2},
      {"right shift counts too", "руддщ SHIFT RSHIFT", {"5 «hello» en"}, "«hello» «» «» undo", 1},
      // Further letters continue the converted word.
      {"word goes on", "ghbdtn SHIFT SHIFT a", {"6 «привет» ru"}, "«приветa» «» «»", 1},
      {"last word with its tail",
       "@auto=0 hello SPACE SPACE SHIFT SHIFT",
       {"7 «руддщ  » ru"},
       "«» «руддщ» «  » undo",
       1},
      // A line feed in the tail is retyped as a character, not as an Enter press.
      {"tail with a line feed",
       "@auto=0 hello ENTER SHIFT SHIFT",
       {"6 «руддщ⏎» ru"},
       "«» «руддщ» «⏎» undo",
       1},
      {"after an automatic conversion",
       "ghbdtn SPACE SHIFT SHIFT",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «ghbdtn» « » undo",
       2},
      {"380 ms apart", "ab SHIFT +380 SHIFT", {"2 «фи» ru"}, "«фи» «» «» undo", 1},
      {"381 ms apart", "ab SHIFT +381 SHIFT", {}, "«ab» «» «»"},
      // The late tap becomes the first of a new pair.
      {"late tap starts a pair", "ab SHIFT +500 SHIFT +100 SHIFT", {"2 «фи» ru"}, "«фи» «» «» undo", 1},
      {"letter between the taps", "ab SHIFT c SHIFT", {"3 «фис» ru"}, "«фис» «» «» undo", 1},
      {"shift held for a capital", "ab SHIFT C", {}, "«abC» «» «»"},
      {"capital then shift", "ab C SHIFT", {}, "«abC» «» «»"},
      {"shift with ctrl held", "ab CTRL+SHIFT CTRL+SHIFT", {}, "«ab» «» «»"},
      {"nothing typed", "SHIFT SHIFT", {}, "«» «» «»"},
      {"conversion changes nothing", "123 SHIFT SHIFT", {}, "«123» «» «»"},
      {"double shift off", "@double=0 ab SHIFT SHIFT", {}, "«ab» «» «»"},
      // A word typed in another window is never retyped here.
      {"excluded program", "@auto=0 ghbdtn SPACE @fg=cmd.exe SHIFT SHIFT", {}, "«» «» «»"},
      {"paused", "ab @paused=1 SHIFT SHIFT", {}, "«ab» «» «»"},
  });
}

TEST(ManualTranscript, CtrlShiftL) {
  run({
      {"current word", "ghbdtn CTRL+SHIFT+L", {"6 «привет» ru"}, "«привет» «» «» undo", 1, "CTRL+SHIFT+L"},
      {"last word",
       "@auto=0 ghbdtn SPACE CTRL+SHIFT+L",
       {"7 «привет » ru"},
       "«» «привет» « » undo",
       1,
       "CTRL+SHIFT+L"},
      {"with the right shift",
       "руддщ CTRL+RSHIFT+L",
       {"5 «hello» en"},
       "«hello» «» «» undo",
       1,
       "CTRL+RSHIFT+L"},
      // Off: the L is an ordinary Ctrl combination.
      {"off", "@ctrll=0 ghbdtn CTRL+SHIFT+L", {}, "«» «» «»"},
      {"alt held too", "ghbdtn CTRL+ALT+SHIFT+L", {}, "«» «» «»"},
      {"without shift", "ghbdtn CTRL+L", {}, "«» «» «»"},
      {"excluded program", "@auto=0 ghbdtn SPACE @fg=cmd.exe CTRL+SHIFT+L", {}, "«» «» «»"},
      // Held down: auto-repeat converts nothing more; the conversion waits for the modifiers to go up.
      {"held with auto-repeat", "ghbdtn CTRL_ SHIFT_ L_ L_ L_ L_ L^ SHIFT^ CTRL^", {"6 «привет» ru"},
       "«привет» «» «» undo", 1, "L"},
      {"pressed twice before the modifiers go up", "ghbdtn CTRL_ SHIFT_ L L SHIFT^ CTRL^", {}, "«ghbdtn» «» «»", 0,
       "L"},
      {"another combination cancels it", "ghbdtn CTRL_ SHIFT_ L Z SHIFT^ CTRL^", {}, "«» «» «»", 0, "L"},
  });
}

// Shift+Pause or Ctrl+Alt+Shift+F12 convert the selection once every modifier is up; Esc right after
// converts it back (the result stays selected).
TEST(ManualTranscript, SelectionHotkeys) {
  run({
      {"shift pause", "ab SHIFT+PAUSE", {"selection"}, "«» «» «» undo", 1, "SHIFT+PAUSE"},
      {"the laptop chord", "CTRL+ALT+SHIFT+F12", {"selection"}, "«» «» «» undo", 1, "CTRL+ALT+SHIFT+F12"},
      {"held: once", "SHIFT_ PAUSE_ PAUSE_ PAUSE_ PAUSE^ SHIFT^", {"selection"}, "«» «» «» undo", 1, "PAUSE"},
      {"waits for shift", "SHIFT_ PAUSE PAUSE^", {}, "«» «» «»", 0, "PAUSE"},
      {"esc converts it back", "SHIFT+PAUSE ESC", {"selection", "selection en"}, "«» «» «»", 1,
       "SHIFT+PAUSE ESC", 1},
      {"nothing selected", "@nosel SHIFT+PAUSE ESC", {"selection dropped"}, "«» «» «» nav", 0, "SHIFT+PAUSE"},
      {"off", "@sel=0 ab SHIFT+PAUSE", {}, "«ab» «» «»"},
      {"pause alone", "ab PAUSE", {}, "«ab» «» «»"},
      {"password field", "@password SHIFT+PAUSE", {}, "«» «» «»"},
      {"excluded program", "@fg=cmd.exe SHIFT+PAUSE", {}, "«» «» «»"},
      // A conversion of the selection may wait for the clipboard: half a second is no stall.
      {"slow clipboard", "@stop SHIFT+PAUSE ghbdtn +600 @tick @run", {"selection"}, "«ghbdtn» «» «»", 1,
       "SHIFT+PAUSE", 0, "ghbdtn"},
      // Its report may come before the keys it sent have passed the hook: it ends with the last of them.
      {"report first", "@selfirst SHIFT+PAUSE", {"selection"}, "«» «» «» undo", 1, "SHIFT+PAUSE"},
      {"report first, keys typed meanwhile", "@selfirst @stop SHIFT+PAUSE ghbdtn @run", {"selection"},
       "«ghbdtn» «» «»", 1, "SHIFT+PAUSE", 0, "ghbdtn"},
      // Keys typed while it runs wait for it.
      {"keys typed meanwhile", "@stop SHIFT+PAUSE ghbdtn @run", {"selection"}, "«ghbdtn» «» «»", 1, "SHIFT+PAUSE",
       0, "ghbdtn"},
  });
}

// The chords follow the settings at once: the configured chord converts, the one it replaced is an
// ordinary key again.
TEST(ManualTranscript, ConfiguredChords) {
  run({
      {"word chord", "@wordkeys=Alt+F9 ghbdtn ALT+F9", {"6 «привет» ru"}, "«привет» «» «» undo", 1, "ALT+F9"},
      {"the old word chord", "@wordkeys=Alt+F9 ghbdtn CTRL+SHIFT+L", {}, "«» «» «»"},
      {"word chord with Shift alone",
       "@wordkeys=Shift+F9 ghbdtn SHIFT+F9",
       {"6 «привет» ru"},
       "«привет» «» «» undo",
       1,
       "SHIFT+F9"},
      {"Break is Pause with Ctrl",
       "@wordkeys=Ctrl+Break ghbdtn CTRL+PAUSE",
       {"6 «привет» ru"},
       "«привет» «» «» undo",
       1,
       "CTRL+PAUSE"},
      {"word chord switched off", "@wordkeys=Alt+F9 @ctrll=0 ghbdtn ALT+F9", {}, "«» «» «»"},
      {"selection chord", "@selkeys=Ctrl+F9 ab CTRL+F9", {"selection"}, "«» «» «» undo", 1, "CTRL+F9"},
      {"the old selection chord", "@selkeys=Ctrl+F9 ab SHIFT+PAUSE", {}, "«ab» «» «»"},
      {"second selection chord",
       "@selalt=Alt+Shift+F8 ALT+SHIFT+F8",
       {"selection"},
       "«» «» «» undo",
       1,
       "ALT+SHIFT+F8"},
      {"the old second selection chord", "@selalt=Alt+Shift+F8 CTRL+ALT+SHIFT+F12", {}, "«» «» «»"},
      {"a freed chord taken by the other command",
       "@selkeys=Ctrl+F9 @wordkeys=Shift+Pause ghbdtn SHIFT+PAUSE",
       {"6 «привет» ru"},
       "«привет» «» «» undo",
       1,
       "SHIFT+PAUSE"},
      {"modifiers must match exactly", "@wordkeys=Alt+F9 ghbdtn ALT+SHIFT+F9 CTRL+ALT+F9", {}, "«» «» «»"},
  });
}

// A selection conversion not yet written when the caret may have moved writes nothing: a focus change
// or a mouse press that could not be held abandons it like a correction, and the worker finds its
// window gone from the front. Keys held behind it still reach the application. A press held behind it
// lets it write first, and ends the chance to undo it.
TEST(ManualTranscript, SelectionAbandoned) {
  run({
      {"a click before it writes waits for it",
       "@stop SHIFT+PAUSE @click @run",
       {"selection"},
       "«» «» «»",
       1,
       "SHIFT+PAUSE"},
      {"a click that cannot wait",
       "@admin @stop SHIFT+PAUSE @click @run",
       {"selection dropped"},
       "«» «» «»",
       0,
       "SHIFT+PAUSE"},
      {"the focus moves before it writes",
       "@stop SHIFT+PAUSE @fg=notepad.exe @run",
       {"selection dropped"},
       "«» «» «»",
       0,
       "SHIFT+PAUSE"},
      {"its window leaves the front",
       "@stop SHIFT+PAUSE @away @run",
       {"selection dropped"},
       "«» «» «»",
       0,
       "SHIFT+PAUSE"},
      {"keys typed, then a click",
       "@stop SHIFT+PAUSE ghbdtn @click @run",
       {"selection"},
       "«» «» «»",
       1,
       "SHIFT+PAUSE",
       0,
       "ghbdtn"},
      {"a click after it wrote", "SHIFT+PAUSE @click ESC", {"selection"}, "«» «» «» nav", 1, "SHIFT+PAUSE"},
      {"its undo waits for a click too",
       "SHIFT+PAUSE @stop ESC @click @run",
       {"selection", "selection en"},
       "«» «» «»",
       1,
       "SHIFT+PAUSE ESC",
       1},
  });
}

TEST(ManualTranscript, EscUndo) {
  run({
      {"automatic, space",
       "ghbdtn SPACE ESC",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «ghbdtn» « »",
       1,
       "ESC",
       1},
      {"automatic, into English",
       "руддщ SPACE ESC",
       {"6 «hello » en", "6 «руддщ » ru"},
       "«» «руддщ» « »",
       1,
       "ESC",
       1},
      {"at 3.5 s",
       "ghbdtn SPACE +3500 ESC",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «ghbdtn» « »",
       1,
       "ESC",
       1},
      {"after 3.5 s", "ghbdtn SPACE +3501 ESC", {"7 «привет » ru"}, "«» «» «» nav", 1},
      {"after a letter", "ghbdtn SPACE a ESC", {"7 «привет » ru"}, "«» «» «» nav", 1},
      {"after a backspace", "ghbdtn SPACE BACK ESC", {"7 «привет » ru"}, "«» «» «» nav", 1},
      // A key-up or a Shift in between does not end the chance.
      {"after shift",
       "ghbdtn SPACE SHIFT ESC",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «ghbdtn» « »",
       1,
       "ESC",
       1},
      {"second esc",
       "ghbdtn SPACE ESC ESC",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «» «» nav",
       1,
       "ESC",
       1},
      {"esc undo off", "@esc=0 ghbdtn SPACE ESC", {"7 «привет » ru"}, "«» «» «» nav", 1},
      // Enter already sent the line break, Tab may have moved the focus: no undo, the Esc navigates.
      {"conversion finished by enter", "ghbdtn ENTER ESC", {"6 «привет» ru + enter"}, "«» «» «» nav", 1},
      {"conversion finished by tab", "ghbdtn TAB ESC", {"6 «привет» ru + tab"}, "«» «» «» nav", 1},
      {"manual, last word and tail",
       "@auto=0 hello SPACE SPACE SHIFT SHIFT ESC",
       {"7 «руддщ  » ru", "7 «hello  » en"},
       "«» «hello» «  »",
       1,
       "ESC",
       1},
      // The word being typed goes back into the buffer, so typing on continues the original.
      {"manual, current word",
       "ghbdtn SHIFT SHIFT ESC",
       {"6 «привет» ru", "6 «ghbdtn» en"},
       "«ghbdtn» «» «»",
       1,
       "ESC",
       1},
      {"another window forgets the chance", "ghbdtn SPACE @fg=cmd.exe ESC @fg=notepad.exe ESC", {"7 «привет » ru"},
       "«» «» «» nav", 1},
      {"paused", "ghbdtn SPACE @paused=1 ESC", {"7 «привет » ru"}, "«» «привет» « » undo", 1},
  });
}

TEST(EscUndo, TeachesTheWordSoItIsLeftAloneNextTime) {
  Keyboard kb;
  kb.type("ghbdtn, SPACE ESC ghbdtn SPACE Ghbdtn! SPACE");
  EXPECT_EQ(kb.jobs(), (std::vector<std::string>{"8 «привет, » ru", "8 «ghbdtn, » en"}));
  const AppConfig config = kb.env.store.get();
  ASSERT_TRUE(config.UserExceptions.has_value());
  EXPECT_EQ(config.UserExceptions->front(), "ghbdtn");
  EXPECT_EQ(config.TotalConversions, 1);
}

// Undoing a manual conversion of the word being typed restores the buffer, so the word can be converted
// again and the boundary decides on what the screen shows.
TEST(EscUndo, ManualConversionOfTheCurrentWordCanBeRedone) {
  Keyboard kb;
  kb.type("ghbdtn SHIFT SHIFT ESC SPACE SHIFT SHIFT");
  EXPECT_EQ(kb.jobs(), (std::vector<std::string>{"6 «привет» ru", "6 «ghbdtn» en", "7 «привет » ru"}));
}

TEST(ManualHotkey, RecordsTheConversionAtItsOwnTime) {
  Keyboard kb;
  kb.type("@auto=0 hello SPACE +3000 SHIFT SHIFT");
  const auto record = kb.core.state().lastConv;
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->original, "hello");
  EXPECT_EQ(record->converted, "руддщ");
  EXPECT_EQ(record->tail, " ");
  EXPECT_TRUE(record->toCyrillic);
  EXPECT_EQ(record->at, kb.now);
  EXPECT_FALSE(record->ofBuffer);
}

TEST(ManualHotkey, DirectionFollowsTheLetterCounts) {
  struct Case {
    std::u32string_view source;
    bool toCyrillic;
  };
  for (const Case& c : {Case{U"ghbdtn", true}, Case{U"руддщ", false}, Case{U"123", true}, Case{U"", true},
                        Case{U"abвг", true}, Case{U"aвг", false}, Case{U"ё,ok", true}, Case{U"éèж", false}}) {
    SCOPED_TRACE(text::encodeUtf8(c.source));
    EXPECT_EQ(manualToCyrillic(c.source), c.toCyrillic);
  }
}

TEST(ShiftTapDetector, PairsCleanReleasesWithin380Ms) {
  const MonoTime t0{std::chrono::seconds(5)};
  const auto ms = [t0](int n) { return t0 + std::chrono::milliseconds(n); };
  ShiftTapDetector d;
  EXPECT_FALSE(d.onShiftEvent(true, false, false, ms(0)));
  EXPECT_FALSE(d.onShiftEvent(true, false, false, ms(30)));  // auto-repeat
  EXPECT_FALSE(d.onShiftEvent(false, true, false, ms(60)));
  EXPECT_FALSE(d.onShiftEvent(true, false, false, ms(100)));
  EXPECT_TRUE(d.onShiftEvent(false, true, false, ms(440)));
  // A trigger leaves it idle: a third tap right after is a first tap.
  EXPECT_FALSE(d.onShiftEvent(true, false, false, ms(450)));
  EXPECT_FALSE(d.onShiftEvent(false, true, false, ms(460)));
  // A Shift pressed with another modifier down is not counted, and a release without a press neither.
  EXPECT_FALSE(d.onShiftEvent(true, false, true, ms(470)));
  EXPECT_FALSE(d.onShiftEvent(false, true, false, ms(480)));
  EXPECT_FALSE(d.onShiftEvent(false, true, false, ms(490)));
  EXPECT_FALSE(d.onShiftEvent(true, false, false, ms(500)));
  d.onOtherKeyDown();
  EXPECT_FALSE(d.onShiftEvent(false, true, false, ms(510)));
  EXPECT_FALSE(d.onShiftEvent(true, false, false, ms(600)));
  EXPECT_TRUE(d.onShiftEvent(false, true, false, ms(840)));
}

TEST(UndoneWordToLearn, LetterCoreWithoutTrailingPunctuation) {
  EXPECT_EQ(undoneWordToLearn("ghbdtn"), "ghbdtn");
  EXPECT_EQ(undoneWordToLearn("Ghbdtn,"), "Ghbdtn");
  EXPECT_EQ(undoneWordToLearn("\"ghbdtn!?…\""), "ghbdtn");
  EXPECT_EQ(undoneWordToLearn("k.,k."), "k.,k");
  EXPECT_EQ(undoneWordToLearn("!!!"), "");
}

}  // namespace
}  // namespace zemvo::test
