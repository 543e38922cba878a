// The hook's key rules and automatic conversion, as transcripts: keys in, replacement jobs, typing
// state, counted conversions and swallowed keys out. Notation: hook/typing_test_support.h.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "hook/typing_test_support.h"

namespace zemvo::test {
namespace {

TEST(TypingTranscript, AutomaticConversionAtWordBoundaries) {
  run({
      // «привет» typed on the English layout; the Space reaches the application, the job erases it too.
      {"space", "ghbdtn SPACE", {"7 «привет » ru"}, "«» «привет» « » undo", 1},
      // Enter and Tab are withheld and pressed after the retyped word: they may send the text or move
      // the focus to the next field.
      {"tab", "ghbdtn TAB", {"6 «привет» ru + tab"}, "«» «привет» «⇥» undo", 1, "", 0, "привет⇥"},
      {"enter", "ghbdtn ENTER", {"6 «привет» ru + enter"}, "«» «привет» «⏎» undo", 1, "", 0, "привет⏎"},
      // «hello» typed on the Russian layout.
      {"into English", "руддщ SPACE", {"6 «hello » en"}, "«» «hello» « » undo", 1},
      {"capital kept", "Ghbdtn SPACE", {"7 «Привет » ru"}, "«» «Привет» « » undo", 1},
      // The comma belongs to the word and stays a comma.
      {"trailing comma", "ghbdtn, SPACE", {"8 «привет, » ru"}, "«» «привет,» « » undo", 1},
      {"two words",
       "ghbdtn SPACE руддщ SPACE",
       {"7 «привет » ru", "6 «hello » en"},
       "«» «hello» « » undo",
       2},
      {"right layout", "hello SPACE привет SPACE", {}, "«» «привет» « »"},
      {"auto switch off still tracks", "@auto=0 ghbdtn SPACE", {}, "«» «ghbdtn» « »"},
      // Extra separators extend the tail only; the record keeps the first one.
      {"second space", "ghbdtn SPACE SPACE", {"7 «привет » ru"}, "«» «привет» «  »", 1},
      {"separators alone", "SPACE ENTER TAB", {}, "«» «» «»"},
      {"separators after a word", "hello SPACE ENTER TAB", {}, "«» «hello» « ⏎⇥»"},
      // A decision whose conversion changes nothing records and counts nothing, and Enter passes.
      {"conversion changes nothing", "@decide=ru 123 ENTER", {}, "«» «123» «⏎»"},
      {"no window", "@nowindow ghbdtn SPACE", {"7 «привет » ru @0"}, "«» «привет» « » undo", 1},
      // After Enter a capital starts a sentence; after a Space it is a name or a label.
      {"capital after enter",
       "ghbdtn ENTER D SPACE",
       {"6 «привет» ru + enter", "2 «В » ru"},
       "«» «В» « » undo",
       2},
      {"capital after space", "ghbdtn SPACE D SPACE", {"7 «привет » ru"}, "«» «D» « »", 1},
      // A word in capitals with Ж on the shifted semicolon key; a word whose last key is the full stop's,
      // ю, where the dictionary knows neither reading.
      {"capitals", "NFR:T SPACE", {"6 «ТАКЖЕ » ru"}, "«» «ТАКЖЕ» « » undo", 1},
      {"last letter on the full stop's key", "jgjplf. SPACE", {"8 «опоздаю » ru"}, "«» «опоздаю» « » undo", 1},
  });
}

// A word kept as typed just before a converted one, in the same run, is erased and retyped with it, and
// Esc and double Shift take the two back as one conversion. A pause, a second separator, a line break,
// a click or a word that converts into no word breaks the run.
TEST(TypingTranscript, TheWordBeforeGoesWithTheRun) {
  run({
      {"one replacement", "write SPACE nj SPACE tcnm SPACE", {"8 «то есть » ru"}, "«» «то есть» « » undo", 1},
      {"esc undoes both",
       "write SPACE nj SPACE tcnm SPACE ESC",
       {"8 «то есть » ru", "8 «nj tcnm » en"},
       "«» «nj tcnm» « »",
       1,
       "ESC",
       1,
       "write nj tcnm "},
      {"double shift converts both back",
       "write SPACE nj SPACE tcnm SPACE SHIFT SHIFT",
       {"8 «то есть » ru", "8 «nj tcnm » en"},
       "«» «nj tcnm» « » undo",
       2},
      {"a pause", "write SPACE nj SPACE +4001 tcnm SPACE", {"5 «есть » ru"}, "«» «есть» « » undo", 1},
      {"two spaces", "write SPACE nj SPACE SPACE tcnm SPACE", {"5 «есть » ru"}, "«» «есть» « » undo", 1},
      {"a line break", "write SPACE nj ENTER tcnm SPACE", {"5 «есть » ru"}, "«» «есть» « » undo", 1},
      {"a click", "write SPACE nj SPACE @click tcnm SPACE", {"5 «есть » ru"}, "«» «есть» « » undo", 1},
      {"no word before it", "write SPACE qqq SPACE tcnm SPACE", {"5 «есть » ru"}, "«» «есть» « » undo", 1},
      // A letter alone after an English word is a name, unless Russian stands on the line (until a line
      // break); a run it starts takes it along.
      {"a letter after an English word", "write SPACE c SPACE", {}, "«» «c» « »"},
      {"and a word after it",
       "write SPACE c SPACE ldevz SPACE",
       {"8 «с двумя » ru"},
       "«» «с двумя» « » undo",
       1},
      {"russian on the line",
       "ghbdtn SPACE write SPACE c SPACE",
       {"7 «привет » ru", "2 «с » ru"},
       "«» «с» « » undo",
       2},
      {"two letters", "write SPACE b SPACE z SPACE", {"4 «и я » ru"}, "«» «и я» « » undo", 1},
      // A capital letter alone goes along where it opens the text, not after a word.
      {"a capital opening the text", "F SPACE ns SPACE", {"5 «А ты » ru"}, "«» «А ты» « » undo", 1},
      {"a capital after a word",
       "point SPACE B SPACE ghbdtn SPACE",
       {"7 «привет » ru"},
       "«» «привет» « » undo",
       1},
      {"russian on the line before",
       "ghbdtn ENTER write SPACE c SPACE",
       {"6 «привет» ru + enter"},
       "«» «c» « »",
       1},
  });
}

// Right after a word converted in the same run, a word on both layouts (the word as typed and its
// conversion are both words) goes with the run; among words of its own language it stays. The run ends
// as for the word before: a pause, a click, a second separator, Esc.
TEST(TypingTranscript, ACollisionAfterAConvertedWordGoesWithTheRun) {
  run({
      {"into English", "сфыу SPACE руку SPACE", {"5 «case » en", "5 «here » en"}, "«» «here» « » undo", 2},
      {"into Russian", "ltkf SPACE here SPACE", {"5 «дела » ru", "5 «руку » ru"}, "«» «руку» « » undo", 2},
      {"among its own words", "возьми SPACE руку SPACE", {}, "«» «руку» « »"},
      {"a pause", "сфыу SPACE +4001 руку SPACE", {"5 «case » en"}, "«» «руку» « »", 1},
      {"a click", "сфыу SPACE @click руку SPACE", {"5 «case » en"}, "«» «руку» « »", 1},
      {"two spaces", "сфыу SPACE SPACE руку SPACE", {"5 «case » en"}, "«» «руку» « »", 1},
      {"undone", "сфыу SPACE ESC руку SPACE", {"5 «case » en", "5 «сфыу » ru"}, "«» «руку» « »", 1, "ESC", 1},
  });
}

TEST(Typing, UndoOfAWordTakenAlongTeachesTheConvertedWord) {
  Keyboard kb;
  kb.type("write SPACE nj SPACE tcnm SPACE ESC");
  const auto settings = kb.env.settings();
  EXPECT_TRUE(settings->userExceptions.contains("tcnm"));
  EXPECT_FALSE(settings->userExceptions.contains("nj tcnm"));
}

TEST(TypingTranscript, KeyRules) {
  run({
      {"backspace in the word", "ghbdtn BACK", {}, "«ghbdt» «» «»"},
      {"backspace through tail then word", "ab SPACE SPACE BACK", {}, "«» «ab» « »"},
      {"backspace reopens the word", "ab SPACE BACK BACK", {}, "«a» «» «»"},
      {"emptying the buffer forgets the last word", "ab SPACE c BACK", {}, "«» «» «»"},
      {"backspace on nothing", "BACK", {}, "«» «» «»"},
      // A Backspace ends the chance to undo and reopens the converted word.
      {"backspace after conversion", "ghbdtn SPACE BACK BACK", {"7 «привет » ru"}, "«приве» «» «»", 1},
      {"backspace keeps navigation flag", "LEFT a BACK", {}, "«» «» «» nav"},
      {"arrow", "ab SPACE cd LEFT", {}, "«» «» «» nav"},
      {"home", "ab HOME", {}, "«» «» «» nav"},
      {"page down", "ab PGDN", {}, "«» «» «» nav"},
      {"delete", "ab DEL", {}, "«» «» «» nav"},
      {"esc with nothing to undo", "ab ESC", {}, "«» «» «» nav"},
      {"boundary clears navigation", "LEFT ab SPACE", {}, "«» «ab» « »"},
      {"ctrl combination", "ab SPACE cd CTRL+c", {}, "«» «» «»"},
      {"alt combination", "ab LEFT ALT+TAB", {}, "«» «» «»"},
      {"windows key combination", "ab WIN+d", {}, "«» «» «»"},
      {"conversion forgotten by a ctrl combination",
       "ghbdtn SPACE CTRL+z",
       {"7 «привет » ru"},
       "«» «» «»",
       1},
      // The modifier's own key-down does not see itself down, and types nothing.
      {"modifier pressed alone", "ab CTRL ALT WIN SHIFT", {}, "«ab» «» «»"},
      {"digits and symbols belong to the word", "a1-b SPACE", {}, "«» «a1-b» « »"},
      {"a dead key leaves the word untracked", "a DEAD b", {}, "«» «» «»"},
      // Caps Lock is part of what a key types: the word is retyped in the case the user saw.
      {"caps lock", "CAPS ghbdtn SPACE CAPS", {"7 «ПРИВЕТ » ru"}, "«» «ПРИВЕТ» « » undo", 1, "", 0,
       "ПРИВЕТ "},
      {"shift with caps lock", "CAPS Ghbdtn SPACE", {"7 «пРИВЕТ » ru"}, "«» «пРИВЕТ» « » undo", 1},
      // Modifiers alone end nothing: Ctrl+Shift+L still finds the word with double Shift off.
      {"ctrl shift l with double shift off", "@double=0 ghbdtn CTRL+SHIFT+L", {"6 «привет» ru"},
       "«привет» «» «» undo", 1, "CTRL+SHIFT+L"},
  });
}

TEST(TypingTranscript, EventsTheHookLeavesAlone) {
  run({
      {"own synthesized keys", "~ghbdtn ~SPACE", {}, "«» «» «»"},
      {"negative hook code", "!ghbdtn !SPACE", {}, "«» «» «»"},
      {"paused", "@paused=1 ghbdtn SPACE", {}, "«» «» «»"},
      {"excluded program", "ab @fg=cmd.exe cd SPACE ghbdtn SPACE", {}, "«» «» «»"},
      {"excluded program, any letter case", "@fg=CMD.EXE ghbdtn SPACE", {}, "«» «» «»"},
      {"no program name is never excluded",
       "@fg= ghbdtn SPACE",
       {"7 «привет » ru"},
       "«» «привет» « » undo",
       1},
  });
}

// Keys other programs inject (auto-type, text expanders, macro tools) are not the user's typing: they
// end the word undecided and count toward no hotkey, unless the settings take them as typing.
TEST(TypingTranscript, OtherProgramsKeys) {
  run({
      {"injected word", "%ghbdtn %SPACE", {}, "«» «» «»", 0, "", 0, "ghbdtn "},
      {"injected key ends the word", "ghbdtn %x SPACE", {}, "«» «» «»", 0, "", 0, "ghbdtnx "},
      {"injected shift taps", "ghbdtn %SHIFT %SHIFT", {}, "«» «» «»", 0, "", 0, "ghbdtn"},
      {"a real and an injected shift tap", "ghbdtn SHIFT %SHIFT", {}, "«» «» «»", 0, "", 0, "ghbdtn"},
      {"injected ctrl shift l", "ghbdtn %CTRL+SHIFT+L", {}, "«» «» «»", 0, "", 0, "ghbdtn"},
      {"injected esc", "ghbdtn SPACE %ESC", {"7 «привет » ru"}, "«» «» «»", 1, "", 0, "привет "},
      {"typing goes on after them", "%abc SPACE ghbdtn SPACE", {"7 «привет » ru"}, "«» «привет» « » undo", 1, "",
       0, "abc привет "},
      // While a correction is on its way they are held like the user's keys, in order.
      {"injected while a correction is pending", "@stop ghbdtn SPACE %abc @run", {"7 «привет » ru"}, "«» «» «»", 1,
       "", 0, "привет abc"},
      {"taken as typing when set", "@injected=1 %ghbdtn %SPACE", {"7 «привет » ru"}, "«» «привет» « » undo", 1, "",
       0, "привет "},
      {"hotkeys too when set", "@injected=1 ghbdtn %SHIFT %SHIFT", {"6 «привет» ru"}, "«привет» «» «» undo", 1},
  });
}

// The core's record of the keys down changes with the events it sees; a key-up on the lock screen or
// the secure desktop is never seen. The key state read again (session unlocked, foreground changed,
// a key-up whose key-down was not seen) puts it right.
TEST(TypingTranscript, KeyStateReadAgainWhereEventsWereMissed) {
  run({
      // Win+L: Win goes up on the lock screen; unread, every later key would be a Win chord.
      {"win up missed", "WIN_ @lost=WIN ghbdtn SPACE", {}, "«» «» «»", 0, "", 0, "ghbdtn "},
      {"win up missed, state read on unlock", "WIN_ @lost=WIN @resync ghbdtn SPACE", {"7 «привет » ru"},
       "«» «привет» « » undo", 1},
      {"double shift works again", "CTRL_ @lost=CTRL @resync ghbdtn SHIFT SHIFT", {"6 «привет» ru"},
       "«привет» «» «» undo", 1},
      // Caps Lock toggled on the lock screen: the word keeps the case the user saw.
      {"caps lock toggled unseen", "@lockcaps @resync ghbdtn SPACE", {"7 «ПРИВЕТ » ru"}, "«» «ПРИВЕТ» « » undo", 1},
      {"caps lock off unseen", "CAPS @lockcaps @resync ghbdtn SPACE", {"7 «привет » ru"}, "«» «привет» « » undo",
       1},
      // Ctrl's key-up went to the secure desktop, a Shift pressed there comes up here: the key-up with no
      // key-down seen has the state read, and Ctrl is known to be up.
      {"key-up without its key-down", "CTRL_ @lost=CTRL @unseen=SHIFT SHIFT^ ghbdtn SPACE", {"7 «привет » ru"},
       "«» «привет» « » undo", 1},
      // A key really held stays held.
      {"ctrl still held", "CTRL_ @resync ghbdtn SPACE", {}, "«» «» «»"},
  });
}

// On layouts with dead keys (US-International: ' " ` ~ where Russian has э Э ё Ё) what the
// application shows of a word with a dead key depends on the key after it; the word is left alone.
TEST(TypingTranscript, WordsWithDeadKeysAreLeftAlone) {
  run({
      {"dead key first", "DEAD nj SPACE", {}, "«» «» «»"},
      {"dead key inside", "ghb DEAD dtn SPACE", {}, "«» «» «»"},
      {"no double shift on it", "DEAD nj SHIFT SHIFT", {}, "«» «» «»"},
      {"the next word is judged again", "DEAD nj SPACE ghbdtn SPACE", {"7 «привет » ru"}, "«» «привет» « » undo",
       1},
  });
}

// A held key after a dead key goes out as the key, so the application composes it with the dead key.
TEST(Typing, HeldKeysAfterADeadKeyAreReplayedAsKeys) {
  Keyboard kb;
  kb.type("@stop ghbdtn SPACE DEAD e");
  std::vector<std::uint32_t> replayed;
  for (const Output& output : kb.env.posted) {
    if (output.replacement) continue;
    for (const KeyInput& input : output.inputs) {
      if ((input.flags & keyEventKeyUp) == 0) replayed.push_back(input.vk);
    }
  }
  EXPECT_EQ(replayed, (std::vector<std::uint32_t>{0xDF, 'E'}));
}

// Keys typed while replacements are on their way: held, recorded where they belong, delivered after
// them in the order typed. "@stop" keeps the worker from sending until "@run", as a busy system would.
TEST(TypingTranscript, KeysTypedWhileReplacementsArePending) {
  run({
      {"next word typed before the correction is sent",
       "@stop ghbdtn SPACE vbh SPACE @run",
       {"7 «привет » ru", "4 «мир » ru"},
       "«» «мир» « » undo",
       2,
       "",
       0,
       "привет мир "},
      {"three corrections pending at once",
       "@stop ghbdtn SPACE vbh SPACE rfr SPACE @run",
       {"7 «привет » ru", "4 «мир » ru", "4 «как » ru"},
       "«» «как» « » undo",
       3,
       "",
       0,
       "привет мир как "},
      {"a right word between two corrections",
       "@stop ghbdtn SPACE hello SPACE vbh ENTER @run",
       {"7 «привет » ru", "3 «мир» ru + enter"},
       "«» «мир» «⏎» undo",
       2,
       "",
       0,
       "привет hello мир⏎"},
      // Rollover: the next key goes down before Space comes up.
      {"rollover",
       "ghbdtn SPACE_ v_ SPACE^ v^ bh SPACE",
       {"7 «привет » ru", "4 «мир » ru"},
       "«» «мир» « » undo",
       2,
       "",
       0,
       "привет мир "},
      {"backspace while pending",
       "@stop ghbdtn SPACE vbhh BACK SPACE @run",
       {"7 «привет » ru", "4 «мир » ru"},
       "«» «мир» « » undo",
       2,
       "",
       0,
       "привет мир "},
      {"shifted key while pending",
       "@stop ghbdtn SPACE vbh! SPACE @run",
       {"7 «привет » ru", "5 «мир! » ru"},
       "«» «мир!» « » undo",
       2,
       "",
       0,
       "привет мир! "},
      {"esc undo while pending",
       "@stop ghbdtn SPACE ESC @run",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «ghbdtn» « »",
       1,
       "ESC",
       1,
       "ghbdtn "},
      {"double shift while pending",
       "@stop ghbdtn SPACE SHIFT SHIFT @run",
       {"7 «привет » ru", "7 «ghbdtn » en"},
       "«» «ghbdtn» « » undo",
       2,
       "",
       0,
       "ghbdtn "},
      {"ctrl combination while pending",
       "@stop ghbdtn SPACE CTRL+a @run",
       {"7 «привет » ru"},
       "«» «» «»",
       1,
       "",
       0,
       "привет "},
      // Fail open: a replacement not sent in time is abandoned, the held keys go out in order.
      {"stalled replacement",
       "@stop ghbdtn SPACE vbh +501 @tick @run",
       {"7 «привет » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn vbh"},
      // A slow worker is not a stalled one: each output it delivers is progress.
      {"slow worker that makes progress",
       "@stop ghbdtn SPACE vbh SPACE +400 @one +400 @tick +400 @one @tick @run",
       {"7 «привет » ru", "4 «мир » ru"},
       "«» «мир» « » undo",
       2,
       "",
       0,
       "привет мир "},
      {"worker that never delivers",
       "@stop ghbdtn SPACE v +501 @tick +501 @tick b",
       {"7 «привет » ru"},
       "«b» «» «»",
       0},
      // The click waits behind the correction; the word typed after it is a new one.
      {"click before the correction is sent",
       "@stop ghbdtn SPACE @click vbh @run",
       {"7 «привет » ru"},
       "«» «» «»",
       1,
       "",
       0,
       "привет vbh"},
      {"focus moves before the correction is sent",
       "@stop ghbdtn SPACE @fg=other.exe @run",
       {"7 «привет » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn "},
      {"window left the front",
       "@stop ghbdtn SPACE @away vbh @run",
       {"7 «привет » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn vbh"},
  });
}

// Enter and Tab end a word the correction will change: kept from the application until the corrected
// word is on screen, then pressed; whatever becomes of the correction, the key reaches the application.
TEST(TypingTranscript, WithheldKeysAreAlwaysDelivered) {
  run({
      // A dialog: Tab moves the focus to the next field, which must get nothing of the correction.
      {"tab in a form",
       "@form ghbdtn TAB",
       {"6 «привет» ru + tab"},
       "«» «привет» «⇥» undo",
       1,
       "",
       0,
       "привет|"},
      {"shift tab in a form",
       "@form TAB ghbdtn SHIFT+TAB",
       {"6 «привет» ru + tab"},
       "«» «привет» «⇥» undo",
       1,
       "",
       0,
       "|привет"},
      {"a right word in a form",
       "@form hello TAB ghbdtn TAB",
       {"6 «привет» ru + tab"},
       "«» «привет» «⇥» undo",
       1,
       "",
       0,
       "hello|привет"},
      {"tab while another correction is pending",
       "@form @stop vbh SPACE ghbdtn TAB @run",
       {"4 «мир » ru", "6 «привет» ru + tab"},
       "«» «привет» «⇥» undo",
       2,
       "",
       0,
       "мир привет|"},
      // Every way a correction can be lost still delivers the key.
      {"window check",
       "@stop ghbdtn ENTER @away @run",
       {"6 «привет» ru + enter dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn⏎"},
      {"stall",
       "@stop ghbdtn TAB +501 @tick @run",
       {"6 «привет» ru + tab dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn⇥"},
      {"worker that never delivers",
       "@stop ghbdtn ENTER +501 @tick +501 @tick @run",
       {"6 «привет» ru + enter dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn⏎"},
      {"queue refuses the correction", "@full=1 ghbdtn ENTER", {}, "«» «» «»", 0, "", 0, "ghbdtn⏎"},
      {"send refused",
       "@cut=0 ghbdtn ENTER",
       {"6 «привет» ru + enter dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn⏎"},
      {"send cut short", "@cut=5 ghbdtn ENTER", {"6 «привет» ru + enter"}, "«» «» «»", 0, "", 0, "ghb⏎"},
  });
}

// A correction the system took only part of leaves text nobody knows: not counted, no undo record, the
// word forgotten, and no later correction retyped on top of it.
TEST(TypingTranscript, ACorrectionCutShortIsForgotten) {
  run({
      {"after a backspace", "@cut=5 ghbdtn SPACE", {"7 «привет » ru"}, "«» «» «»", 0, "", 0, "ghbd"},
      {"inside the retyped word", "@cut=15 ghbdtn SPACE", {"7 «привет » ru"}, "«» «» «»", 0, "", 0, "п"},
      {"no undo afterwards", "@cut=15 ghbdtn SPACE ESC", {"7 «привет » ru"}, "«» «» «» nav", 0, "", 0, "п"},
      {"no double shift on it either",
       "@cut=15 ghbdtn SPACE SHIFT SHIFT",
       {"7 «привет » ru"},
       "«» «» «»",
       0,
       "",
       0,
       "п"},
      {"the next correction is not sent on top",
       "@stop ghbdtn SPACE vbh SPACE @cut=15 @run",
       {"7 «привет » ru", "4 «мир » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "пvbh "},
      {"typing goes on",
       "@cut=15 ghbdtn SPACE vbh SPACE",
       {"7 «привет » ru", "4 «мир » ru"},
       "«» «мир» « » undo",
       1,
       "",
       0,
       "пмир "},
  });
}

TEST(Typing, ACutAnywhereLeavesNoKeyDown) {
  for (int cut = 1; cut < 28; ++cut) {
    SCOPED_TRACE(cut);
    Keyboard kb;
    kb.cutNext = cut;
    kb.type("ghbdtn SPACE");
    EXPECT_TRUE(kb.screen.keysDown().empty());
    EXPECT_EQ(kb.conversions(), 0);
    EXPECT_EQ(kb.state(), "«» «» «»");
  }
}

// Until the report on a newly focused window arrives, its answers (a password field, an excluded
// program) are unknown: nothing typed there is recorded or converted.
TEST(TypingTranscript, KeysBeforeTheFocusReportAreLeftAlone) {
  run({
      {"report not there yet", "@away ghbdtn SPACE", {}, "«» «» «»", 0, "", 0, "ghbdtn "},
      {"no hotkey either", "@away ghbdtn SHIFT SHIFT", {}, "«» «» «»", 0, "", 0, "ghbdtn"},
      {"report arrived", "@away @arrive ghbdtn SPACE", {"7 «привет » ru @4661"}, "«» «привет» « » undo", 1},
  });
}

TEST(TypingTranscript, ClicksAndFocusChangesForgetTheWord) {
  run({
      // Only what was typed after the click is erased.
      {"click inside a word", "gh @click bdtn SPACE", {"5 «ивет » ru"}, "«» «ивет» « » undo", 1},
      {"click then a word", "hello SPACE @click gh @click ghbdtn SPACE", {"7 «привет » ru"},
       "«» «привет» « » undo", 1},
      {"no undo after a click", "ghbdtn SPACE @click ESC", {"7 «привет » ru"}, "«» «» «» nav", 1},
      {"focus elsewhere and back", "hello SPACE @fg=other.exe gh @fg=notepad.exe ghbdtn SPACE",
       {"7 «привет » ru"}, "«» «привет» « » undo", 1},
      {"double shift after a click", "ghbdtn @click SHIFT SHIFT", {}, "«» «» «»"},
  });
}

// A mouse press while outputs are pending is held behind them like a key, its release behind it: a
// correction decided before the click lands where the word was, keys typed before it land before it,
// and what is typed after it lands where it points. Every press and release reaches the application
// once, in order, whatever becomes of the worker.
TEST(TypingTranscript, ClicksWaitForWhatIsPending) {
  run({
      // The word typed behind the held click goes where the click points, a place no focus report has
      // told of yet (another field, a password box): it is left alone.
      {"a click into the next field during a correction",
       "@form @stop ghbdtn SPACE @click=2 vbh SPACE @run",
       {"7 «привет » ru"},
       "«» «» «»",
       1,
       "",
       0,
       "привет |vbh ",
       "v^"},
      {"the next word is tracked again",
       "@form @stop ghbdtn SPACE @click=2 vbh SPACE @run rfr SPACE",
       {"7 «привет » ru", "4 «как » ru"},
       "«» «как» « » undo",
       2,
       "",
       0,
       "привет |vbh как ",
       "v^"},
      {"keys typed before the click land before it",
       "@form @stop ghbdtn SPACE vb @click=2 h @run",
       {"7 «привет » ru"},
       "«» «» «»",
       1,
       "",
       0,
       "привет vb|h",
       "v^"},
      {"a long press: its release waits behind it",
       "@form @stop ghbdtn SPACE @press=2 vbh @release @run",
       {"7 «привет » ru"},
       "«» «» «»",
       1,
       "",
       0,
       "привет |vbh",
       "v^"},
      {"released after its press went out",
       "@form @stop ghbdtn SPACE @press=2 @run @release",
       {"7 «привет » ru"},
       "«» «» «»",
       1,
       "",
       0,
       "привет |",
       "v^"},
      {"nothing pending: the click goes at once",
       "@form ghbdtn SPACE @click=2 vbh SPACE",
       {"7 «привет » ru", "4 «мир » ru"},
       "«» «мир» « » undo",
       2,
       "",
       0,
       "привет |мир ",
       "v^"},
      {"a release without a press",
       "@stop ghbdtn SPACE @release @run",
       {"7 «привет » ru"},
       "«» «привет» « » undo",
       1,
       "",
       0,
       "привет ",
       "^"},
      // The replay would be refused: the click goes at once, and the correction it overtakes is dropped.
      {"over an elevated program's window",
       "@form @admin @stop ghbdtn SPACE @click=2 vbh SPACE @run",
       {"7 «привет » ru dropped", "4 «мир » ru"},
       "«» «мир» « » undo",
       1,
       "",
       0,
       "ghbdtn |мир ",
       "v^"},
      // Fail open: a worker that delivers nothing for the stall limit no longer holds the click back;
      // the hook sends it itself and the worker, when it wakes, does not send it again.
      {"a stalled worker",
       "@form @stop ghbdtn SPACE @click=2 +501 @tick vbh SPACE @run",
       {"7 «привет » ru dropped", "4 «мир » ru"},
       "«» «мир» « » undo",
       1,
       "",
       0,
       "ghbdtn |мир ",
       "v^"},
      {"a stalled worker, the button still down",
       "@form @stop ghbdtn SPACE @press=2 +501 @tick @release @tick @run",
       {"7 «привет » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn |",
       "v^"},
      {"a worker that never delivers",
       "@stop ghbdtn SPACE @press +501 @tick +501 @tick @release @tick",
       {"7 «привет » ru"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn ",
       "v^"},
      {"the queue refuses the click",
       "@stop ghbdtn SPACE @full=1 @click @full=0 @run",
       {"7 «привет » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn ",
       "v^"},
      // The hook sends the press and the release itself, ahead of the correction, which is then dropped.
      {"the queue refuses the release",
       "@stop ghbdtn SPACE @press @full=1 @release @full=0 @tick @run",
       {"7 «привет » ru dropped"},
       "«» «» «»",
       0,
       "",
       0,
       "ghbdtn ",
       "v^"},
  });
}

// Nothing is recorded, converted or retyped in a password field or an elevated program's window, by
// the hotkeys neither; typing elsewhere afterwards works as before.
TEST(TypingTranscript, PasswordFieldsAndElevatedWindows) {
  run({
      {"password field", "@password ghbdtn SPACE", {}, "«» «» «»", 0, "", 0, "ghbdtn "},
      {"double shift there", "@password ghbdtn SHIFT SHIFT", {}, "«» «» «»", 0, "", 0, "ghbdtn"},
      {"ctrl shift l there", "@password ghbdtn CTRL+SHIFT+L", {}, "«» «» «»"},
      {"esc there", "ghbdtn SPACE @password ESC", {"7 «привет » ru"}, "«» «» «»", 1},
      {"the word typed before is forgotten", "ghbdtn @password SHIFT SHIFT", {}, "«» «» «»"},
      {"elevated window", "@elevated ghbdtn SPACE SHIFT SHIFT", {}, "«» «» «»", 0, "", 0, "ghbdtn "},
      {"back in an ordinary box", "@password ghbdtn SPACE @fg=notepad.exe ghbdtn SPACE", {"7 «привет » ru"},
       "«» «привет» « » undo", 1},
  });
}

TEST(MayActHere, OnlyWhereNothingForbidsIt) {
  struct Case {
    FocusInfo focus;
    bool excluded;
    bool paused;
    bool may;
  };
  const auto focus = [](bool password, bool elevated, bool own = false) {
    FocusInfo info;
    info.passwordField = password;
    info.elevated = elevated;
    info.ownWindow = own;
    return info;
  };
  const Case cases[] = {
      {focus(false, false), false, false, true},  {focus(false, false), true, false, false},
      {focus(false, false), false, true, false},  {focus(true, false), false, false, false},
      {focus(false, true), false, false, false},  {focus(false, false, true), false, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mayActHere(c.focus, c.excluded, c.paused), c.may);
}

// The accessibility state is how browsers and UI Automation providers mark password fields; Wine has
// none, so this table is where that path is tested.
TEST(IsPasswordField, PasswordStyleOfAnEditOrAProtectedAccessibleObject) {
  struct Case {
    std::u16string_view focusClass;
    std::uint32_t style;
    std::optional<std::uint32_t> state;
    bool password;
  };
  const Case cases[] = {
      {u"Edit", 0x50010020, std::nullopt, true},     // ES_PASSWORD
      {u"EDIT", 0x20, std::nullopt, true},
      {u"Edit", 0x50010004, std::nullopt, false},    // ES_MULTILINE only
      {u"Button", 0x20, std::nullopt, false},        // 0x20 means something else there
      {u"Chrome_RenderWidgetHostHWND", 0, 0x20100000, true},  // protected, focusable
      {u"Chrome_RenderWidgetHostHWND", 0, 0x00100004, false}, // focusable, focused
      {u"", 0, std::nullopt, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPasswordField(c.focusClass, c.style, c.state), c.password);
}

TEST(IsHigherIntegrity, ComparesWhatIsKnown) {
  constexpr std::uint32_t medium = 0x2000, high = 0x3000, system = 0x4000, low = 0x1000;
  EXPECT_FALSE(isHigherIntegrity(medium, medium));
  EXPECT_FALSE(isHigherIntegrity(medium, low));
  EXPECT_TRUE(isHigherIntegrity(medium, high));
  EXPECT_TRUE(isHigherIntegrity(high, system));
  EXPECT_FALSE(isHigherIntegrity(high, high));  // Zemvo elevated too: its input gets through
  EXPECT_TRUE(isHigherIntegrity(medium, std::nullopt));  // a token closed to us
  EXPECT_FALSE(isHigherIntegrity(std::nullopt, high));   // our own level unknown: nothing to compare
}

TEST(Typing, HeldKeysDelaysAreMeasuredFromArrivalToDelivery) {
  Keyboard kb;
  kb.type("@stop ghbdtn SPACE v +20 b +20 h @run");
  const HeldKeyDelays::Summary held = kb.core.heldKeyDelays().summary();
  // Space's key-up and v waited 40 ms, b 20 ms, h none; the letters' key-ups went out with their
  // key-downs as text.
  EXPECT_EQ(held.count, 4u);
  EXPECT_EQ(held.medianMs, 20u);
  EXPECT_EQ(held.maxMs, 40u);
  kb.core.heldKeyDelays().reset();
  EXPECT_EQ(kb.core.heldKeyDelays().summary().count, 0u);
}

TEST(Typing, QueueThatRefusesAnOutputLetsTheKeyThrough) {
  Keyboard kb;
  kb.type("@stop ghbdtn SPACE");
  kb.env.queueFull = true;
  kb.type("v");
  EXPECT_EQ(kb.screen.text(), "ghbdtn v");  // delivered at once, never lost
  kb.env.queueFull = false;
  kb.type("@run");
  // The correction would now erase the v: it is abandoned.
  EXPECT_EQ(kb.screen.text(), "ghbdtn v");
  EXPECT_EQ(kb.jobs(), (std::vector<std::string>{"7 «привет » ru dropped"}));
  EXPECT_EQ(kb.state(), "«» «» «»");
}

TEST(Typing, DecisionGetsWordPreviousWordAndNavigationFlag) {
  Keyboard kb;
  kb.type("hello SPACE world SPACE LEFT again SPACE SPACE ENTER");
  ASSERT_EQ(kb.env.decisions.size(), 3u);
  EXPECT_EQ(kb.env.decisions[0].word, "hello");
  EXPECT_EQ(kb.env.decisions[0].previousWord, "");
  EXPECT_EQ(kb.env.decisions[1].word, "world");
  EXPECT_EQ(kb.env.decisions[1].previousWord, "hello");
  EXPECT_FALSE(kb.env.decisions[1].afterNavigation);
  EXPECT_EQ(kb.env.decisions[2].word, "again");
  EXPECT_EQ(kb.env.decisions[2].previousWord, "");
  EXPECT_TRUE(kb.env.decisions[2].afterNavigation);
}

TEST(Typing, PreviousWordIsTheConvertedForm) {
  Keyboard kb;
  kb.type("ghbdtn SPACE vbh SPACE");
  ASSERT_EQ(kb.env.decisions.size(), 2u);
  EXPECT_EQ(kb.env.decisions[1].previousWord, "привет");
}

TEST(Typing, UndoRecordOfAutomaticConversion) {
  struct Case {
    const char* keys;
    const char* tail;
    bool pressedEnter;
  };
  for (const Case& c :
       {Case{"ghbdtn SPACE", " ", false}, Case{"ghbdtn TAB", "", true}, Case{"ghbdtn ENTER", "", true}}) {
    SCOPED_TRACE(c.keys);
    Keyboard kb;
    kb.type(c.keys);
    const auto record = kb.core.state().lastConv;
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->original, "ghbdtn");
    EXPECT_EQ(record->converted, "привет");
    EXPECT_EQ(record->tail, c.tail);
    EXPECT_TRUE(record->toCyrillic);
    EXPECT_EQ(record->at, kb.now);
    EXPECT_EQ(record->pressedEnter, c.pressedEnter);
    EXPECT_FALSE(record->ofBuffer);
  }
}

TEST(Typing, KeyTranslationAppendsEveryCodePointUnlessOneIsControl) {
  Keyboard kb;
  kb.env.translations[0xDF] = U"´a";
  kb.env.translations[0xE2] = U"x\u0003";
  kb.env.translations[0xE3] = U"\u0085";
  kb.key(0xDF, true, "composed");
  kb.key(0xE2, true, "control");
  kb.key(0xE3, true, "C1 control");
  EXPECT_EQ(kb.state(), "«´a» «» «»");
}

TEST(Typing, KeyUpsChangeNothing) {
  Keyboard kb;
  kb.type("ghbdtn SPACE");
  kb.key('A', false, "up");
  kb.key(0x1B, false, "esc up");
  kb.key(0x08, false, "back up");
  EXPECT_EQ(kb.state(), "«» «привет» « » undo");
}

// The idle wait before a silent update: every real key-down is activity, also paused or in an excluded
// program; only our own keys are not.
TEST(Typing, SecondsSinceLastKeystroke) {
  Keyboard kb;
  EXPECT_EQ(kb.core.secondsSinceLastKeystroke(kb.now), 9999.0);
  kb.type("~a !b");
  EXPECT_EQ(kb.core.secondsSinceLastKeystroke(kb.now), 9999.0);
  kb.type("@paused=1 a");
  EXPECT_EQ(kb.core.secondsSinceLastKeystroke(kb.now + std::chrono::milliseconds(1500)), 1.5);
  kb.type("+2000 @paused=0 @fg=cmd.exe SHIFT");
  EXPECT_EQ(kb.core.secondsSinceLastKeystroke(kb.now + std::chrono::nanoseconds(1)), 0.000000001);
}

TEST(Typing, ClearBufferForgetsEverything) {
  Keyboard kb;
  kb.type("LEFT ghbdtn SPACE ab");
  kb.core.clearBuffer();
  EXPECT_EQ(kb.state(), "«» «» «»");
}

TEST(KeyTranslation, KeyStateHoldsShiftCtrlAltAndTheCapsLockToggle) {
  const auto none = translationKeyState({});
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), 256);
  const auto all = translationKeyState({.shift = true, .control = true, .alt = true, .capsLock = true});
  EXPECT_EQ(all[0x10], 0x80);
  EXPECT_EQ(all[0x11], 0x80);
  EXPECT_EQ(all[0x12], 0x80);
  EXPECT_EQ(all[0x14], 0x01);  // toggled, not down
  EXPECT_EQ(std::count(all.begin(), all.end(), 0), 252);
}

TEST(KeyTranslation, DecodesTheUnitsToUnicodeExWrote) {
  const std::u16string units =
      u"ab\xD800"
      u"cdefghij";
  EXPECT_EQ(decodeTranslatedUnits(0, units), U"");
  EXPECT_EQ(decodeTranslatedUnits(-1, units), U"");  // dead key
  EXPECT_EQ(decodeTranslatedUnits(2, units), U"ab");
  EXPECT_EQ(decodeTranslatedUnits(3, units), U"ab\uFFFD");
  EXPECT_EQ(decodeTranslatedUnits(20, units), U"ab\uFFFDcdefg");  // at most 8 units
  const std::u16string pair = u"\U0001F600";
  EXPECT_EQ(decodeTranslatedUnits(2, pair), U"\U0001F600");
}

TEST(ForegroundProgram, ImageFileNameIsTheLastPathElement) {
  EXPECT_EQ(imageFileName(u"C:\\Windows\\System32\\cmd.exe"), "cmd.exe");
  EXPECT_EQ(imageFileName(u"\\\\?\\D:\\Программы\\Редактор.exe"), "Редактор.exe");
  EXPECT_EQ(imageFileName(u"notepad.exe"), "notepad.exe");
  EXPECT_EQ(imageFileName(u""), "");
}

}  // namespace
}  // namespace zemvo::test
