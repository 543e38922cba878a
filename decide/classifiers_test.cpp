/*
 * Pins down the token classifiers with tables of literal tokens and the answers expected for them.
 * Yes/no classifiers over UTF-8 run through one shared helper; those that return text, a list or
 * an optional, or that take code points, have loops of their own. The tests share no state and can
 * run in any order. decide() in decide/decide.cpp picks its steps by these same classifiers, so
 * changing an expected value here also changes which tokens get converted.
 */
#include "decide/classifiers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace zemvo {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// One row of a table. The pointer becomes a string_view that stops at the first NUL, so a row
// can't test a token with a NUL inside.
struct Truth {
  const char* input;
  bool expected;
};

// The pointer's parameter type also selects the string_view overload of classifiers that decide()
// calls with code points, such as isTechnicalToken.
void expectAll(bool (*predicate)(std::string_view), std::initializer_list<Truth> cases) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all wrong rows; the
  // guillemets make an empty token or a trailing newline visible.
  for (const Truth& c : cases) EXPECT_EQ(predicate(c.input), c.expected) << "«" << c.input << "»";
}

TEST(IsLayoutLetter, LettersAndThePunctuationKeysThatCarryLetters) {
  // The punctuation here shares keys with Russian letters: the comma is б, the full stop ю, the
  // semicolon ж, the brackets х and ъ. Typographic apostrophes count as well.
  for (char32_t c : std::u32string_view(U"aZяЁé,.;'[]`’‘´′"))
    EXPECT_TRUE(isLayoutLetter(c)) << text::encodeUtf8(c);
  // The slash types a full stop on the Russian layout, so it carries no letter. Shifted keys such
  // as : and { are refused too; decide() reads those as capitals separately.
  for (char32_t c : std::u32string_view(U"/0 -\":?{}<>~!\uFFFD\U0001F642"))
    EXPECT_FALSE(isLayoutLetter(c)) << text::encodeUtf8(c);
}

TEST(LetterCore, TrimsWhatIsNeitherLayoutLetterNorNumber) {
  // Only the ends are trimmed, so «a!b» stays whole. The full stop is a layout letter, which is
  // why «2024г.» and «...» keep theirs, while «-/-» has nothing to keep and gives an empty core.
  // The "\xff" literal is split because the hex escape would otherwise swallow the following "ab".
  const std::pair<const char*, const char*> cases[] = {
      {"(ghbdtn)", "ghbdtn"},
      {"(привет!)", "привет"},
      {"—hi—", "hi"},
      {"5$", "5"},
      {"2024г.", "2024г."},
      {"...", "..."},
      {".,.", ".,."},
      {"  ", ""},
      {"-/-", ""},
      {"", ""},
      {"a!b", "a!b"},
      {"\xff"
       "ab\xff",
       "ab"},
  };
  for (auto [token, core] : cases) EXPECT_EQ(letterCore(token), core) << token;
}

// Order matters: first each run of three or more cut to two, then the same runs cut to one. All
// long runs shrink together, so «heeelllooo» gives «heelloo» and «helo», never a mix such as
// «hello».
TEST(DeElongated, OffersCappedThenCollapsedForms) {
  EXPECT_THAT(deElongated("приииивет"), ElementsAre("приивет", "привет"));
  EXPECT_THAT(deElongated("дааа"), ElementsAre("даа", "да"));
  EXPECT_THAT(deElongated("heeelllooo"), ElementsAre("heelloo", "helo"));
  EXPECT_THAT(deElongated("aaa"), ElementsAre("aa", "a"));
  // A double letter is ordinary spelling: without a run of three the list is empty and doesn't
  // hold the word itself.
  for (const char* none : {"aabb", "да", "", "a"}) EXPECT_THAT(deElongated(none), IsEmpty()) << none;
}

TEST(IsTechnicalToken, AddressesPathsAndIdentifiers) {
  // A true here makes decide() keep the token at step 1, before any dictionary is asked. Case is
  // ignored, in Cyrillic domains too, but a final full stop makes «site.ru.» an ordinary token.
  expectAll(isTechnicalToken,
            {{"https://x", true}, {"WWW.X", true},   {"a@b", true},     {"my_var", true}, {"a--b", true},
             {"/usr", true},      {"~/x", true},     {"./x", true},     {"a\\b", true},   {"site.ru", true},
             {"SITE.RU", true},   {"сайт.рф", true}, {"САЙТ.РФ", true}, {"v.2.ai", true}, {"x.comy", true},
             {"site.ru.", false}, {"../x", false},   {"a-b", false},    {"radio", false}, {"www", false},
             {"", false},         {"привет", false}, {"a.b", false}});
}

TEST(IsCamelCaseIdentifier, LatinWithAnUpperCaseLetterAfterALowerCaseStart) {
  // One lower-case letter followed by capitals alone is refused («hTML», «iOS»), since «gHBDTN», a
  // Russian word typed with Caps Lock on, has that shape and step 5 would keep it. Two lower-case
  // letters before the capital are enough: «abC».
  expectAll(isCamelCaseIdentifier, {{"getValue", true},
                                    {"iPhone", true},
                                    {"eBay", true},
                                    {"macOS", true},
                                    {"abC", true},
                                    {"hTML", false},
                                    {"iOS", false},
                                    {"aB", false},
                                    {"Abc", false},
                                    {"xY1", false},
                                    {"getЗначение", false},
                                    {"", false}});
}

TEST(IsEmoticon, EyesNoseAndOneMouth) {
  // Punctuation may follow the mouth («:D!!!»), but a second mouth or a letter may not. Case
  // counts for some pairs: «8D» passes and «8d» doesn't.
  expectAll(isEmoticon,
            {{":)", true},  {":-)", true},  {":-(", true},   {":^)", true},   {":')", true}, {";D", true},
             {"8)", true},  {"8D", true},   {"=P", true},    {":p", true},    {":ж", true},  {":3", true},
             {"xD", true},  {"XD", true},   {"xd", true},    {":D!!!", true}, {":),", true}, {";p", false},
             {"8d", false}, {"xP", false},  {":)))", false}, {"::", false},   {":-", false}, {")", false},
             {"", false},   {"...", false}, {":-)x", false}});
}

TEST(IsNumericToken, NumbersWithSeparators) {
  // At least one numeric character is needed, so «-» fails while «1-» and «½» pass. decide() asks
  // this of the previous word, to keep short capitals after a number as a unit.
  expectAll(isNumericToken, {{"5", true},
                             {"1,5", true},
                             {"12.03.2024", true},
                             {"10–20", true},
                             {"1/2", true},
                             {"1-", true},
                             {"½", true},
                             {"²", true},
                             {"-", false},
                             {"--", false},
                             {"5%", false},
                             {"a1", false},
                             {"", false}});
}

TEST(IsImpossibleRussianSpelling, SequencesNoRussianWordHas) {
  // A token made of one repeated letter («ЫЫЫЫ», «ъъ») is let through, though «ыыа» isn't.
  // Abbreviations without vowels must stay false: at step 23 decide() keeps Russian capitals only
  // when their spelling is possible.
  expectAll(isImpossibleRussianSpelling, {{"ЬЕ", true},
                                          {"ье", true},
                                          {"ыба", true},
                                          {"сойй", true},
                                          {"щщи", true},
                                          {"аь", true},
                                          {"оы", true},
                                          {"ыыа", true},
                                          {"жыр", true},
                                          {"ЩЮКА", true},
                                          {"чяй", true},
                                          {"зайь", true},
                                          {"хЕНЗъъ", true},
                                          {"обън", true},
                                          {"подъезд", false},
                                          {"жизнь", false},
                                          {"щука", false},
                                          {"ЫЫЫЫ", false},
                                          {"ьь", false},
                                          {"ыы", false},
                                          {"СНИЛС", false},
                                          {"ЖКХ", false},
                                          {"ВЫ", false},
                                          {"ъъ", false},
                                          {"ь", false},
                                          {"", false}});
}

TEST(HyphenLinguisticCore, FindsOneHyphenatedWord) {
  const std::pair<const char*, const char*> found[] = {
      {"из-за", "из-за"},     {"(e-mail)", "e-mail"}, {"e-mail!", "e-mail"},
      {"«кто-то»", "кто-то"}, {"a-b-c", "a-b-c"},
  };
  // An empty optional compares unequal to any text, so a missing core shows up as a failed row.
  for (auto [token, core] : found) EXPECT_EQ(hyphenLinguisticCore(token), core) << token;
  // A hyphen at either edge, a doubled one or a digit part gives no core. decideHyphenated then
  // tries the token as a number joined to a word, which needs the digits first: «1-a», not «a-1».
  for (const char* token :
       {"-abc", "abc-", "-a-b", "a-b-", "a--b", "abc", "a-1", "1-a", "-(a-b)", "", "---"}) {
    EXPECT_EQ(hyphenLinguisticCore(token), std::nullopt) << token;
  }
}

TEST(HasValidSourceBeforeTrailingPunctuation, KnownWordFollowedByPunctuationKeys) {
  // The punctuation is required, so plain «hello» is false; decide() looks up the whole word
  // separately. What precedes it may be a word of either language, a term such as «json» or a
  // drawn-out «приииивет», but not a single letter.
  expectAll(hasValidSourceBeforeTrailingPunctuation, {{"hello,", true},
                                                      {"привет,", true},
                                                      {"json,", true},
                                                      {"js.", true},
                                                      {"html;", true},
                                                      {"Hello!?", true},
                                                      {"приииивет,", true},
                                                      {"hello", false},
                                                      {"h,", false},
                                                      {"ghb,", false},
                                                      {"руддщ,", false},
                                                      {"...", false},
                                                      {"", false}});
}

TEST(EndsSentence, LastCharacterBeforeClosingQuotesAndBrackets) {
  // Closing quotes and brackets are skipped, however many, and the character before them decides:
  // «end.]}'» ends a sentence, «.»-» doesn't. A line break ends one even after a comma.
  expectAll(endsSentence,
            {{"end.", true},     {"end!", true},   {"end?", true},     {"end…", true},      {"...", true},
             {"«end.»", true},   {"(end?)", true}, {"\"end.\"", true}, {"end.’”", true},    {"end.]}'", true},
             {"end", false},     {"end,", false},  {"end;", false},    {"end:", false},     {"3.5", false},
             {"т.е", false},     {"end.)x", false}, {".»-", false},    {"»", false},        {"", false},
             {"end\n", true},    {"end,\n", true}});
}

TEST(IsDottedAbbreviation, RunsOfOneOrTwoLettersJoinedByFullStops) {
  // The final full stop is optional («e.g»), and further marks may trail («e.g.,»). Literals are
  // UTF-32 because this classifier is given code points.
  for (const char32_t* s : {U"u.s.", U"a.m", U"i.e.", U"ph.d.", U"U.S.A.", U"a.b..", U"e.g", U"e.g.,", U"i.e.;"})
    EXPECT_TRUE(isDottedAbbreviation(s)) << text::encodeUtf8(s);
  // Two runs are the minimum, so «us.» fails. A comma is accepted only at the end, and Cyrillic
  // letters or digits rule the token out.
  for (const char32_t* s : {U"", U".", U"...", U"us.", U"u", U"abc.d", U".u.s", U"u..s", U"e,g", U"e.g,x", U".,;", U"г.ы",
                            U"1.2", U"u.s.5", U"www.x"})
    EXPECT_FALSE(isDottedAbbreviation(s)) << text::encodeUtf8(s);
}

}  // namespace
}  // namespace zemvo
