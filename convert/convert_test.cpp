#include "convert/convert.h"

#include <gtest/gtest.h>

#include <set>

#include "text/text.h"

namespace zemvo {
namespace {

struct ConvertCase {
  const char* input;
  bool toCyrillic;
  const char* expected;
};

class ConvertTextTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTextTest, ConvertsKeyByKey) {
  const ConvertCase& c = GetParam();
  EXPECT_EQ(convertText(c.input, c.toCyrillic), c.expected) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Letters, ConvertTextTest,
    testing::Values(ConvertCase{"ghbdtn", true, "привет"}, ConvertCase{"руддщ", false, "hello"},
                    ConvertCase{"Ghbdtn", true, "Привет"}, ConvertCase{"GHBDTN", true, "ПРИВЕТ"},
                    ConvertCase{"Q", true, "Й"}, ConvertCase{"Й", false, "Q"}, ConvertCase{"А", false, "F"},
                    ConvertCase{"f", true, "а"},
                    // the punctuation keys carry Russian letters
                    ConvertCase{"[]';,.`", true, "хъэжбюё"}, ConvertCase{"хъэжбюё", false, "[]';,.`"},
                    ConvertCase{"ХЪЭЖБЮЁ", false, "[]';,.`"}, ConvertCase{"Ж", false, ";"},
                    ConvertCase{"Ю", false, "."},
                    // shifted English punctuation has no Russian counterpart in the map
                    ConvertCase{"{}:\"<>~?", true, "{}:\"<>~?"},
                    // full stop, slash and comma
                    ConvertCase{"/", true, "."}, ConvertCase{".", false, "/"},
                    ConvertCase{"руддщ,", false, "hello,"},
                    // apostrophe-like characters typed on the э key
                    ConvertCase{"it’s", true, "шеэы"}, ConvertCase{"‘´′", true, "эээ"}));

INSTANTIATE_TEST_SUITE_P(
    PassThrough, ConvertTextTest,
    testing::Values(ConvertCase{"привет", true, "привет"}, ConvertCase{"hello", false, "hello"},
                    ConvertCase{"привет.", true, "приветю"}, ConvertCase{"a-b @ 42", true, "ф-и @ 42"},
                    ConvertCase{"ф-и @ 42", false, "a-b @ 42"}, ConvertCase{"🙂x", true, "🙂ч"},
                    ConvertCase{"🙂ч", false, "🙂x"}, ConvertCase{"", true, ""},
                    ConvertCase{"", false, ""}, ConvertCase{"\xff", true, "\xEF\xBF\xBD"}));

INSTANTIATE_TEST_SUITE_P(
    NumberSeparators, ConvertTextTest,
    testing::Values(ConvertCase{"3.14", true, "3.14"}, ConvertCase{"1,5", true, "1,5"},
                    ConvertCase{"a.b", true, "фюи"}, ConvertCase{"3,5", false, "3.5"},
                    ConvertCase{"1,000", false, "1.000"}, ConvertCase{"1,000,000", false, "1,000,000"},
                    ConvertCase{"1,000.5", false, "1,000.5"}, ConvertCase{"1.000,5", false, "1.000,5"},
                    ConvertCase{"1,5x,3", false, "1.5x,3"}, ConvertCase{"3.5", false, "3.5"},
                    // a separator at either end is never between digits
                    ConvertCase{".5", true, "ю5"}, ConvertCase{"5.", true, "5ю"},
                    ConvertCase{",5", true, "б5"}, ConvertCase{"5,", true, "5б"},
                    ConvertCase{".5", false, "/5"},
                    // the separator's neighbours are read from the input, not the output
                    ConvertCase{"1.,2", true, "1юб2"}, ConvertCase{"v1,5", true, "м1,5"},
                    // a new run of digits after a letter starts afresh
                    ConvertCase{"1,5 2,5", false, "1.5 2.5"}));

TEST(LayoutMaps, HaveTheirSizesAndNoCommaOrShiftedPunctuation) {
  EXPECT_EQ(enToRu().size(), 64u);
  EXPECT_EQ(ruToEn().size(), 67u);
  EXPECT_FALSE(mapLayoutChar(U',', false).has_value());  // the Russian comma
  for (char32_t c : std::u32string_view(U"{}:\"<>~?")) EXPECT_FALSE(mapLayoutChar(c, true).has_value());
}

TEST(LayoutMaps, EveryLetterRoundTripsInBothCases) {
  std::set<char32_t> seen;
  for (const auto [en, ru] : layoutPairs) {
    EXPECT_EQ(mapLayoutChar(en, true), ru);
    EXPECT_EQ(mapLayoutChar(ru, false), en);
    EXPECT_TRUE(seen.insert(en).second);
    EXPECT_TRUE(seen.insert(ru).second || ru == U'.');  // only the full stop sits on both sides
    if (text::isASCIILetter(en)) {
      EXPECT_EQ(mapLayoutChar(text::toUpper(en), true), text::toUpper(ru));
      EXPECT_EQ(mapLayoutChar(text::toUpper(ru), false), text::toUpper(en));
    }
  }
}

struct SmartCase {
  const char* word;
  bool toCyrillic;
  bool haveTest;
  const char* expected;
};

class SmartConvertTest : public testing::TestWithParam<SmartCase> {};

TEST_P(SmartConvertTest, KeepsTrailingPunctuationUnlessTheWholeWordIsKnown) {
  const SmartCase& c = GetParam();
  const KnownWordTest knows = [](std::string_view w) {
    return w == "люблю" || w == "привет" || w == "этот" || w == "жизнь" || w == "ошибка" || w == "желаю";
  };
  EXPECT_EQ(smartConvert(c.word, c.toCyrillic, c.haveTest ? knows : KnownWordTest{}), c.expected) << c.word;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmartConvertTest,
    testing::Values(
        SmartCase{"ghbdtn,", true, true, "привет,"}, SmartCase{"ghbdtn,", true, false, "привет,"},
        SmartCase{"k.,k.", true, true, "люблю"}, SmartCase{"k.,k.", true, false, "любл."},
        SmartCase{"K.,K.", true, true, "ЛюбЛю"}, SmartCase{"k.,k", true, true, "любл"},
        SmartCase{"?!", true, true, "?!"}, SmartCase{"…", false, false, "…"}, SmartCase{"", true, true, ""},
        SmartCase{"руддщ.", false, true, "hello."}, SmartCase{"руд.дщ", false, true, "hel/lo"},
        SmartCase{"hi!?", true, false, "рш!?"}, SmartCase{"a.b.", true, false, "фюи."},
        // A capital on a shifted punctuation key starts a known word: «Этот», «Жизнь,».
        SmartCase{"\"njn", true, true, "Этот"}, SmartCase{":bpym,", true, true, "Жизнь,"},
        SmartCase{"\"njn", true, false, "\"тот"}, SmartCase{"\"ghbdtn", true, true, "\"привет"},
        SmartCase{"\"", true, true, "\""}, SmartCase{"\"njn", false, true, "\"njn"},
        // After an opening parenthesis too; an unknown word gets the capital unless the key's closing
        // partner follows (a tag) or the word without it is known.
        SmartCase{"(:bpym,", true, true, "(Жизнь,"}, SmartCase{"<fhbyjd", true, true, "Баринов"},
        SmartCase{">ybrjlf/", true, true, "Юникода."}, SmartCase{"<fhu1>", true, true, "<арг1>"},
        SmartCase{"\"abc\"", true, true, "\"фис\""}, SmartCase{"}nj", true, true, "}то"},
        SmartCase{"<F<", true, true, "<А<"},
        // The capital and a last letter on punctuation keys both: «Желаю».
        SmartCase{":tkf.", true, true, "Желаю"}, SmartCase{"(:tkf.!", true, true, "(Желаю!"},
        SmartCase{":tkf.", true, false, ":ела."}, SmartCase{"\"njn\"", true, true, "\"тот\""},
        SmartCase{"{ghbdtn}", true, true, "{привет}"},  // braces: «}» closes «{»
        // Towards English a capital on a punctuation key at an end of a word with lower-case
        // letters was typed with Shift; Ж after capitals is a colon, and so is ж after three or more.
        SmartCase{"цфктштпЖ", false, false, "warning:"}, SmartCase{"ЭьфлуЭ", false, true, "\"make\""},
        SmartCase{"ЦФКТШТПЖ", false, false, "WARNING:"}, SmartCase{"ЦФКТШТПж", false, false, "WARNING:"},
        SmartCase{"ТЩЕУЖ", false, false, "NOTE:"}, SmartCase{"ШВЖ", false, false, "ID:"},
        SmartCase{"ШВж", false, false, "ID;"}, SmartCase{"Ж", false, false, ";"},
        SmartCase{"Юьфшт", false, false, ">main"},
        // Towards Russian a word ends in punctuation typed with Shift on a digit key.
        SmartCase{"jib,rf^", true, false, "ошибка:"}, SmartCase{"ltkf&", true, false, "дела?"},
        SmartCase{"ghbdtn@", true, false, "привет\""}, SmartCase{"\"njn^", true, true, "Этот:"},
        SmartCase{"@bdfy", true, false, "@иван"}, SmartCase{"^", true, false, "^"},
        // A known word whose last letters are punctuation keys, followed by punctuation.
        SmartCase{"k.,k.!", true, true, "люблю!"}, SmartCase{"k.,k.!", true, false, "любл.!"},
        SmartCase{"k.,k.&", true, true, "люблю?"}, SmartCase{"jib,rf^", true, true, "ошибка:"},
        SmartCase{"ghbdtn.", true, true, "привет."}, SmartCase{"ghbdtn2", true, true, "привет2"},
        // The comma and the question mark share a key: the last mark is the other layout's,
        // unless it follows another question or exclamation mark.
        SmartCase{"ghbdtn?", true, true, "привет,"}, SmartCase{"ghbdtn)?", true, false, "привет),"},
        SmartCase{"k.,k.?", true, true, "люблю,"}, SmartCase{"k.,k.?", true, false, "любл.,"},
        SmartCase{"hi!?", true, true, "рш!?"}, SmartCase{"hi?!", true, true, "рш?!"},
        SmartCase{"ghbdtn??", true, true, "привет??"}, SmartCase{"?", true, true, "?"},
        SmartCase{"руддщ,", false, false, "hello?"}, SmartCase{"руддщ!,", false, false, "hello!,"},
        SmartCase{"руддщ?", false, false, "hello?"}, SmartCase{"hello,", false, false, "hello,"},
        SmartCase{"привет?", true, false, "привет?"},
        // Towards English «№» is Shift+3.
        SmartCase{"№штсдгву", false, false, "#include"},
        // A word in capitals has Russian capitals on the shifted punctuation keys between its letters,
        // with a test or without; with lower case, fewer than three letters or at an end they stay.
        SmartCase{"NFR:T", true, false, "ТАКЖЕ"}, SmartCase{"JIB<RF^", true, true, "ОШИБКА:"},
        SmartCase{"IF<KJY{", true, false, "ШАБЛОН{"}, SmartCase{"RK>X", true, false, "КЛЮЧ"},
        SmartCase{"NfR:T", true, false, "ТаК:Е"}, SmartCase{"A<B", true, false, "Ф<И"},
        SmartCase{"NFR:T", false, false, "NFR:T"}, SmartCase{"<TP", true, false, "<ЕЗ"},
        SmartCase{"<TPJGFCYJCNM", true, false, "БЕЗОПАСНОСТЬ"},
        SmartCase{"RFRB{-KB<J", true, false, "КАКИХ-ЛИБО"}, SmartCase{"<DIV>", true, false, "<ВШМ>"},
        // Square brackets around a known word stay brackets; the marks after them are converted.
        SmartCase{"[ghbdtn]", true, true, "[привет]"}, SmartCase{"[ghbdtn", true, true, "[привет"},
        SmartCase{"(k.,k.]/", true, true, "(люблю]."}, SmartCase{"[JIB,RF]?", true, true, "[ОШИБКА],"},
        SmartCase{"[ghbdtn]", true, false, "хприветъ"}, SmartCase{"[abc]", true, true, "хфисъ"},
        // «|» between Russian letters is the Russian slash; elsewhere it stays.
        SmartCase{"ghbdtn|k.,k.", true, true, "привет/люблю"}, SmartCase{"|ghbdtn|", true, true, "|привет|"},
        SmartCase{"руддщ|", false, false, "hello|"},
        // With Caps Lock the keys give their unshifted marks, and the letters on them are capitals too.
        SmartCase{"NFR;T", true, false, "ТАКЖЕ"}, SmartCase{"DPVF[", true, false, "ВЗМАХ"},
        SmartCase{"JIB,RF.", true, false, "ОШИБКА."}));

TEST(SmartConvert, NeverAsksTheTestTowardsEnglish) {
  int calls = 0;
  const KnownWordTest counting = [&](std::string_view) { return ++calls, true; };
  EXPECT_EQ(smartConvert("руддщ.", false, counting), "hello.");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(smartConvert("ghbdtn", true, counting), "привет");
  EXPECT_EQ(calls, 1);
}

TEST(SmartConvert, AsksWithTheLowerCasedConversion) {
  std::string asked;
  const KnownWordTest recording = [&](std::string_view w) { return asked = std::string(w), false; };
  EXPECT_EQ(smartConvert("Ghbdtn.", true, recording), "Привет.");
  EXPECT_EQ(asked, "приветю");
}

}  // namespace
}  // namespace zemvo
