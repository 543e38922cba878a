/*
 * Checks the vocabularies as data. Two tests walk the table kLists, which pairs each accessor with
 * its expected size, and look at every member's case and characters. The others look up chosen
 * words to pin down exact matching, the overlaps between lists and the vowel test.
 */
#include "words/word_lists.h"

#include <gtest/gtest.h>

#include "text/text.h"

namespace zemvo {
namespace {

struct ListCase {
  const char* name;
  const WordSet& (*list)();
  std::size_t members;
};

// Adding or removing a word means changing its count here, and a new list needs a row, or the two
// table tests pass it by.
const ListCase kLists[] = {
    {"techTerms", techTerms, 75},
    {"englishTwoLetterWords", englishTwoLetterWords, 30},
    {"russianSingleLetterWords", russianSingleLetterWords, 8},
    {"ambiguousLatinWords", ambiguousLatinWords, 22},
    {"englishChatWords", englishChatWords, 58},
    {"latinKeepAbbreviations", latinKeepAbbreviations, 52},
    {"latinTargetAbbreviations", latinTargetAbbreviations, 20},
    {"englishDottedAbbreviations", englishDottedAbbreviations, 7},
    {"russianKeepAbbreviations", russianKeepAbbreviations, 19},
    {"englishHyphenWords", englishHyphenWords, 24},
    {"russianHyphenWords", russianHyphenWords, 2},
    {"russianLabelWords", russianLabelWords, 21},
    {"englishLabelWords", englishLabelWords, 65},
    {"englishShortWords", englishShortWords, 65},
    {"russianAbbreviations", russianAbbreviations, 50},
    {"russianBrandWords", russianBrandWords, 47},
    {"russianInterjections", russianInterjections, 60},
    {"russianExtraWords", russianExtraWords, 1},
    {"russianTechSlang", russianTechSlang, 143},
    {"russianNetSlang", russianNetSlang, 94},
    {"englishNetSlang", englishNetSlang, 51},
};

TEST(WordLists, HaveTheirMemberCountsAndOnlyLowerCaseMembers) {
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.name);
    // toSet drops repeated words, so a duplicate shows up here as a size below the expected count.
    EXPECT_EQ(c.list().size(), c.members);
    for (const std::string& w : c.list()) {
      EXPECT_EQ(text::toLower(w), w);
      EXPECT_FALSE(w.empty());
      EXPECT_EQ(w.find(' '), std::string::npos) << w;
    }
  }
}

TEST(WordLists, MembersUseOnlyOneScriptWithStraightApostrophesAndHyphens) {
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.name);
    for (const std::string& w : c.list()) {
      bool latin = false, cyrillic = false;
      for (char32_t ch : text::decodeUtf8(w)) {
        latin = latin || text::isASCIILetter(ch);
        cyrillic = cyrillic || text::isCyrillic(ch);
        // Compares text, not pointers, thanks to the string_view. The exception depends on the
        // name in the table: a different spelling there would make "e.g" fail.
        const bool dotted = std::string_view(c.name) == "englishDottedAbbreviations" && ch == U'.';
        EXPECT_TRUE(text::isLetter(ch) || text::isASCIIDigit(ch) || ch == U'\'' || ch == U'-' || dotted) << w;
      }
      // On two bools this is exclusive or: a word mixing scripts fails, and so does one without
      // letters. Digits set neither flag, so "k8s" counts as Latin.
      EXPECT_NE(latin, cyrillic) << w;
    }
  }
}

TEST(WordLists, MembershipIsExact) {
  EXPECT_TRUE(techTerms().contains("json"));
  EXPECT_FALSE(techTerms().contains("Json"));
  EXPECT_FALSE(techTerms().contains("json "));
  EXPECT_TRUE(englishChatWords().contains(std::string_view("don't")));
  // The typographic apostrophe U+2019 is a different character from the stored one.
  EXPECT_FALSE(englishChatWords().contains("don’t"));
  EXPECT_TRUE(russianInterjections().contains("эге-гей"));
  EXPECT_TRUE(russianTechSlang().contains("прокси-сервер"));
  EXPECT_TRUE(englishShortWords().contains("us"));
}

// These words belong in both lists on purpose, so tidying one away as a duplicate fails here.
TEST(WordLists, SharedMembersAnswerInEachList) {
  const struct {
    const WordSet& (*a)();
    const WordSet& (*b)();
    std::vector<const char*> words;
  } overlaps[] = {
      {techTerms, englishTwoLetterWords, {"ai", "ui", "ux"}},
      {englishChatWords, englishNetSlang, {"idk", "lmao", "ngl", "smh", "tldr", "irl"}},
      {ambiguousLatinWords, englishShortWords, {"ns", "pf", "bp", "nj", "kb", "yb", "nt", "nf", "ult", "lt"}},
      {russianKeepAbbreviations, russianInterjections, {"ок"}},
      {russianTechSlang, russianNetSlang, {"краш", "пуш"}},
  };
  for (const auto& o : overlaps) {
    for (const char* w : o.words) {
      EXPECT_TRUE(o.a().contains(w)) << w;
      EXPECT_TRUE(o.b().contains(w)) << w;
    }
  }
  // Checks one direction only: the keep list may hold more.
  for (const std::string& w : latinTargetAbbreviations())
    EXPECT_TRUE(latinKeepAbbreviations().contains(w)) << w;
}

TEST(WordLists, RussianVowels) {
  // Counts code points, not bytes; in UTF-8 the same ten letters take 20.
  EXPECT_EQ(russianVowels.size(), 10u);
  for (char32_t c : std::u32string_view(U"аеёиоуыэюя")) EXPECT_TRUE(isRussianVowel(c));
  // Besides consonants and signs, this covers a capital А, a space and the Latin a that looks like
  // the Cyrillic vowel.
  for (char32_t c : std::u32string_view(U"бйъьА a")) EXPECT_FALSE(isRussianVowel(c));
}

}  // namespace
}  // namespace zemvo
