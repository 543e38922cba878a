#include "fix/fix_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zemvo {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Calls = std::vector<std::pair<std::string, std::string>>;

// A judge with fixed answers that records every (word, previous word) it is asked about, so a case reads
// as a transcript of what the fixer handed to the decision.
struct RecordingJudge {
  std::map<std::string, SwapResult, std::less<>> answers;
  Calls calls;

  WordJudge judge() {
    return [this](std::string_view word, std::string_view previous) {
      calls.emplace_back(std::string(word), std::string(previous));
      const auto it = answers.find(word);
      return SwapDecision{it == answers.end() ? swapKeep : it->second, "t"};
    };
  }
};

struct StructureCase {
  std::string name;
  std::string input;
  std::string output;
  Calls calls;
};

TEST(FixText, KeepsTheLineStructureAndPassesThePreviousWordInItsCurrentForm) {
  const std::vector<StructureCase> cases = {
      {"both directions, previous word converted",
       "ghbdtn руддщ",
       "привет hello",
       {{"ghbdtn", ""}, {"руддщ", "привет"}}},
      {"a kept word is the previous word as typed",
       "hello ghbdtn",
       "hello привет",
       {{"hello", ""}, {"ghbdtn", "hello"}}},
      {"LF, CR LF and a lone CR end words and carry the previous word across lines, with a line feed",
       "ghbdtn\nруддщ\r\nvbh\r\rok\r\n",
       "привет\nhello\r\nмир\r\rok\r\n",
       {{"ghbdtn", ""}, {"руддщ", "привет\n"}, {"vbh", "hello\n"}, {"ok", "мир\n"}}},
      {"runs of separators are empty words that keep the previous word",
       "  a \t\t b\n\n\r\n c  ",
       "  a \t\t b\n\n\r\n c  ",
       {{"a", ""}, {"b", "a"}, {"c", "b\n"}}},
      {"tabs separate words", "ghbdtn\tруддщ\t", "привет\thello\t", {{"ghbdtn", ""}, {"руддщ", "привет"}}},
      {"the end of the text ends the last word", "ok ghbdtn", "ok привет", {{"ok", ""}, {"ghbdtn", "ok"}}},
      {"empty text", "", "", {}},
      {"separators only", " \t\r\n\n", " \t\r\n\n", {}},
      {"a byte order mark is not part of the first word",
       "\xEF\xBB\xBFghbdtn\n",
       "\xEF\xBB\xBFпривет\n",
       {{"ghbdtn", ""}}},
      {"punctuation stays with its word; trailing punctuation is a tail",
       "ghbdtn, руддщ.",
       "привет, hello.",
       {{"ghbdtn,", ""}, {"руддщ.", "привет,"}}},
      {"a whole conversion the Russian dictionary knows replaces the punctuation keys",
       "k.,k.",
       "люблю",
       {{"k.,k.", ""}}},
  };
  for (const StructureCase& c : cases) {
    RecordingJudge judge{{{"ghbdtn", swapToRussian},
                          {"ghbdtn,", swapToRussian},
                          {"руддщ", swapToEnglish},
                          {"руддщ.", swapToEnglish},
                          {"vbh", swapToRussian},
                          {"k.,k.", swapToRussian}},
                         {}};
    EXPECT_EQ(fixText(c.input, judge.judge()), c.output) << c.name;
    EXPECT_EQ(judge.calls, c.calls) << c.name;
  }
}

TEST(TextFixer, PiecesComeOutAsTheWholeTextWithThePreviousWordCarriedOver) {
  const std::string whole = "\xEF\xBB\xBFghbdtn\r\n\r\nруддщ ok\n\xEF\xBB\xBFvbh";
  RecordingJudge wholeJudge{{{"ghbdtn", swapToRussian}, {"руддщ", swapToEnglish}, {"vbh", swapToRussian}},
                            {}};
  RecordingJudge pieceJudge = wholeJudge;
  const std::string expected = fixText(whole, wholeJudge.judge());
  EXPECT_EQ(expected, "\xEF\xBB\xBFпривет\r\n\r\nhello ok\n\xEF\xBB\xBFvbh");
  TextFixer fixer(pieceJudge.judge());
  std::string out;
  // cut after every line feed, as zemvo-fix reads; a mark after the first line is part of a word
  for (const std::string_view piece :
       {"\xEF\xBB\xBFghbdtn\r\n", "", "\r\n", "руддщ ok\n", "\xEF\xBB\xBFvbh"}) {
    fixer.fix(piece, out);
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(pieceJudge.calls, wholeJudge.calls);
  EXPECT_THAT(pieceJudge.calls, ElementsAre(Pair("ghbdtn", ""), Pair("руддщ", "привет\n"),
                                            Pair("ok", "hello"), Pair("\xEF\xBB\xBFvbh", "ok\n")));
}

TEST(FixText, ReportsEveryWordWithItsDecisionAndReplacement) {
  RecordingJudge judge{{{"ghbdtn", swapToRussian}}, {}};
  std::vector<FixedWord> words;
  EXPECT_EQ(fixText("ghbdtn  ok\n", judge.judge(), &words), "привет  ok\n");
  EXPECT_THAT(words, ElementsAre(FixedWord{"ghbdtn", swapToRussian, "t", "привет"},
                                 FixedWord{"ok", swapKeep, "t", "ok"}));
  EXPECT_EQ(explainLine(words[0]), "ghbdtn\t1\tt\tпривет\n");
}

// A converted word takes the word before it along when that word was kept on the same line and the
// judge of the word before agrees; what lies between stays, and the earlier entry shows the conversion.
// The same judge decides whether a kept word after a converted one goes with the run.
TEST(FixText, TakesTheKeptWordBeforeAlongOnTheSameLine) {
  struct Case {
    std::string name;
    std::string input;
    std::string output;
    Calls beforeCalls;
  };
  const std::vector<Case> cases = {
      {"the word before goes along, separators kept", "nj \t tcnm\n", "то \t есть\n", {{"nj", "tcnm"}}},
      {"the judge says no", "ok tcnm", "ok есть", {{"ok", "tcnm"}}},
      {"a line break between ends the run", "nj\ntcnm", "nj\nесть", {}},
      {"a converted word before is not asked about", "tcnm tcnm", "есть есть", {}},
      {"only the word just before", "nj nj tcnm", "nj то есть", {{"nj", "tcnm"}}},
      {"towards English", "ыщ руддщ", "so hello", {{"ыщ", "руддщ"}}},
      {"inside a run a kept word goes with the converted word before",
       "tcnm nj",
       "есть то",
       {{"nj", "tcnm"}}},
      {"the run ends at a kept word", "tcnm ok nj", "есть ok nj", {{"ok", "tcnm"}}},
      {"and at a line break", "tcnm\nnj", "есть\nnj", {}},
  };
  for (const Case& c : cases) {
    RecordingJudge judge{{{"tcnm", swapToRussian}, {"руддщ", swapToEnglish}}, {}};
    Calls beforeCalls;
    const BeforeJudge before = [&](std::string_view previous, std::string_view word, SwapResult direction,
                                   bool) {
      beforeCalls.emplace_back(std::string(previous), std::string(word));
      return previous != "ok" && direction != swapKeep;
    };
    EXPECT_EQ(fixText(c.input, judge.judge(), nullptr, before), c.output) << c.name;
    EXPECT_EQ(beforeCalls, c.beforeCalls) << c.name;
  }

  RecordingJudge judge{{{"tcnm", swapToRussian}}, {}};
  std::vector<FixedWord> words;
  const BeforeJudge yes = [](std::string_view, std::string_view, SwapResult, bool) { return true; };
  EXPECT_EQ(fixText("nj tcnm", judge.judge(), &words, yes), "то есть");
  EXPECT_THAT(words, ElementsAre(FixedWord{"nj", swapToRussian, "before", "то"},
                                 FixedWord{"tcnm", swapToRussian, "t", "есть"}));
  // The second word asks the judge with the first as it stood then, as typed.
  EXPECT_THAT(judge.calls, ElementsAre(Pair("nj", ""), Pair("tcnm", "nj")));
  // In pieces a word before is taken along only within a piece: lines come out as the whole text.
  RecordingJudge pieceJudge{{{"tcnm", swapToRussian}}, {}};
  TextFixer fixer(pieceJudge.judge(), yes);
  std::string out;
  for (const std::string_view piece : {"nj tcnm\n", "nj ", "tcnm"}) fixer.fix(piece, out);
  EXPECT_EQ(out, "то есть\nnj есть");
}

// The real decision and language model: what the tool does with text.
TEST(FixText, CorrectsTextWithTheRealDecision) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ghbdtn руддщ\n", "привет hello\n"},
      {"hello привет\n", "hello привет\n"},
      // «ш» after «hello» (the converted «руддщ») is «i»; after a Russian word it stays.
      {"руддщ ш\nпривет ш\n", "hello i\nпривет ш\n"},
      // A capitalised word inside a sentence stays; at the start of the text or of a sentence (after
      // the converted «Привет.», «Hello.») it converts.
      {"and Ghbdtn\n", "and Ghbdtn\n"},
      {"Ghbdtn\n", "Привет\n"},
      {"Ghbdtn/ Rfr ltkf\n", "Привет. Как дела\n"},
      {"Руддщю Еру ьууештп\n", "Hello. The meeting\n"},
      {"at 10 a.m. in the U.S.\n", "at 10 a.m. in the U.S.\n"},
      // «f» after the converted «привет» is the Russian «а»; after «vitamin» a label letter.
      {"ghbdtn f\r\nvitamin f\r\n", "привет а\r\nvitamin f\r\n"},
      {"k.,k. nt,z\n", "люблю тебя\n"},
      {"3.5 https://example.com/ :) vk tg\n", "3.5 https://example.com/ :) vk tg\n"},
      // A short word kept after a Latin word goes with the next converted word; an option, an English
      // word before a one-letter conversion and a word on another line stay.
      {"read(2) bp afqkf\n", "read(2) из файла\n"},
      {"write nj tcnm\n", "write то есть\n"},
      {"ls -d ghbdtn\n", "ls -d привет\n"},
      {"write nj\ntcnm\n", "write nj\nесть\n"},
      // A word on both layouts goes with a run of converted words, and stays among its own language.
      {"сфыу руку\nltkf here\n", "case here\nдела руку\n"},
      {"возьми руку\nя here\n", "возьми руку\nя here\n"},
      // A letter alone or short capitals after an English word are a name where no Russian stands on the
      // line; a Russian run they start takes them along.
      {"add a and b\nпривет and b\n", "add a and b\nпривет and и\n"},
      {"built with GTK\n", "built with GTK\n"},
      {"yes b z nj;t\n", "yes и я тоже\n"},
      {"Dc` jr? yt gtht;bdfq\n", "Всё ок, не переживай\n"},
      {"[vv? gjyznyj\nf[f? rhenj\n", "хмм, понятно\nаха, круто\n"},  // chat words
      // A capital letter alone goes with the word after it where it opens the text, not after a word.
      {"F ns ult\n", "А ты где\n"},
      {"point B ghbdtn\n", "point B привет\n"},
      {"write c ldevz\n", "write с двумя\n"},
      // List markers, labels and English words after an opening bracket or quote stay.
      {"see (b) and c) or R: [the `it's`\n", "see (b) and c) or R: [the `it's`\n"},
      // Brackets are the same keys on both layouts; the keys after a closing one are punctuation.
      {"ыуу иудщц)ю ашду(ы)б\nnf,kbwe(s) b n/l/)\n", "see below). file(s),\nтаблицу(ы) и т.д.)\n"},
      {"шы куфв-щтдню ыуу х-тъ ШВЖ\n", "is read-only. see [-n] ID:\n"},
  };
  const WordJudge judge = swapJudge(defaultUserExceptions(), false);
  const BeforeJudge before = wordBeforeJudge(defaultUserExceptions());
  for (const auto& [input, output] : cases)
    EXPECT_EQ(fixText(input, judge, nullptr, before), output) << input;
}

TEST(FixText, OneDirectionKeepsTheOtherDirectionsConversions) {
  std::vector<FixedWord> words;
  const std::string input = "ghbdtn руддщ";
  EXPECT_EQ(fixText(input, oneDirection(swapJudge(defaultUserExceptions(), true), swapToRussian), &words),
            "привет руддщ");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[1].result, swapKeep);
  EXPECT_THAT(words[1].step, ::testing::EndsWith(" (other direction)"));
  EXPECT_EQ(fixText(input, oneDirection(swapJudge(defaultUserExceptions(), false), swapToEnglish)),
            "ghbdtn hello");
}

TEST(FixText, ExplainingJudgeNamesTheStep) {
  std::vector<FixedWord> words;
  (void)fixText("ghbdtn hello", swapJudge(defaultUserExceptions(), true), &words);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].result, swapToRussian);
  EXPECT_FALSE(words[0].step.empty());
  EXPECT_EQ(words[1].result, swapKeep);
  EXPECT_FALSE(words[1].step.empty());
}

TEST(FixText, DefaultUserExceptionsAreTheNewSettingsFileOnes) {
  EXPECT_EQ(defaultUserExceptions(), (WordSet{"вк", "тг", "vk", "tg"}));
}

TEST(FirstInvalidUtf8, NamesTheOffsetOfTheFirstIllFormedByte) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"", std::nullopt},
      {"привет, hello \xF0\x9F\x99\x82", std::nullopt},
      {"ab\xC3(", 2},
      {"\xC0\xAF", 0},          // overlong «/»
      {"x\xED\xA0\x80", 1},     // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"abc\xE2\x82", 3},       // cut short at the end
      {"\x80", 0},              // a lone continuation byte
      {"ok\xFF", 2},
  };
  for (const auto& [bytes, offset] : cases) EXPECT_EQ(firstInvalidUtf8(bytes), offset) << bytes;
}

}  // namespace
}  // namespace zemvo
