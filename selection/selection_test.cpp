/*
 * Checks how a selected text is given a direction, converted between the two keyboard layouts,
 * typed, and carried through the clipboard without losing what the user had there. The clipboard
 * checks run the copy-and-restore code against an in-memory fake that keeps content, a sequence
 * number and a log of calls, so both the outcome and the order of steps can be compared. The watch
 * that follows a conversion is fed scripted events and computed times, so its checks need no
 * waiting and no second program.
 */
#include "selection/selection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "text/text.h"

namespace zemvo {
namespace {

std::u16string u16(std::string_view utf8) {
  return text::utf8ToUtf16(utf8);
}

// The decision is a strict majority of letters: «cgfcb,j» brings 6 Latin letters against the 4 of
// «пока» and goes to Russian, while 2 against 2 does not.
TEST(SelectionDirection, MoreLatinLettersGoToRussianEverythingElseToEnglish) {
  const struct {
    const char* text;
    bool toCyrillic;
  } cases[] = {
      {"ghbdtn", true},
      {"привет", false},               // hello
      {"Ghbdtn, мир", true},           // 6 Latin, 3 Cyrillic (мир: world)
      {"ab вг", false},                // a tie goes to English
      {"1234, 56.7", false},           // no letters
      {"", false},
      {"cgfcb,j \r\n\tпока", true},    // white space counts for nothing (спасибо: thanks, пока: bye)
      {"Ünïcödé ÿ дом", false},        // only A–Z count as Latin: 3 against 3 (дом: house)
  };
  for (const auto& c : cases) EXPECT_EQ(selectionToCyrillic(u16(c.text)), c.toCyrillic) << c.text;
}

// The same character can go either way depending on its word. The last period of «k.,k.» becomes ю
// because the whole word is then a known one, while the last comma of «ghbdtn,» stays a comma
// instead of becoming б. Towards English, 1,5 has one comma and turns into 1.5, but 1,000,000 has
// two and is left alone.
TEST(SelectionConversion, ConvertsWordByWordKeepingTheLayoutOfTheText) {
  const struct {
    const char* what;
    const char* text;
    bool toCyrillic;
    const char* expected;
  } cases[] = {
      {"lines, tabs and indentation stay", "ghbdtn\r\n\tvbh  ntcn\r\n", true, "привет\r\n\tмир  тест\r\n"},
      {"to English", "руддщ цщкдв\nЗкшмуе", false, "hello world\nPrivet"},
      {"trailing punctuation: a comma stays, ? is the comma key, & the question mark", "ghbdtn, rfr ltkf? ndjb&",
       true, "привет, как дела, твои?"},
      {"punctuation inside a word converts", "ghbdtn/ Ntcn", true, "привет. Тест"},
      {"a whole known word wins over its punctuation", "z k.,k. nt,z", true, "я люблю тебя"},
      {"digits untouched, number separators kept", "wtyf 3.14 b 1,5", true, "цена 3.14 и 1,5"},
      {"towards English a decimal comma becomes a point", "цена 1,5 и 1,000,000", false,
       "wtyf 1.5 b 1,000,000"},
      {"characters of neither layout stay", "😀 ghbdtn «x»", true, "😀 привет «ч»"},
      {"white space only", " \r\n\t ", true, " \r\n\t "},
  };
  for (const auto& c : cases) {
    // The direction comes from the row, so a mistake in choosing it cannot hide one in converting.
    // The result is compared as UTF-8 to match the literals of the table.
    EXPECT_EQ(text::utf16ToUtf8(convertSelectionText(u16(c.text), c.toCyrillic)), c.expected) << c.what;
  }
}

TEST(SelectionConversion, ConvertingBackRestoresAMultiLineText) {
  // Mixes CR LF, an empty line, a tab and a lone LF, so a converter that normalised line breaks
  // would fail both the forward and the backward comparison.
  const std::u16string original = u16("Ghbdtn vbh!\r\n\r\n\tRfr ltkf&\r\nnj;t cfvjt");
  const bool there = selectionToCyrillic(original);
  ASSERT_TRUE(there);
  // One converter serves the whole test because the way back depends on what it remembers from the
  // way there.
  SelectionConverter converter;
  const text::WipedU16String converted = converter.convert(original, there);
  EXPECT_EQ(text::utf16ToUtf8(converted), "Привет мир!\r\n\r\n\tКак дела?\r\nтоже самое");
  // The result now has more Cyrillic letters than Latin ones, so the direction flips by itself and
  // a second conversion of the same selection acts as an undo.
  EXPECT_FALSE(selectionToCyrillic(converted));
  // By the rules alone «дела?» goes back as «ltkf?»: converting the result back gives the original.
  EXPECT_EQ(converter.convert(converted, selectionToCyrillic(converted)), original);
  // Going back must not spoil the way forward: a third conversion gives the same text as the
  // first.
  EXPECT_EQ(converter.convert(original, there), converted);
  // Any other text is converted by the rules, and so is everything once the converter has forgotten.
  EXPECT_EQ(text::utf16ToUtf8(converter.convert(u16("rfr ltkf&"), true)), "как дела?");
  // The line above has just turned «rfr ltkf&» into «как дела?», the pair a remembering converter
  // would turn back exactly. Getting a plain ? instead of & afterwards shows that the memory is
  // gone.
  converter.forget();
  EXPECT_EQ(text::utf16ToUtf8(converter.convert(u16("как дела?"), false)), "rfr ltkf?");
}

// The count decides how many caret moves reselect a typed or pasted text, so counting UTF-16 units
// instead would select too much. The first string has 6 units but needs 4 steps.
TEST(SelectionTyping, CaretStepsCountCharactersAsTheCaretMoves) {
  EXPECT_EQ(caretSteps(u"a\r\nb\U0001F600"), 4u);  // a, the line break, b, the emoji
  // The first CR stands alone, CR LF is one step and the last LF is another, which makes 3 steps
  // from 4 units.
  EXPECT_EQ(caretSteps(u"\r\r\n\n"), 3u);
  EXPECT_EQ(caretSteps(u""), 0u);
}

TEST(SelectionTyping, EveryRecordCarriesTheMark) {
  constexpr std::uint64_t mark = 0x1234'5A76;
  // Each UTF-16 unit gives a press and a release, so two units make four records, and the line
  // feed is sent as a character like the letter.
  const auto typed = typingInputs(u"я\n", mark);
  EXPECT_EQ(typed, (text::WipedVector<KeyInput>{{0, 0x44F, keyEventUnicode, mark},
                                                {0, 0x44F, keyEventUnicode | keyEventKeyUp, mark},
                                                {0, 0x0A, keyEventUnicode, mark},
                                                {0, 0x0A, keyEventUnicode | keyEventKeyUp, mark}}));
  // One key is held around a press and release of the other for each step, so 2 steps give 1 + 2 ×
  // 2 + 1 = 6 records.
  EXPECT_EQ(reselectInputs(2, mark), (std::vector<KeyInput>{{0x10, 0, 0, mark},
                                                            {0x25, 0, 0x1, mark},
                                                            {0x25, 0, 0x3, mark},
                                                            {0x25, 0, 0x1, mark},
                                                            {0x25, 0, 0x3, mark},
                                                            {0x10, 0, keyEventKeyUp, mark}}));
  // With no steps the held key must not be touched either, so the list is empty rather than a lone
  // press and release.
  EXPECT_TRUE(reselectInputs(0, mark).empty());
  // The keys come up in the reverse order of going down, so the letter is both pressed and
  // released while the modifier is held.
  EXPECT_EQ(ctrlChordInputs('C', mark), (std::vector<KeyInput>{{0x11, 0, 0, mark},
                                                               {'C', 0, 0, mark},
                                                               {'C', 0, keyEventKeyUp, mark},
                                                               {0x11, 0, keyEventKeyUp, mark}}));
}

// The clipboard of a session and the focused program's Ctrl+C, with a transcript of the calls.
class FakeClipboard final : public ClipboardPort {
 public:
  // Kept in the order of the puts, so comparing it with an expected list also checks the order of
  // restoring.
  ClipboardContent content;
  std::set<std::uint32_t> unreadable;  // formats held as GDI handles
  std::optional<ClipboardContent> copies;  // what Ctrl+C puts there; nothing: no selection
  bool busy = false;                       // another program holds the clipboard open
  int failingOpen = 0;                     // this open (1 the first) fails: held for a moment
  // The start value is arbitrary; only differences matter. Emptying and a successful copy raise
  // it, a put does not.
  std::uint32_t seq = 7;
  std::vector<std::string> log;

  bool open() override {
    log.push_back("open");
    // The order of the conditions matters: a try refused because the clipboard is busy or already
    // open does not reach the counter, so failingOpen numbers the remaining tries only. A nested
    // open fails too, which exposes a missing close.
    if (busy || isOpen_ || ++opens_ == failingOpen) return false;
    isOpen_ = true;
    return true;
  }
  void close() override {
    log.push_back("close");
    isOpen_ = false;
  }
  std::vector<std::uint32_t> formats() override {
    log.push_back("formats");
    // Content may be touched only between open and close. The expectation is not fatal, so a
    // breach is reported and the test goes on.
    EXPECT_TRUE(isOpen_);
    std::vector<std::uint32_t> ids;
    for (const auto& item : content) ids.push_back(item.format);
    return ids;
  }
  std::optional<ClipboardBytes> get(std::uint32_t format) override {
    log.push_back("get " + std::to_string(format));
    EXPECT_TRUE(isOpen_);
    // The request is logged before it is refused, so a transcript shows failed reads as well.
    if (unreadable.contains(format)) return std::nullopt;
    const auto it = std::find_if(content.begin(), content.end(), [&](const auto& i) { return i.format == format; });
    if (it == content.end()) return std::nullopt;
    return it->bytes;
  }
  bool clear() override {
    log.push_back("clear");
    EXPECT_TRUE(isOpen_);
    content.clear();
    ++seq;
    return true;
  }
  bool put(std::uint32_t format, std::span<const std::uint8_t> bytes) override {
    log.push_back("put " + std::to_string(format));
    EXPECT_TRUE(isOpen_);
    content.push_back({format, {bytes.begin(), bytes.end()}});
    return true;
  }
  // Not logged, so the transcripts do not depend on how often the number is read.
  std::uint32_t sequence() override { return seq; }
  int sendCopyChord() override {
    log.push_back("copy");
    if (copies) {
      // Replaces the content without an open, as another program's copy would: the code under test
      // sees it only through the sequence number.
      content = *copies;
      ++seq;
    }
    // Four is the number of records in a copy chord. It is returned even when nothing gets copied,
    // because keys that arrive and a copy that follows are separate matters.
    return 4;
  }
  bool waitForChange(std::uint32_t since, std::chrono::milliseconds limit) override {
    log.push_back("wait " + std::to_string(limit.count()));
    // Answers at once and only logs the limit. The caller has to take `since` before sending the
    // chord; a number taken afterwards would equal the current one and look like no copy.
    return seq != since;
  }

 private:
  bool isOpen_ = false;
  int opens_ = 0;
};

const ClipboardItem userText{clipboardUnicodeText, unicodeTextToBytes(u"user's text")};
const ClipboardItem userPrivate{0xC123, {1, 2, 3, 0, 255}};  // a program's registered format
const ClipboardItem userBitmap{2, {}};                       // CF_BITMAP: a handle, not bytes

TEST(SelectionClipboard, SavesCopiesReadsAndPutsBackEveryFormatInOrder) {
  FakeClipboard clip;
  const ClipboardItem madeAnsi{1, {'u', 0}};  // made by the system from the Unicode text, and made again
  clip.content = {userText, userPrivate, madeAnsi};
  clip.copies = ClipboardContent{{clipboardUnicodeText, unicodeTextToBytes(u"ghbdtn\r\nvbh")}, {1, {'x', 0}}};

  // The text handed back is the copied one, though by then the clipboard holds the user's content
  // again.
  EXPECT_EQ(copySelectionViaClipboard(clip), u"ghbdtn\r\nvbh");
  EXPECT_EQ(clip.content, (ClipboardContent{userText, userPrivate}));
  // 49443 is 0xC123 in decimal. There is no "get 1", since the ANSI text is not worth saving, and
  // the clipboard is closed before the copy so that the other program can open it. The 500 is the
  // wait used when the caller gives no limit.
  EXPECT_THAT(clip.log, testing::ElementsAre("open", "formats", "get 13", "get 49443", "close",  // save
                                             "copy", "wait 500",                                 // copy
                                             "open", "get 13", "close",                          // read
                                             "open", "clear", "put 13", "put 49443", "close"));  // restore
}

// A copy that brings no usable text has still overwritten the user's content, so those rows expect
// a restore although the result is empty. When the first open fails nothing has been saved, and
// the copy must not be sent at all.
TEST(SelectionClipboard, LeavesTheClipboardAsItWasWhenNothingIsConverted) {
  const auto copiedText = ClipboardContent{{clipboardUnicodeText, unicodeTextToBytes(u"ntcn")}};
  const struct {
    const char* what;
    ClipboardContent before;
    std::optional<ClipboardContent> copies;
    bool busy;
    std::optional<std::u16string> result;
    bool copySent;
    bool written;     // the clipboard was emptied and filled again
    bool unanswered;  // a late copy may still come
  } cases[] = {
      {"no selection (or a slow program): Ctrl+C changes nothing", {userText, userPrivate}, std::nullopt, false,
       std::nullopt, true, false, true},
      {"the clipboard is held by another program", {userText}, copiedText, true, std::nullopt, false, false, false},
      {"a copy without text", {userText}, ClipboardContent{{8, {1, 2}}}, false, std::nullopt, true, true, false},
      {"an empty copied text", {userText}, ClipboardContent{{clipboardUnicodeText, {0, 0}}}, false, std::nullopt,
       true, true, false},
      {"an empty clipboard stays empty", {}, copiedText, false, u"ntcn", true, true, false},
  };
  for (const auto& c : cases) {
    FakeClipboard clip;
    clip.content = c.before;
    clip.copies = c.copies;
    clip.busy = c.busy;
    CopyAttempt attempt;
    EXPECT_EQ(copySelectionViaClipboard(clip, std::chrono::milliseconds(300), &attempt), c.result) << c.what;
    EXPECT_EQ(clip.content, c.before) << c.what;
    EXPECT_EQ(attempt.unanswered, c.unanswered) << c.what;
    // Without a copy sent, the save did not succeed and there is no saved content to compare.
    if (c.copySent) {
      EXPECT_EQ(attempt.saved, c.before) << c.what;
    }
    const auto logged = [&](const char* entry) { return std::ranges::count(clip.log, std::string(entry)) > 0; };
    EXPECT_EQ(logged("copy"), c.copySent) << c.what;
    EXPECT_EQ(logged("clear"), c.written) << c.what;
  }
}

// The copy is read; then another program holds the clipboard while the user's content goes back.
TEST(SelectionClipboard, ARestoreThatCannotOpenTheClipboardIsTriedAgain) {
  FakeClipboard clip;
  clip.content = {userText, userPrivate};
  clip.copies = ClipboardContent{{clipboardUnicodeText, unicodeTextToBytes(u"ntcn")}};
  // The third open fails, so a fourth must follow; without it the clipboard would still hold
  // «ntcn» at the end.
  clip.failingOpen = 3;  // saving, reading the copy, then the restore
  EXPECT_EQ(copySelectionViaClipboard(clip, std::chrono::milliseconds(300)), u"ntcn");
  EXPECT_EQ(clip.content, (ClipboardContent{userText, userPrivate}));
}

// What becomes of the user's saved clipboard after a conversion is done with it: each script feeds
// a fresh watch events in order; the action of each is checked, and the watch is over after the last.
TEST(SelectionClipboard, AWatchUndoesALateCopyAndKeepsAPasteThatMayStillCome) {
  using W = ClipboardWatch;
  using A = W::Action;
  enum class Event { byTarget, byTargetAfterInput, byOther, read, beforeDeadline, atDeadline, atDeadlineHung, end, endHung };
  // A fixed point in time: the deadlines are computed from it and passed back in, so the test
  // never sleeps.
  const auto start = W::Clock::time_point{} + std::chrono::hours(1);
  const struct {
    const char* what;
    W::Kind kind;
    std::vector<Event> events;
    std::vector<A> actions;
  } cases[] = {
      {"the target copies late: undone",
       W::Kind::lateCopy,
       {Event::beforeDeadline, Event::byTarget},
       {A::none, A::restore}},
      {"someone else copies first: theirs stays, a later copy by the target too",
       W::Kind::lateCopy,
       {Event::byOther, Event::byTarget},
       {A::leave, A::none}},
      {"the user copies in the target (a key or click came first): theirs stays",
       W::Kind::lateCopy,
       {Event::byTargetAfterInput},
       {A::leave}},
      {"no late copy: the user's content is still there",
       W::Kind::lateCopy,
       {Event::read, Event::atDeadline},
       {A::none, A::leave}},
      {"a new conversion ends the late-copy watch", W::Kind::lateCopy, {Event::endHung}, {A::leave}},
      {"the target reads the paste late: the user's content goes back",
       W::Kind::unreadPaste,
       {Event::beforeDeadline, Event::read, Event::byOther},
       {A::none, A::restore, A::none}},
      {"the offer is replaced: not ours to put back", W::Kind::unreadPaste, {Event::byTarget}, {A::leave}},
      {"the offer is replaced by another program", W::Kind::unreadPaste, {Event::byOther}, {A::leave}},
      {"no read, the target answers: no paste is coming",
       W::Kind::unreadPaste,
       {Event::atDeadline},
       {A::restore}},
      {"no read, the target hangs: its paste may still come",
       W::Kind::unreadPaste,
       {Event::atDeadlineHung, Event::read},
       {A::keepResult, A::none}},
      {"a new conversion ends the paste watch", W::Kind::unreadPaste, {Event::end}, {A::restore}},
      {"a new conversion while the target hangs", W::Kind::unreadPaste, {Event::endHung}, {A::keepResult}},
  };
  for (const auto& c : cases) {
    W watch(c.kind, start);
    std::vector<A> actions;
    // Each event adds exactly one action, so the two lists of a row line up by position; an event
    // after the end of a watch must add `none`.
    for (const Event event : c.events) {
      switch (event) {
        case Event::byTarget:
          actions.push_back(watch.changed(W::By::target, false));
          break;
        case Event::byTargetAfterInput:
          actions.push_back(watch.changed(W::By::target, true));
          break;
        case Event::byOther:
          actions.push_back(watch.changed(W::By::other, false));
          break;
        case Event::read:
          actions.push_back(watch.read());
          break;
        case Event::beforeDeadline:
          // The target counts as not answering here, which must make no difference until the
          // deadline is reached.
          actions.push_back(watch.tick(watch.deadline() - std::chrono::milliseconds(1), false));
          break;
        case Event::atDeadline:
          // The deadline itself already counts as run out, and this tick differs from the hung one
          // only in whether the target answers.
          actions.push_back(watch.tick(watch.deadline(), true));
          break;
        case Event::atDeadlineHung:
          actions.push_back(watch.tick(watch.deadline(), false));
          break;
        case Event::end:
          actions.push_back(watch.end(true));
          break;
        case Event::endHung:
          actions.push_back(watch.end(false));
          break;
      }
    }
    EXPECT_EQ(actions, c.actions) << c.what;
    EXPECT_TRUE(watch.over()) << c.what;
  }
  // A paste is given longer than a late copy before the watch decides.
  EXPECT_GT(W(W::Kind::unreadPaste, start).deadline(), W(W::Kind::lateCopy, start).deadline());
}

TEST(SelectionClipboard, FormatsThatAreNotBytesAreLeftToTheSystem) {
  // A bitmap is a GDI handle; the system makes it again from the DIB format that is saved with it.
  FakeClipboard clip;
  const ClipboardItem dib{8, {40, 0, 0, 0}};
  clip.content = {userBitmap, dib, userText};
  // One format that cannot be read is skipped, and the others are still saved and put back in
  // their order.
  clip.unreadable = {userBitmap.format};
  clip.copies = ClipboardContent{{clipboardUnicodeText, unicodeTextToBytes(u"z")}};
  EXPECT_EQ(copySelectionViaClipboard(clip), u"z");
  EXPECT_EQ(clip.content, (ClipboardContent{dib, userText}));
}

// The order of the list decides what was put and what was made from it: 8 is kept in {2, 8, 17}
// but dropped in {17, 8, 2}, where 17 comes first. In the same way 13 is dropped once 1 stands
// before it.
TEST(SelectionClipboard, FormatsTheSystemMakesFromAnotherAreNotSaved) {
  const struct {
    std::vector<std::uint32_t> listed;
    std::vector<std::uint32_t> saved;
  } cases[] = {
      {{13, 0xC123, 16, 1, 7}, {13, 0xC123}},  // Unicode text put: locale, ANSI and OEM text made from it
      {{1, 16, 13, 7}, {1}},                   // ANSI text put
      {{2, 8, 17}, {2, 8}},                    // a bitmap put: the DIB is saved, the bitmap read fails
      {{17, 8, 2}, {17, 2}},
      {{0xC200, 15}, {0xC200, 15}},
  };
  for (const auto& c : cases) EXPECT_EQ(formatsToSave(c.listed), c.saved);
}

TEST(SelectionClipboard, UnicodeTextBytesStopAtTheFirstNul) {
  EXPECT_EQ(unicodeTextFromBytes(unicodeTextToBytes(u"я\r\n\U0001F600")), u"я\r\n\U0001F600");
  // Units are read low byte first: 'a', 0 is one letter, the next two zero bytes end the text, and
  // the 'b' behind them is ignored.
  EXPECT_EQ(unicodeTextFromBytes(std::vector<std::uint8_t>{'a', 0, 0, 0, 'b', 0}), u"a");
  EXPECT_EQ(unicodeTextFromBytes(std::vector<std::uint8_t>{'a', 0, 'b'}), u"a");  // an odd byte is dropped
}

}  // namespace
}  // namespace zemvo
