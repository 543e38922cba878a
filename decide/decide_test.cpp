#include "decide/decide.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

// Cases run against the real embedded dictionaries and trigram tables, with the default user exceptions
// unless a case names its own. The expected step pins the rule that decides, so a rule moved in the
// cascade shows up even when the answer happens to stay the same.

namespace zemvo {
namespace {

const WordSet& defaultExceptions() {
  static const WordSet set = toSet({"вк", "тг", "vk", "tg"});
  return set;
}

struct SwapCase {
  std::string token;
  std::string previous;
  bool afterNavigation;
  SwapResult result;
  std::string step;
  const WordSet* exceptions = &defaultExceptions();
};

void PrintTo(const SwapCase& c, std::ostream* os) {
  const std::string_view token = c.token;
  *os << "«" << token.substr(0, 40) << (token.size() > 40 ? "…" : "") << "» after «" << c.previous << "»"
      << (c.afterNavigation ? " after navigation" : "");
}

class DecideSwapTest : public testing::TestWithParam<SwapCase> {};

TEST_P(DecideSwapTest, DecidesAtTheExpectedStep) {
  const SwapCase& c = GetParam();
  const SwapDecision d = explainSwap(c.token, *c.exceptions, c.previous, c.afterNavigation);
  EXPECT_EQ(d.result, c.result) << "decided at " << d.step;
  EXPECT_EQ(d.step, c.step);
  EXPECT_EQ(decideSwap(c.token, *c.exceptions, c.previous, c.afterNavigation), d.result);
}

INSTANTIATE_TEST_SUITE_P(Basics, DecideSwapTest,
                         testing::Values(SwapCase{"ghbdtn", "", false, swapToRussian, "21.1"},  // привет
                                         SwapCase{"руддщ", "", false, swapToEnglish, "21.3"},   // hello
                                         SwapCase{"hello", "", false, swapKeep, "18"},
                                         SwapCase{"привет", "", false, swapKeep, "18"},
                                         SwapCase{"", "", false, swapKeep, "7"}));

INSTANTIATE_TEST_SUITE_P(Capitalised, DecideSwapTest,
                         testing::Values(SwapCase{"Ghbdtn", "", false, swapToRussian, "21.1"},
                                         SwapCase{"Ghbdtn", "and", false, swapKeep, "19"},
                                         SwapCase{"GHBDTN", "and", false, swapToRussian, "21.1"},
                                         SwapCase{"ПРИВЕТ", "", false, swapKeep, "18"},
                                         SwapCase{"СНИЛС", "", false, swapKeep, "23"},
                                         SwapCase{"ЗДФТ", "", false, swapToEnglish, "21.3"},  // plan
                                         // letters no Russian word has get past step 23: «morest»
                                         SwapCase{"ЬЩКУЫЕ", "", false, swapToEnglish, "24"},
                                         SwapCase{"ЦФШЫ", "", false, swapToEnglish, "24"},      // WAIS: шы
                                         SwapCase{"УТЩЫЗС", "", false, swapToEnglish, "24"}));  // ENOSPC: щы

// A Russian capital on a shifted punctuation key starts the word: its letters alone may be a short English
// word («nb», «sk»), and after running text of either language the word is still converted. A tag or a
// quoted word (the closing partner after it), a one-letter body and a form no Russian word stay.
INSTANTIATE_TEST_SUITE_P(CapitalOnPunctuationKey, DecideSwapTest,
                         testing::Values(SwapCase{"\"nb", "max", false, swapToRussian, "10.1"},  // Эти
                                         SwapCase{"<sk", "EADDRNOTAVAIL", false, swapToRussian,
                                                  "10.1"},                                        // Был
                                         SwapCase{"\"nj", "TCP", false, swapToRussian, "10.1"},   // Это
                                         SwapCase{"<eltn", "вот", false, swapToRussian, "10.1"},  // Будет
                                         SwapCase{"(:bpym", "и", false, swapToRussian, "10.1"},  // (Жизнь
                                         SwapCase{"\"nb\"", "the", false, swapKeep, "18"},     // "nb" quoted
                                         SwapCase{"<sk>", "", false, swapKeep, "18"},          // a tag
                                         SwapCase{"{jhjij}", "", false, swapToRussian, "24"},  // {орошо}
                                         // between letters in capitals: «ТАКЖЕ», «ОШИБКА:»
                                         SwapCase{"NFR:T", "", false, swapToRussian, "21.1"},
                                         SwapCase{"JIB<RF^", "в", false, swapToRussian, "21.1"},
                                         SwapCase{"KEY:VALUE", "", false, swapKeep, "26"},
                                         SwapCase{"A<B", "", false, swapKeep, "7"},
                                         SwapCase{"\"a", "consider", false, swapKeep, "20.4"},
                                         SwapCase{"\"it", "is", false, swapKeep, "18"},
                                         SwapCase{"x<sk", "", false, swapKeep, "7"}));

// List markers and labels, and English words after an opening bracket or quote typed on a Russian letter
// key, are not converted into a Russian word that was not typed; a Russian word typed that way still is.
INSTANTIATE_TEST_SUITE_P(MarkersAndBrackets, DecideSwapTest,
                         testing::Values(SwapCase{"(b)", "", false, swapKeep, "20.2"},
                                         SwapCase{"(c)", "see", false, swapKeep, "20.2"},
                                         SwapCase{"b)", "", false, swapKeep, "20.2"},
                                         SwapCase{"R:", "", false, swapKeep, "20.2"},
                                         SwapCase{"[c]", "", false, swapKeep, "22"},
                                         SwapCase{"[the", "foo", false, swapKeep, "12.1"},
                                         SwapCase{"`it's`", "", false, swapKeep, "12.1"},
                                         SwapCase{"'nb", "", false, swapToRussian, "21.1"},     // эти
                                         SwapCase{"[jhjij", "", false, swapToRussian, "21.1"},  // хорошо
                                         SwapCase{"(d", "", false, swapToRussian, "20.2"}));    // (в

// Capitalised English one- and two-letter words typed on the Russian layout at a sentence's start, also
// after a Russian sentence; a Russian word as typed («Мы», «Шт») only after no Russian text.
INSTANTIATE_TEST_SUITE_P(ShortSentenceStarts, DecideSwapTest,
                         testing::Values(SwapCase{"Ш", "дела.", false, swapToEnglish, "18.2"},
                                         SwapCase{"Ше", "дела.", false, swapToEnglish, "18.2"},
                                         SwapCase{"Ша", "дела\n", false, swapToEnglish, "18.2"},
                                         SwapCase{"Шт", "end.", false, swapToEnglish, "18.2"},
                                         SwapCase{"Шт", "дела.", false, swapKeep, "18"},
                                         SwapCase{"Мы", "дела.", false, swapKeep, "18"},
                                         SwapCase{"Ше", "дела", false, swapKeep, "19"},
                                         SwapCase{"ШТ", "дела.", false, swapKeep, "18"}));

// A capitalised word after another word is kept as a name, unless that word (in its current form) ends a
// sentence or has no letters: then it is a sentence's first word and judged like one at the start of the
// text.
INSTANTIATE_TEST_SUITE_P(
    SentenceStarts, DecideSwapTest,
    testing::Values(SwapCase{"Rfr", "Привет.", false, swapToRussian, "21.1"},  // Как
                    SwapCase{"Еру", "end.", false, swapToEnglish, "21.3"},     // The
                    SwapCase{"Ша", "done!", false, swapToEnglish, "18.2"},     // If
                    SwapCase{"Фтв", "why?", false, swapToEnglish, "21.3"},     // And
                    SwapCase{"Rfr", "дела…", false, swapToRussian, "21.1"},
                    // closing quotes and brackets after the full stop
                    SwapCase{"Rfr", "«Привет.»", false, swapToRussian, "21.1"},
                    SwapCase{"Еру", "(end.)", false, swapToEnglish, "21.3"},
                    SwapCase{"Еру", "\"end!\"", false, swapToEnglish, "21.3"},
                    SwapCase{"Еру", "it’s.’", false, swapToEnglish, "21.3"},
                    // after a word without letters: a sentence's first word
                    SwapCase{"Еру", "•", false, swapToEnglish, "21.3"},
                    SwapCase{"Rfr", "3.5", false, swapToRussian, "21.1"},  // a numbered heading
                    // inside a sentence: names stay, unless the previous word is in the other language
                    // and the conversion is a word of four letters or more
                    SwapCase{"Vjcrdf", "d", false, swapKeep, "19"},  // Москва after «в» left as typed
                    SwapCase{"Vjcrdf", "в", false, swapToRussian, "19.1"},
                    SwapCase{"Ьщтвфн", "on", false, swapToEnglish, "19.1"},  // Monday
                    // so is a slip kept before it: no word as typed, a word of the other language converted
                    SwapCase{"Ыукмшсуы", "Ыуыышщт", false, swapToEnglish, "19.1"},  // Services after Session
                    SwapCase{"Vjcrdf", "ghbdtn", false, swapToRussian, "19.1"},
                    SwapCase{"Ыукмшсуы", "Привет", false, swapKeep, "19"},
                    // longer ones go on to the plausibility steps; names pass them as typed
                    SwapCase{"Ytljgecnbvsq", "в", false, swapToRussian, "24"},  // Недопустимый
                    SwapCase{"Ytljgecnbvsq", "the", false, swapKeep, "19"},
                    SwapCase{"Wireshark", "в", false, swapKeep, "24.1"},
                    SwapCase{"DECnet", "маршрутизации", false, swapKeep, "19"},
                    SwapCase{"Xft", "через", false, swapKeep, "19"},  // an X library, not «Чае»
                    SwapCase{"Еру", "end", false, swapKeep, "19"},
                    SwapCase{"Rfr", "Привет,", false, swapKeep, "19"},
                    SwapCase{"Rfr", "(т.е", false, swapKeep, "19"},
                    SwapCase{"Rfr", ".)x", false, swapKeep, "19"},
                    // the previous word as it stands: «Ghbdtn/» left unconverted ends in a slash
                    SwapCase{"Rfr", "Ghbdtn/", false, swapKeep, "19"}));

INSTANTIATE_TEST_SUITE_P(
    PunctuationAndNumbers, DecideSwapTest,
    testing::Values(SwapCase{"ghbdtn!", "", false, swapToRussian, "21.1"},
                    SwapCase{"(ghbdtn)", "", false, swapToRussian, "21.1"},
                    SwapCase{"ghbdtn2024", "", false, swapToRussian, "21.1"},
                    SwapCase{"2024ghbdtn", "", false, swapToRussian, "21.1"},
                    SwapCase{"ghb2", "", false, swapKeep, "7"},  // 3 letters, 4 needed beside a number
                    SwapCase{"r2d2", "", false, swapKeep, "7"},  // a number inside the body
                    SwapCase{"hello,", "", false, swapKeep, "18"}));

INSTANTIATE_TEST_SUITE_P(TrailingPunctuationKeys, DecideSwapTest,
                         testing::Values(SwapCase{"руддщб", "", false, swapToEnglish, "11>21.3"},  // hello,
                                         SwapCase{"руддщ;", "", false, swapToEnglish, "11>21.3"},
                                         SwapCase{"привет,", "", false, swapKeep, "11>18"},
                                         SwapCase{"привет;", "", false, swapKeep, "11>18"},
                                         SwapCase{"бжю", "", false, swapKeep, "11"}));  // nothing left: ,;.

INSTANTIATE_TEST_SUITE_P(
    OneLetter, DecideSwapTest,
    testing::Values(
        SwapCase{"f", "", false, swapToRussian, "20.2"},  // а
        SwapCase{"f", "vitamin", false, swapKeep, "20.2"}, SwapCase{"f", "Vitamin", false, swapKeep, "20.2"},
        SwapCase{"f", "витамин", false, swapKeep, "20.2"}, SwapCase{"f", "Группа", false, swapKeep, "20.2"},
        // label lists are per script, and the previous word is looked up untrimmed
        SwapCase{"f", "model", false, swapKeep, "20.2"}, SwapCase{"f", "модель", false, swapKeep, "20.2"},
        SwapCase{"f", "vitamin,", false, swapToRussian, "20.2"}, SwapCase{"f", "", true, swapKeep, "20.1"},
        SwapCase{"f", "5", true, swapKeep, "20.1"}, SwapCase{"f", "hello", true, swapToRussian, "20.2"},
        // options, formats and language names
        SwapCase{"-f", "", false, swapKeep, "8.2"}, SwapCase{"%d", "", false, swapKeep, "20.2"},
        SwapCase{"C++", "", false, swapKeep, "20.2"}, SwapCase{"C#", "", false, swapKeep, "20.2"},
        SwapCase{"(f)", "", false, swapKeep, "20.2"},  // a list marker, on either layout
        // a capital right after running text is a label or a name; after a line break, a heading in
        // capitals or punctuation it may start a sentence
        SwapCase{"C", "GNU", false, swapKeep, "20.2"}, SwapCase{"D", "точка", false, swapKeep, "20.2"},
        // alone at the start of a text, a name or a label as likely as the Russian «С»
        SwapCase{"C", "", false, swapKeep, "20.2"}, SwapCase{"D", "привет\n", false, swapToRussian, "20.2"},
        SwapCase{"D", "ОПИСАНИЕ", false, swapToRussian, "20.2"},
        SwapCase{"D", "файле:", false, swapToRussian, "20.2"},
        SwapCase{"D", "•", false, swapToRussian, "20.2"},
        SwapCase{"ш", "", false, swapToEnglish, "20.3"},  // i
        SwapCase{"ш", "hello", false, swapToEnglish, "20.3"}, SwapCase{"ш", "5", false, swapKeep, "20.3"},
        SwapCase{"ш", "1/2", false, swapKeep, "20.3"}, SwapCase{"ш", "привет", false, swapKeep, "20.4"},
        SwapCase{"ш", "helloпривет", false, swapKeep, "20.4"},  // both scripts count as Cyrillic
        SwapCase{"г", "hello", false, swapToEnglish, "20.3"},
        SwapCase{"ф", "hello", false, swapToEnglish, "20.3"},
        SwapCase{"q", "", false, swapKeep, "20.4"}));  // й is no one-letter word

INSTANTIATE_TEST_SUITE_P(TwoLetters, DecideSwapTest,
                         testing::Values(SwapCase{"tot", "", false, swapToRussian,
                                                  "21.1"},  // ещё, though English has «tot»
                                         SwapCase{"tot", "hello", false, swapToRussian, "21.1"},
                                         SwapCase{"ds", "", false, swapToRussian, "21.1"},
                                         // «ns» (ты) is also a short English word, kept after English
                                         SwapCase{"ns", "", false, swapToRussian, "21.1"},
                                         SwapCase{"ns", "hello", false, swapKeep, "21.1"},
                                         // after an option or capitals, as common in Russian text, it is «ты»
                                         SwapCase{"ns", "-l;", false, swapToRussian, "21.1"},
                                         SwapCase{"ns", "RGB,", false, swapToRussian, "21.1"},
                                         SwapCase{"ns", "--all", false, swapKeep, "21.1"},
                                         // «шт» is a Russian abbreviation, «in» after English
                                         SwapCase{"шт", "", false, swapKeep, "18"},
                                         SwapCase{"шт", "hello", false, swapToEnglish, "18"},
                                         SwapCase{"ша", "", false, swapToEnglish, "21.3"},  // if
                                         SwapCase{"щф", "", false, swapKeep, "22"}));       // «oa»

// Frequent short English words whose form on the Russian layout is nothing Russian (the data build's
// list) convert, also where the three-letter score is low; in capitals the token stays.
INSTANTIATE_TEST_SUITE_P(ShortEnglishWords, DecideSwapTest,
                         testing::Values(SwapCase{"ецщ", "", false, swapToEnglish, "21.4"},     // two
                                         SwapCase{"пгн", "the", false, swapToEnglish, "21.4"},  // guy
                                         SwapCase{"ьк", "", false, swapToEnglish, "21.4"},      // mr
                                         SwapCase{"Ьк", "", false, swapToEnglish, "21.4"},
                                         SwapCase{"ЬК", "", false, swapKeep, "22"},
                                         SwapCase{"шт", "", false, swapKeep, "18"}));  // in: a Russian word

// Latin letters with a capital after a lower-case one are units, abbreviations and brands; a Russian word
// typed with Caps Lock on and Shift held still converts.
INSTANTIATE_TEST_SUITE_P(InnerCapitals, DecideSwapTest,
                         testing::Values(SwapCase{"kB", "", false, swapKeep, "8.1"},
                                         SwapCase{"eBPF", "the", false, swapKeep, "8.1"},
                                         SwapCase{"iOS", "", false, swapKeep, "8.1"},
                                         SwapCase{"gHBDTN", "", false, swapToRussian, "21.1"}));

// Short options, headers in angle brackets, file name extensions, and Latin capitals that convert into
// nothing Russian, are English text; a Russian word after a hyphen or in angle brackets, or in capitals,
// is still converted.
INSTANTIATE_TEST_SUITE_P(
    EnglishText, DecideSwapTest,
    testing::Values(
        SwapCase{"-lh", "ls", false, swapKeep, "8.2"}, SwapCase{"-j,", "", false, swapKeep, "8.2"},
        SwapCase{"<fcntl.h>", "", false, swapKeep, "8.2"},
        SwapCase{"-ckjdyfz", "8-", false, swapToRussian, "24"},  // -словная
        SwapCase{"DSBT", "the", false, swapKeep, "23"},
        // up to four capitals whose conversion is no Russian word
        SwapCase{"EXIF.", "в", false, swapKeep, "23"}, SwapCase{"PLT,", "в", false, swapKeep, "23"},
        // a file name extension, unless the full stop begins a word on ю
        SwapCase{".plt", "в", false, swapKeep, "8.2"}, SwapCase{".tgz,", "в", false, swapKeep, "8.2"},
        SwapCase{".u", "на", false, swapToRussian, "21.1"},  // юг
        SwapCase{"VYUH$", "", false, swapToRussian, "24"},   // МНГР;
        SwapCase{"LF", "", false, swapToRussian, "21.1"},    // ДА
        // short capitals after a number are a unit
        SwapCase{"GB", "16", false, swapKeep, "21.1"}, SwapCase{"GB)", "1,048,576", false, swapKeep, "21.1"},
        SwapCase{"GFHFVTNHS", "", false, swapToRussian, "21.1"},  // ПАРАМЕТРЫ
        SwapCase{"GHBDTN", "", false, swapToRussian, "21.1"}));

// English syntax typed on the Russian layout converts whole; Russian text of a like shape stays.
INSTANTIATE_TEST_SUITE_P(EnglishSyntaxOnRussianLayout, DecideSwapTest,
                         testing::Values(SwapCase{"-е", "", false, swapToEnglish, "1.1"},        // -t
                                         SwapCase{"-ыб", "", false, swapToEnglish, "1.1"},       // -s,
                                         SwapCase{"--ыфму", "", false, swapToEnglish, "1.1"},    // --save
                                         SwapCase{"%дг", "", false, swapToEnglish, "1.1"},       // %lu
                                         SwapCase{"(0ч1а", "", false, swapToEnglish, "1.1"},     // (0x1f
                                         SwapCase{".зкщс", "", false, swapToEnglish, "1.1"},     // /proc
                                         SwapCase{"цкшеу(2)", "", false, swapToEnglish, "1.1"},  // write(2)
                                         SwapCase{"гште32_е", "", false, swapToEnglish, "1.1"},  // uint32_t
                                         SwapCase{"ьфшт(ште", "", false, swapToEnglish, "1.1"},  // main(int
                                         SwapCase{"слово(слово", "", false, swapKeep, "7"},
                                         SwapCase{"БыевшщюрЮ", "", false, swapToEnglish, "1.1"},  // <stdio.h>
                                         SwapCase{"хщзешщтыъ", "", false, swapToEnglish, "1.1"},  // [options]
                                         SwapCase{"хФввув", "", false, swapToEnglish, "1.1"},     // [Added
                                         SwapCase{"БОЛЬШУЮ", "", false, swapKeep, "13"},
                                         SwapCase{"хорошо", "", false, swapKeep, "13"},
                                         SwapCase{"хук", "", false, swapKeep, "13"},  // «ук» is «er»
                                         SwapCase{"-то", "кто", false, swapKeep, "8.2"},
                                         SwapCase{"имя_файла", "", false, swapKeep, "1"},
                                         SwapCase{"[МСК_СОП]", "", false, swapKeep, "1"},
                                         SwapCase{"--Заголовок", "", false, swapKeep, "1"},
                                         SwapCase{".расширение", "", false, swapKeep, "13"},
                                         SwapCase{"...и", "", false, swapKeep, "13"},
                                         SwapCase{"глава(2)", "", false, swapKeep, "7"}));

INSTANTIATE_TEST_SUITE_P(TargetEvidence, DecideSwapTest,
                         testing::Values(SwapCase{"швл", "", false, swapToEnglish, "21.2"},  // idk
                                         SwapCase{"шэь", "", false, swapToEnglish, "21.2"},  // i'm
                                         SwapCase{"еру", "", false, swapToEnglish, "21.3"},  // the
                                         // «abc» is English but scores below -10 as a 3-letter word
                                         SwapCase{"фис", "", false, swapKeep, "22"},
                                         SwapCase{"ghbdtnrb", "", false, swapToRussian, "24"},  // приветки
                                         // Latin text whose conversion no Russian word could be spelt as
                                         SwapCase{"msgctxt", "", false, swapKeep, "24.1"},  // ьыпсече
                                         SwapCase{"[yes,", "", false, swapKeep, "24.1"},    // хнуы,
                                         SwapCase{"[TYPEPTRN]]", "", false, swapKeep, "24.1"},
                                         // Latin letters in quotes: no Russian word starts and ends in э or ё
                                         SwapCase{"'LSL'", "", false, swapKeep, "24.1"},
                                         SwapCase{"`hp',", "", false, swapKeep, "24.1"},
                                         SwapCase{"'a',", "", false, swapKeep, "24.1"},
                                         // a function's name with its parentheses
                                         SwapCase{"nftw()", "", false, swapKeep, "24.1"},
                                         SwapCase{"gcvt()", "ftw()", false, swapKeep, "24.1"},
                                         // a capital on a punctuation key is no letter of the word
                                         SwapCase{"{m.,yth", "", false, swapToRussian, "24"},  // Хьюбнер
                                         SwapCase{"qwerty", "", false, swapKeep, "26"},
                                         SwapCase{"vssssim", "", false, swapToRussian,
                                                  "25"}));  // мышь once collapsed

INSTANTIATE_TEST_SUITE_P(
    TechnicalAndAbbreviations, DecideSwapTest,
    testing::Values(SwapCase{"json", "", false, swapKeep, "17"}, SwapCase{"txt", "", false, swapKeep, "17"},
                    SwapCase{"js", "", false, swapKeep, "17"}, SwapCase{"hTML", "", false, swapKeep, "8.1"},
                    SwapCase{"оыщт", "", false, swapToEnglish, "15"},  // json
                    SwapCase{"ече", "", false, swapToEnglish, "16"},   // txt
                    SwapCase{"ече", "", true, swapKeep, "22"}, SwapCase{"ок", "", false, swapKeep, "8"},
                    SwapCase{"джира", "", false, swapKeep, "13"},  // L;bhf
                    SwapCase{"my_var", "", false, swapKeep, "1"}, SwapCase{"/usr", "", false, swapKeep, "1"},
                    SwapCase{"site.ru", "", false, swapKeep, "1"}, SwapCase{":)", "", false, swapKeep, "1"},
                    SwapCase{"xD", "", false, swapKeep, "1"}, SwapCase{":-p", "", false, swapKeep, "1"},
                    SwapCase{";p", "", false, swapKeep, "22"}, SwapCase{"getValue", "", false, swapKeep, "5"},
                    SwapCase{"iPhone", "", false, swapKeep, "5"},
                    SwapCase{"ghbDtn", "", false, swapKeep, "5"}));

// Latin abbreviations with inner full stops: the full stop types ю, which English trigrams never see.
INSTANTIATE_TEST_SUITE_P(DottedAbbreviations, DecideSwapTest,
                         testing::Values(SwapCase{"U.S.", "", false, swapKeep, "dots"},
                                         SwapCase{"a.m.", "the", false, swapKeep, "dots"},
                                         SwapCase{"p.m.", "", false, swapKeep, "dots"},
                                         SwapCase{"i.e.", "", false, swapKeep, "dots"},
                                         SwapCase{"Ph.D.", "", false, swapKeep, "dots"},
                                         SwapCase{"(i.e.)", "", false, swapKeep, "dots"},
                                         SwapCase{"(e.g.,", "", false, swapKeep, "dots"},
                                         // typed on the Russian layout, where ю is the full-stop key
                                         SwapCase{"(уюпюб", "", false, swapToEnglish, "dots"},  // (e.g.,
                                         SwapCase{"шюую", "", false, swapToEnglish, "dots"},    // i.e.
                                         SwapCase{"фюью", "", false, swapToEnglish, "dots"},    // a.m.
                                         SwapCase{"дюк", "", false, swapKeep, "13"},  // no abbreviation
                                         // a conversion that is a Russian word still wins: «поют»
                                         SwapCase{"gj.n", "", false, swapToRussian, "21.1"},
                                         // runs of three letters are no such abbreviation
                                         SwapCase{"ghb.dtn", "", false, swapToRussian, "24"}));

// Russian abbreviations typed on the English layout: their full stops are the «/» key. Only inside
// Russian text: «w/» after an English word is «with».
INSTANTIATE_TEST_SUITE_P(
    RussianAbbreviationsWithStops, DecideSwapTest,
    testing::Values(SwapCase{"n/l/", "и", false, swapToRussian, "dots.ru"},      // т.д.
                    SwapCase{"(n/t/?", "что", false, swapToRussian, "dots.ru"},  // (т.е.,
                    SwapCase{"n/", "мы", false, swapToRussian, "dots.ru"},       // т.
                    SwapCase{"y/'/", "в", false, swapToRussian, "dots.ru"},      // н.э.
                    SwapCase{"n/", "with", false, swapKeep, "20.4"},
                    SwapCase{"w/", "", false, swapKeep, "20.4"},
                    SwapCase{"B/", "скачать", false, swapKeep, "20.2"},  // a placeholder
                    SwapCase{"hi/", "в", false, swapKeep, "18"},         // «рш» abbreviates nothing
                    SwapCase{"N/t/", "дом.", false, swapToRussian, "dots.ru"},  // Т.е.
                    SwapCase{"'/", "и", false, swapKeep, "9"},                  // no Latin letter
                    SwapCase{"src/", "в", false, swapKeep, "17"},  // a folder: parts of three keys
                    SwapCase{"n/l/a", "и", false, swapKeep, "7"}));

INSTANTIATE_TEST_SUITE_P(
    Hyphenated, DecideSwapTest,
    testing::Values(
        SwapCase{"e-mail", "", false, swapKeep, "hyph5"}, SwapCase{"из-за", "", false, swapKeep, "hyph5"},
        SwapCase{"у-ьфшд", "", false, swapToEnglish, "hyph6"},  // e-mail
        SwapCase{"bp-pf", "", false, swapToRussian, "hyph6"},   // из-за
        SwapCase{"a-1", "", false, swapKeep, "hyph1"}, SwapCase{"[-]", "", false, swapKeep, "hyph3"},
        SwapCase{"a-b", "", false, swapKeep, "hyph8"},
        SwapCase{"жж-аа", "", false, swapKeep, "hyph8"},  // ;;-ff
        SwapCase{"hello-world", "", false, swapKeep, "hyph9"},
        // the full stop's key after an English hyphenated word
        SwapCase{"куфв-щтдню", "", false, swapToEnglish, "11>hyph10"},  // read-only.
        SwapCase{"тёмно-синюю", "", false, swapKeep, "hyph8"},
        // the Russian comma is the English «?», a punctuation key that is no letter to set aside
        SwapCase{"куфв-щтд,", "", false, swapKeep, "hyph8"},
        SwapCase{"ghbdtn-vbh", "", false, swapToRussian, "hyph10"},  // привет-мир
        SwapCase{"qwx-zzq", "", false, swapKeep, "hyph10"},
        // a capital on a shifted punctuation key before the first part
        SwapCase{"~krb-gfkrb?", "", false, swapToRussian, "hyph10"},   // Ёлки-палки,
        SwapCase{"(<bpytc-gkfy", "", false, swapToRussian, "hyph10"},  // (Бизнес-план
        SwapCase{"<bpytc-gkfy>", "", false, swapKeep, "hyph10"},       // a tag
        // a number, a hyphen and a word or an ending
        SwapCase{"32-,bnysq", "", false, swapToRussian, "num"},  // 32-битный
        SwapCase{"4-v", "", false, swapToRussian, "num"},        // 4-м
        SwapCase{"3-[", "", false, swapToRussian, "num"},        // 3-х
        SwapCase{"32-ише", "", false, swapToEnglish, "num"},     // 32-bit
        SwapCase{"16-bit", "", false, swapKeep, "num"}, SwapCase{"8-bit,", "", false, swapKeep, "num"},
        SwapCase{"64-,bnyst", "", false, swapToRussian, "num"},  // битные
        SwapCase{"3-м", "", false, swapKeep, "num"}, SwapCase{"2-ой", "", false, swapKeep, "num"},
        SwapCase{"3-d", "", false, swapKeep, "num"},  // «в» ends nothing
        SwapCase{"2-3", "", false, swapKeep, "hyph1"},
        // Russian words joined by the Russian slash, «|» on the English layout
        SwapCase{"b|bkb", "", false, swapToRussian, "slash"},  // и/или
        SwapCase{"ddjlf|dsdjlf?", "", false, swapToRussian, "slash"},
        SwapCase{"foo|bar", "", false, swapKeep, "7"}, SwapCase{"a|b", "", false, swapKeep, "7"},
        // English words joined by a slash, the full stop's key on the
        // Russian layout
        SwapCase{"фтв.щк", "", false, swapToEnglish, "slash"},  // and/or
        SwapCase{"Ш.Щ", "", false, swapToEnglish, "slash"},     // I/O
        SwapCase{"т.е", "", false, swapKeep, "13"}));

// Brackets are the same keys on both layouts: the word before them decides. After a closing bracket the
// Russian letters on English punctuation keys are punctuation; inside brackets an ending is «s» or
// Russian letters.
INSTANTIATE_TEST_SUITE_P(Brackets, DecideSwapTest,
                         testing::Values(SwapCase{"иудщц)ю", "", false, swapToEnglish, "paren"},  // below).
                                         SwapCase{"(щзешщтфд)б", "", false, swapToEnglish, "paren"},
                                         // «file(s)», «table(s).»; as a call, «file(s», too
                                         SwapCase{"ашду(ы)", "", false, swapToEnglish, "1.1"},
                                         SwapCase{"ефиду(ы)ю", "", false, swapToEnglish, "1.1"},
                                         SwapCase{"cbuyfkf(jd)", "", false, swapToRussian,
                                                  "paren"},  // сигнала(ов)
                                         SwapCase{"file(s)", "", false, swapKeep, "paren"},
                                         SwapCase{"файл(ы)", "", false, swapKeep, "paren"},
                                         SwapCase{"слово)ю", "", false, swapKeep, "paren"},
                                         SwapCase{"nf,kbwe(s", "", false, swapKeep, "7"},      // not closed
                                         SwapCase{"nf,kbwe(ssss)", "", false, swapKeep, "7"},  // no ending
                                         SwapCase{"nf,kbwe(1)", "", false, swapKeep, "7"},     // no letters
                                         SwapCase{"n/l/)", "и", false, swapToRussian, "dots.ru"},  // т.д.)
                                         // an option in brackets, «[» the key of х
                                         SwapCase{"х-тъ", "", false, swapToEnglish, "1.1"},  // [-n]
                                         SwapCase{"х-образный", "", false, swapKeep, "hyph8"}));

std::string repeated(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

const WordSet& noExceptions() {
  static const WordSet set;
  return set;
}
const WordSet& wordExceptions() {
  static const WordSet set = toSet({"ghbdtn", "(ghbdtn)"});
  return set;
}

INSTANTIATE_TEST_SUITE_P(
    UserExceptions, DecideSwapTest,
    testing::Values(SwapCase{"vk", "", false, swapKeep, "3"}, SwapCase{"vk,", "", false, swapKeep, "3"},
                    SwapCase{"VK", "", false, swapKeep, "3"}, SwapCase{"Vk!", "", false, swapKeep, "3"},
                    SwapCase{"vk", "", false, swapToRussian, "21.1", &noExceptions()},  // мл
                    SwapCase{"Ghbdtn!", "", false, swapKeep, "3", &wordExceptions()},
                    SwapCase{"ghbdtn,", "", false, swapKeep, "3", &wordExceptions()},
                    // the body without its number is checked again at step 8
                    SwapCase{"ghbdtn2024", "", false, swapKeep, "8", &wordExceptions()},
                    SwapCase{"руддщ", "", false, swapToEnglish, "21.3", &wordExceptions()}));

INSTANTIATE_TEST_SUITE_P(
    OddInput, DecideSwapTest,
    testing::Values(SwapCase{".", "", false, swapKeep, "9"},  // a layout letter (ю) of no script
                    SwapCase{"!", "", false, swapKeep, "7"}, SwapCase{"—", "", false, swapKeep, "7"},
                    SwapCase{"🙂", "", false, swapKeep, "7"},
                    SwapCase{"ghbdtn🙂", "", false, swapToRussian, "21.1"},
                    SwapCase{"gh🙂bdtn", "", false, swapKeep, "7"},
                    SwapCase{"\xff", "", false, swapKeep, "7"},
                    SwapCase{"ghbdtn\xff", "", false, swapToRussian, "21.1"},  // U+FFFD is trimmed
                    SwapCase{"gh\xff"
                             "bdtn",
                             "", false, swapKeep, "7"},
                    SwapCase{"\xd0", "", false, swapKeep, "7"},  // a Cyrillic lead byte cut short
                    SwapCase{"ш", "\xd0\xd0", false, swapToEnglish, "20.3"},
                    SwapCase{"ш", "\xd0\x90", false, swapKeep, "20.4"},    // А
                    SwapCase{"ш", "\xd0x", false, swapToEnglish, "20.3"},  // U+FFFD and x: Latin
                    SwapCase{"f", "\xd0", true, swapKeep, "20.1"},
                    // held keys: «a» is English once the run collapses
                    SwapCase{std::string(10000, 'a'), "", false, swapKeep, "18"},
                    SwapCase{repeated("ghbdtn", 2000), "", false, swapToRussian, "24"},
                    SwapCase{std::string(20000, '\0'), "", false, swapKeep, "7"}));

// The word before a converted one, left as typed, goes with it when it is a word on the other layout
// too: a run that starts with a short word or a collision. Options, capitals alone, abbreviations, words
// of the target script, user exceptions and short Latin tokens that are no common Russian word stay;
// a word of its own language goes only with a word of two letters or more that converts into a word.
TEST(ConvertsWithNext, TakesTheWordBeforeOnlyWhenItStartsTheRun) {
  struct Case {
    const char* previous;
    const char* word;
    SwapResult direction;
    bool expected;
  };
  const Case cases[] = {
      {"pf", "ghbdtn", swapToRussian, true},   // за привет
      {"nj", "tcnm", swapToRussian, true},     // то есть
      {"(nj", "tcnm", swapToRussian, true},    // (то есть
      {"d", "ujhjl", swapToRussian, true},     // в город
      {"шт", "ершы", swapToEnglish, true},     // in this
      {"Рщц", "ершы", swapToEnglish, true},    // How this
      {"шт", "ш", swapToEnglish, false},       // a Russian word before a one-letter conversion
      {"pf", "ghbdtn", swapToEnglish, false},  // the other direction
      {"pf", "ghbdtn", swapKeep, false},
      {"привет", "ghbdtn", swapToRussian, false},  // already in the target script
      {"-d", "ghbdtn", swapToRussian, false},      // an option
      {"C", "ghbdtn", swapToRussian, false},       // a capital alone
      {"GTK", "ghbdtn", swapToRussian, false},     // an abbreviation («пел»)
      {"fc", "ghbdtn", swapToRussian, false},      // a short token that is no common Russian word
      {"jr", "ghbdtn", swapToRussian, true},       // a chat word: «ок»
      {"vk", "ghbdtn", swapToRussian, false},      // a user exception
      {"of", "b", swapToRussian, false},           // an English word before a one-letter conversion
      {"b", "z", swapToRussian, true},             // и я
      {"qqqq", "ghbdtn", swapToRussian, false},    // converts into no word
      {"", "ghbdtn", swapToRussian, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertsWithNext(c.previous, c.word, c.direction, defaultExceptions()), c.expected)
        << c.previous << " before " << c.word << " towards " << c.direction;
  }
  // A capital letter alone goes along where it opens the text («А ты»), not after other words.
  EXPECT_TRUE(convertsWithNext("F", "ns", swapToRussian, defaultExceptions(), true));
  EXPECT_FALSE(convertsWithNext("F", "ns", swapToRussian, defaultExceptions(), false));
  EXPECT_FALSE(convertsWithNext("(F", "ns", swapToRussian, defaultExceptions(), true));
}

// A letter alone or short capitals after a plain English word are a name, a variable or an abbreviation
// where no Russian stands on the line; after an abbreviation, an option, a quoted name or a word of no
// dictionary they may be Russian.
TEST(StaysAfterEnglishWord, ALetterAloneOrShortCapitalsAfterAPlainEnglishWord) {
  struct Case {
    std::string_view word;
    std::string_view previous;
    bool expected;
  };
  const Case cases[] = {
      {"b", "and", true},      {"c", "Write", true},      {"c", "write,", false},  {"c", "UID", false},
      {"c", "--relax", false}, {"b", "«file»", false},    {"c", "ghbdtn", false},  {"c", "a", false},
      {"C", "and", false},     {"cc", "and", false},      {"(c", "and", false},    {"c", "", false},
      {"c", "привет", false},  {"c", "and\n", false},     {"GTK", "with", true},   {"LF", "a", false},
      {"NTP", "the", true},    {"VSIB", "invalid", true}, {"GTK,", "with", false}, {"VSIBX", "the", false},
      {"Gtk", "with", false},  {"gtk", "with", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(staysAfterEnglishWord(c.word, c.previous), c.expected) << c.word << " after " << c.previous;
  }
}

// The full stop, comma and semicolon keys at a word's end: letters where that makes a word or reads as
// one, marks where the word before them is one or no Russian word ends so. A capital on a shifted
// punctuation key at the start.
TEST(ConvertWithDictionary, PunctuationKeysAreLettersWhereRussianWordsEndSo) {
  struct Case {
    std::string_view typed, expected;
  };
  const Case cases[] = {
      {"k.,k.", "люблю"},      // the whole is a dictionary word
      {"ghbdtn.", "привет."},  // the stem is one: a full stop
      {"ckjdj,", "слово,"},
      {"jgjplf.", "опоздаю"},        // neither: a verb form the dictionary lacks
      {"cbvdjkmye.", "символьную"},  // neither: an adjective form it lacks
      {"Jgjplf.", "Опоздаю"},
      {"Ybrjkftdbx.", "Николаевич."},  // neither, and no word ends in «чю»: a name and a full stop
      {"EXIF.", "УЧША."},              // capitals: an abbreviation, not a word to finish
      {"jgjplf.?", "опоздаю,"},        // the mark after the letter is the comma's key
      {"руддщю", "hello."},            // towards English nothing changes
      {"~krb-gfkrb?", "Ёлки-палки,"},  // a capital on a punctuation key and the comma's key
  };
  for (const Case& c : cases) {
    const bool toCyrillic = static_cast<unsigned char>(c.typed.front()) < 0x80;
    EXPECT_EQ(convertWithDictionary(c.typed, toCyrillic), c.expected) << c.typed;
  }
}

TEST(HasCyrillicText, AnyLetterOfTheCyrillicBlock) {
  EXPECT_TRUE(hasCyrillicText("ёж"));
  EXPECT_TRUE(hasCyrillicText("x-Ӿ"));  // U+04FE, the block's end
  EXPECT_FALSE(hasCyrillicText("hello, world"));
  EXPECT_FALSE(hasCyrillicText("Ԁ"));  // U+0500, past it
  EXPECT_FALSE(hasCyrillicText("ÿ €"));
}

}  // namespace
}  // namespace zemvo
