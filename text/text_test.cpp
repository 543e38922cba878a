/*
 * Checks the conversions between UTF-8, UTF-16 and code points, the character properties and the
 * case mappings. The tests run over tables of expected values written by hand, and each loop names
 * its row in a SCOPED_TRACE so that a failure points to the input. propsOf packs five property
 * predicates into one flag set, which is compared first with a table of telling characters and
 * then with the Unicode Character Database. Database parses three of its text files into arrays
 * indexed by code point; where the files are missing, that last test is skipped and the
 * hand-written tables remain.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zemvo::text {
namespace {

// UTF-8 spelled out in bytes, so the test does not depend on the source
// file's encoding for the ill-formed cases.
std::string bytes(std::initializer_list<unsigned char> list) {
  // The range constructor takes the length from the list, so a zero byte would be kept, and bytes
  // from 0x80 up keep their bit pattern in char.
  return std::string(list.begin(), list.end());
}

std::string hexOf(std::u32string_view s) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (const char32_t cp : s) {
    // The cast is needed: C++20 deletes the insertion of a char32_t into a narrow stream.
    out << "U+" << static_cast<std::uint32_t>(cp) << ' ';
  }
  return out.str();
}

constexpr char32_t kFffd = replacementCharacter;

// One text in three encodings. The fields of a row must denote the same code points, because the
// test converts between them in both directions.
struct RoundTripCase {
  const char* label;
  std::string utf8;
  std::u32string codePoints;
  std::u16string utf16;
};

TEST(Utf8, WellFormedTextRoundTripsThroughEveryEncoding) {
  // The row with a NUL passes its length, 3, explicitly, since building a string from a bare
  // literal would stop at the first zero. The boundary row puts the last value of each encoded
  // length beside the first of the next: its six code points take 1+2+2+3+3+4 = 15 bytes in UTF-8
  // and seven units in UTF-16, as only U+10000 needs a pair.
  const RoundTripCase cases[] = {
      {"empty", "", U"", u""},
      {"ascii with NUL inside", std::string("a\0b", 3), std::u32string(U"a\0b", 3),
       std::u16string(u"a\0b", 3)},
      {"привет", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", U"\u043F\u0440\u0438\u0432\u0435\u0442",
       u"\u043F\u0440\u0438\u0432\u0435\u0442"},
      {"Ёж, ё", "\xD0\x81\xD0\xB6, \xD1\x91", U"\u0401\u0436, \u0451", u"\u0401\u0436, \u0451"},
      {"grinning face emoji", "\xF0\x9F\x98\x80", U"\U0001F600", u"\xD83D\xDE00"},
      {"double-struck A (astral letter)", "\xF0\x9D\x94\xB8", U"\U0001D538", u"\xD835\xDD38"},
      {"last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", u"\xDBFF\xDFFF"},
      {"encoding-length boundaries U+007F U+0080 U+07FF U+0800 U+FFFF U+10000",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80",
       U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000", u"\u007F\u0080\u07FF\u0800\uFFFF\xD800\xDC00"},
      {"just below and above the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\uD7FF\uE000", u"\uD7FF\uE000"},
      {"mixed: hi мир 😀!", "hi \xD0\xBC\xD0\xB8\xD1\x80 \xF0\x9F\x98\x80!",
       U"hi \u043C\u0438\u0440 \U0001F600!", u"hi \u043C\u0438\u0440 \xD83D\xDE00!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decodeUtf8(c.utf8), c.codePoints);
    EXPECT_EQ(encodeUtf8(c.codePoints), c.utf8);
    // The count is in code points, not bytes or UTF-16 units: the emoji row has four bytes and two
    // units but counts as one.
    EXPECT_EQ(codePointCount(c.utf8), c.codePoints.size());
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    // The overload for a single code point must give the same bytes as the string overload, so its
    // results are joined and compared with the whole text.
    std::string oneByOne;
    for (const char32_t cp : c.codePoints) {
      oneByOne += encodeUtf8(cp);
    }
    EXPECT_EQ(oneByOne, c.utf8);
  }
}

// The expected code points also serve to derive the expected count, the UTF-16 form and the
// lower-cased UTF-8 of the same row.
struct IllFormedCase {
  const char* label;
  std::string utf8;
  std::u32string expected;
};

TEST(Utf8, IllFormedInputBecomesReplacementCharacters) {
  // The rows fix how many replacements come out, not just that some do. A lead byte and the
  // continuation bytes it announces collapse into one even if the value is overlong, a surrogate
  // or too large, so E0 80 AF gives one. F8 announces nothing, so F8 and its four followers give
  // five. A sequence cut short gives one, and the byte that cut it is decoded afresh: in E2 82 D0
  // BF the D0 still starts a valid letter.
  const IllFormedCase cases[] = {
      {"lone continuation byte", bytes({0x80}), {kFffd}},
      {"continuation bytes between letters", bytes({'a', 0x80, 0xBF, 'b'}), {U'a', kFffd, kFffd, U'b'}},
      {"bytes that never start a sequence", bytes({0xFE, 0xFF, 0xC0, 0xC1}), {kFffd, kFffd, kFffd, kFffd}},
      {"five-byte form", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {kFffd, kFffd, kFffd, kFffd, kFffd}},
      {"overlong '/' in two bytes", bytes({0xC0, 0xAF, 'x'}), {kFffd, U'x'}},
      {"overlong '/' in three bytes", bytes({0xE0, 0x80, 0xAF}), {kFffd}},
      {"overlong '/' in four bytes", bytes({0xF0, 0x80, 0x80, 0xAF}), {kFffd}},
      {"overlong U+07FF in three bytes", bytes({0xE0, 0x9F, 0xBF}), {kFffd}},
      {"encoded high surrogate U+D800", bytes({0xED, 0xA0, 0x80}), {kFffd}},
      {"encoded low surrogate U+DFFF", bytes({0xED, 0xBF, 0xBF}), {kFffd}},
      {"CESU-8 surrogate pair for U+1F600", bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), {kFffd, kFffd}},
      {"U+110000", bytes({0xF4, 0x90, 0x80, 0x80}), {kFffd}},
      {"lead byte F5", bytes({0xF5, 0x80, 0x80, 0x80}), {kFffd}},
      {"two-byte sequence cut by the end", bytes({'a', 0xD0}), {U'a', kFffd}},
      {"four-byte sequence cut by the end", bytes({0xF0, 0x9F, 0x98}), {kFffd}},
      {"cut by an ASCII byte", bytes({0xF0, 0x9F, 0x98, ' ', 'x'}), {kFffd, U' ', U'x'}},
      {"cut by the next lead byte (then п)", bytes({0xE2, 0x82, 0xD0, 0xBF}), {kFffd, U'\u043F'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::u32string decoded = decodeUtf8(c.utf8);
    EXPECT_EQ(decoded, c.expected) << hexOf(decoded);
    EXPECT_EQ(codePointCount(c.utf8), c.expected.size());
    // The range constructor narrows each code point to a single unit, so a row expecting anything
    // above U+FFFF would need its surrogate pair spelled out instead.
    EXPECT_EQ(utf8ToUtf16(c.utf8), std::u16string(c.expected.begin(), c.expected.end()));  // all BMP
    // Holds because the letters expected in these rows are already lower case; a row with a
    // capital would need its own expected value.
    EXPECT_EQ(toLower(c.utf8), encodeUtf8(c.expected));
  }
}

TEST(Utf8, EncodingNonScalarValuesGivesReplacementCharacter) {
  // U+FFFD lies between U+0800 and U+FFFF, so it takes three bytes.
  const std::string fffdUtf8 = bytes({0xEF, 0xBF, 0xBD});
  for (const char32_t cp : {char32_t{0xD800}, char32_t{0xDBFF}, char32_t{0xDC00}, char32_t{0xDFFF},
                            char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    // The number itself goes into the trace, because the encoded results of these cases are
    // identical and could not tell them apart.
    SCOPED_TRACE(hexOf(std::u32string(1, cp)));
    EXPECT_EQ(encodeUtf8(cp), fffdUtf8);
    // The neighbours must survive: a bad value in the middle costs one replacement and nothing
    // around it.
    EXPECT_EQ(encodeUtf8(std::u32string{U'a', cp, U'b'}), "a" + fffdUtf8 + "b");
  }
}

// The expected side is in code points, since the converted text is decoded again before the
// comparison.
struct Utf16Case {
  const char* label;
  std::u16string utf16;
  std::u32string expected;
};

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  // The first literal is split in two because a hex escape takes as many hex digits as follow, and
  // the letter a is one. In the row with two highs the first finds no low after it and is
  // replaced, while the second pairs: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const Utf16Case cases[] = {
      {"high surrogate then a letter",
       u"\xD83D"
       u"a",
       {kFffd, U'a'}},
      {"high surrogate at the end", u"a\xD83D", {U'a', kFffd}},
      {"lone low surrogate", u"\xDE00", {kFffd}},
      {"pair in reverse order", u"\xDE00\xD83D", {kFffd, kFffd}},
      {"two highs then a low: the second pairs", u"\xD83D\xD83D\xDE00", {kFffd, U'\U0001F600'}},
      {"pair after an unpaired low", u"\xDC00\xD83D\xDE00", {kFffd, U'\U0001F600'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Goes through UTF-8 and back, so a failure here can also come from decodeUtf8; the UTF-8
    // tests above tell the two apart.
    EXPECT_EQ(decodeUtf8(utf16ToUtf8(c.utf16)), c.expected);
  }
}

// General categories and properties as flags, named as in the database.
enum Props : unsigned { none = 0, L = 1, Lu = 2, Ll = 4, N = 8, WS = 16 };

// Without this overload, L | Lu would be a plain unsigned, which does not convert back to Props,
// and the table rows would not compile. L | Lu is 1 | 2 = 3.
constexpr Props operator|(Props a, Props b) {
  return static_cast<Props>(unsigned{a} | unsigned{b});
}

// What the lookups must answer for one code point. The three mappings are one to one, and a
// character without a mapping is expected to return itself.
struct CharCase {
  char32_t cp;
  const char* label;
  Props props;
  char32_t lower;
  char32_t upper;
  char32_t folded;
};

// Asks each predicate separately and does not derive one flag from another, so a contradiction
// such as upper case without being a letter shows up as a wrong combination. A capital A gives 1 |
// 2 = 3, a space gives 16.
Props propsOf(char32_t cp) {
  return static_cast<Props>((isLetter(cp) ? L : none) | (isUpper(cp) ? Lu : none) |
                            (isLower(cp) ? Ll : none) | (isNumber(cp) ? N : none) |
                            (isWhiteSpace(cp) ? WS : none));
}

TEST(Properties, TellingCharacters) {
  // The rows are picked where one property does not follow from another. Lu does not imply a lower
  // case (U+1D538), a lower case does not imply Lu (the Roman numeral), and folding can differ
  // from lower-casing: the final sigma and the micro sign are their own lower case but fold to
  // other letters. Surrogates and values beyond U+10FFFF must have no property and map to
  // themselves, so the lookups have to accept any 32-bit value.
  const CharCase cases[] = {
      {U'A', "A", L | Lu, U'a', U'A', U'a'},
      {U'z', "z", L | Ll, U'z', U'Z', U'z'},
      {U'7', "7", N, U'7', U'7', U'7'},
      {U'_', "underscore", none, U'_', U'_', U'_'},
      {U'\u0401', "Ё", L | Lu, U'\u0451', U'\u0401', U'\u0451'},
      {U'\u0451', "ё", L | Ll, U'\u0451', U'\u0401', U'\u0451'},
      {U'\u042F', "Я", L | Lu, U'\u044F', U'\u042F', U'\u044F'},
      {U'\u0436', "ж", L | Ll, U'\u0436', U'\u0416', U'\u0436'},
      {U'\u0462', "Ѣ yat, alternating pairs", L | Lu, U'\u0463', U'\u0462', U'\u0463'},
      {U'\u04C0', "Ӏ palochka, lower case far away", L | Lu, U'\u04CF', U'\u04C0', U'\u04CF'},
      {U'\u0482', "҂ thousands sign inside the Cyrillic block", none, U'\u0482', U'\u0482', U'\u0482'},
      {U'\u03A3', "Σ", L | Lu, U'\u03C3', U'\u03A3', U'\u03C3'},
      {U'\u03C2', "ς final sigma", L | Ll, U'\u03C2', U'\u03A3', U'\u03C3'},
      {U'\u0130', "İ: simple lower is plain i, no simple folding", L | Lu, U'i', U'\u0130', U'\u0130'},
      {U'\u0131', "ı dotless i", L | Ll, U'\u0131', U'I', U'\u0131'},
      {U'\u00DF', "ß: no simple upper case", L | Ll, U'\u00DF', U'\u00DF', U'\u00DF'},
      {U'\u1E9E', "ẞ folds to ß (status S)", L | Lu, U'\u00DF', U'\u1E9E', U'\u00DF'},
      {U'\u01C5', "ǅ titlecase: a letter, neither Lu nor Ll", L, U'\u01C6', U'\u01C4', U'\u01C6'},
      {U'\u212A', "Kelvin sign", L | Lu, U'k', U'\u212A', U'k'},
      {U'\u00B5', "µ micro sign folds to Greek mu", L | Ll, U'\u00B5', U'\u039C', U'\u03BC'},
      {U'\u02B0', "ʰ modifier letter", L, U'\u02B0', U'\u02B0', U'\u02B0'},
      {U'\u00AA', "ª ordinal indicator (Lo)", L, U'\u00AA', U'\u00AA', U'\u00AA'},
      {U'\u4E2D', "中 inside a First/Last range", L, U'\u4E2D', U'\u4E2D', U'\u4E2D'},
      {U'\u9FFF', "last CJK ideograph of its range", L, U'\u9FFF', U'\u9FFF', U'\u9FFF'},
      {U'\uD7A3', "last Hangul syllable", L, U'\uD7A3', U'\uD7A3', U'\uD7A3'},
      {U'\U00020000', "first CJK Extension B ideograph", L, U'\U00020000', U'\U00020000', U'\U00020000'},
      {U'\U00010400', "Deseret capital: astral case pair", L | Lu, U'\U00010428', U'\U00010400',
       U'\U00010428'},
      {U'\U0001D538', "double-struck A: Lu without mapping", L | Lu, U'\U0001D538', U'\U0001D538',
       U'\U0001D538'},
      {U'\u0663', "Arabic-Indic three", N, U'\u0663', U'\u0663', U'\u0663'},
      {U'\u0969', "Devanagari three", N, U'\u0969', U'\u0969', U'\u0969'},
      {U'\uFF11', "fullwidth one", N, U'\uFF11', U'\uFF11', U'\uFF11'},
      {U'\U0001D7CE', "mathematical bold zero", N, U'\U0001D7CE', U'\U0001D7CE', U'\U0001D7CE'},
      {U'\u00B2', "superscript two (No)", N, U'\u00B2', U'\u00B2', U'\u00B2'},
      {U'\u216B', "Roman numeral twelve: Nl with a lower case", N, U'\u217B', U'\u216B', U'\u217B'},
      {U' ', "space", WS, U' ', U' ', U' '},
      {U'\t', "tab", WS, U'\t', U'\t', U'\t'},
      {U'\u0085', "next line", WS, U'\u0085', U'\u0085', U'\u0085'},
      {U'\u00A0', "no-break space", WS, U'\u00A0', U'\u00A0', U'\u00A0'},
      {U'\u2028', "line separator", WS, U'\u2028', U'\u2028', U'\u2028'},
      {U'\u3000', "ideographic space", WS, U'\u3000', U'\u3000', U'\u3000'},
      {U'\u200B', "zero width space is not White_Space", none, U'\u200B', U'\u200B', U'\u200B'},
      {U'\uFEFF', "byte order mark", none, U'\uFEFF', U'\uFEFF', U'\uFEFF'},
      {U'\U0001F600', "emoji", none, U'\U0001F600', U'\U0001F600', U'\U0001F600'},
      {U'\u0378', "unassigned", none, U'\u0378', U'\u0378', U'\u0378'},
      {char32_t{0xD800}, "surrogate", none, char32_t{0xD800}, char32_t{0xD800}, char32_t{0xD800}},
      {char32_t{0x110000}, "beyond the code space", none, char32_t{0x110000}, char32_t{0x110000},
       char32_t{0x110000}},
      {char32_t{0xFFFFFFFF}, "all bits set", none, char32_t{0xFFFFFFFF}, char32_t{0xFFFFFFFF},
       char32_t{0xFFFFFFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(propsOf(c.cp), c.props);
    EXPECT_EQ(toLower(c.cp), c.lower);
    EXPECT_EQ(toUpper(c.cp), c.upper);
    EXPECT_EQ(foldCase(c.cp), c.folded);
  }
}

// Digits and letters are checked with their direct neighbours, such as '/' and ':' around 0 to 9,
// and with look-alikes outside ASCII, which must not count. The Cyrillic test is by block, not by
// letter: U+0482 is a sign and still belongs, while U+0500 and U+1C80 do not.
TEST(Properties, AsciiAndCyrillicClassesAtTheirBoundaries) {
  struct Case {
    char32_t cp;
    bool digit;
    bool letter;
    bool cyrillic;
  };
  const Case cases[] = {
      {U'/', false, false, false},      {U'0', true, false, false},       {U'9', true, false, false},
      {U':', false, false, false},      {U'@', false, false, false},      {U'A', false, true, false},
      {U'Z', false, true, false},       {U'[', false, false, false},      {U'`', false, false, false},
      {U'a', false, true, false},       {U'z', false, true, false},       {U'{', false, false, false},
      {U'\u00C9', false, false, false}, {U'\u0660', false, false, false}, {U'\uFF10', false, false, false},
      {U'\u03FF', false, false, false}, {U'\u0400', false, false, true},  {U'\u0482', false, false, true},
      {U'\u04FF', false, false, true},  {U'\u0500', false, false, false}, {U'\u1C80', false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexOf(std::u32string(1, c.cp)));
    EXPECT_EQ(isASCIIDigit(c.cp), c.digit);
    EXPECT_EQ(isASCIILetter(c.cp), c.letter);
    EXPECT_EQ(isCyrillic(c.cp), c.cyrillic);
  }
}

TEST(CaseStrings, LowerAndUpperOfMixedText) {
  struct Case {
    const char* label;
    std::string input;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {"ascii", "HeLLo, World 42!", "hello, world 42!", "HELLO, WORLD 42!"},
      {"ПРИВЕТ Мир", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x9C\xD0\xB8\xD1\x80",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
       "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2 \xD0\x9C\xD0\x98\xD0\xA0"},
      {"Ёлка and ёж", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 and \xD1\x91\xD0\xB6",
       "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 and \xD1\x91\xD0\xB6",
       "\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90 AND \xD0\x81\xD0\x96"},
      {"ΣΟΦΟΣ: simple mapping has no final sigma", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x83", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3"},
      {"İstanbul keeps its length", "\xC4\xB0stanbul", "istanbul", "\xC4\xB0STANBUL"},
      {"straße: ß stays in upper case",
       "stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},
      {"emoji and digits pass through", "A\xF0\x9F\x98\x80\xD9\xA3", "a\xF0\x9F\x98\x80\xD9\xA3",
       "A\xF0\x9F\x98\x80\xD9\xA3"},
      {"Deseret, astral", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(toLower(c.input), c.lower);
    EXPECT_EQ(toUpper(c.input), c.upper);
    // The overloads on code points must agree with the UTF-8 ones, so the same expectations are
    // reused in decoded form.
    EXPECT_EQ(toLower(decodeUtf8(c.input)), decodeUtf8(c.lower));
    EXPECT_EQ(toUpper(decodeUtf8(c.input)), decodeUtf8(c.upper));
  }
}

// The compiled tables and the lookups (with their ASCII and Cyrillic fast
// paths) against the database itself, for every code point. Skipped where
// Debian's unicode-data is not installed; under Wine the Linux root is Z:.
class Database {
 public:
  // Takes the first directory in which all three files open, so data from two installations is
  // never mixed. Returns nullopt when neither directory has the full set.
  static std::optional<Database> load() {
    for (const char* dir : {"/usr/share/unicode/", "Z:/usr/share/unicode/"}) {
      std::ifstream data(std::string(dir) + "UnicodeData.txt");
      std::ifstream folding(std::string(dir) + "CaseFolding.txt");
      std::ifstream propList(std::string(dir) + "PropList.txt");
      if (data && folding && propList) {
        Database db;
        // Must run before readWhiteSpace: it assigns whole Props values and would erase a WS flag
        // set earlier.
        db.readUnicodeData(data);
        db.readCaseFolding(folding);
        db.readWhiteSpace(propList);
        return db;
      }
    }
    return std::nullopt;
  }

  std::string version;
  // One entry for each value from 0 to 0x10FFFF. Code points that the files do not list keep none
  // here and themselves in the three mappings below, which is also what the lookups must answer
  // for them.
  std::vector<Props> props = std::vector<Props>(0x110000, none);
  std::vector<char32_t> lower = identity();
  std::vector<char32_t> upper = identity();
  std::vector<char32_t> folded = identity();

 private:
  static std::vector<char32_t> identity() {
    std::vector<char32_t> v(0x110000);
    for (char32_t cp = 0; cp < v.size(); ++cp) {
      v[cp] = cp;
    }
    return v;
  }

  // Splits a line at its semicolons after cutting the comment that starts at '#', and trims
  // spaces. "0009..000D ; White_Space # Cc" gives "0009..000D" and "White_Space". A line that is
  // empty or all comment gives no fields, which is how the callers that check the size pass over
  // it.
  static std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string field; std::getline(in, field, ';');) {
      const auto first = field.find_first_not_of(' ');
      const auto last = field.find_last_not_of(' ');
      out.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    }
    return out;
  }

  // stoul stops at the first character that is not a hex digit, so "0009..000D" yields 9;
  // readWhiteSpace relies on this. Text without a leading number throws and fails the test.
  static char32_t hex(const std::string& s) { return static_cast<char32_t>(std::stoul(s, nullptr, 16)); }

  void readUnicodeData(std::istream& in) {
    char32_t rangeFirst = 0;
    for (std::string line; std::getline(in, line);) {
      const auto f = fields(line);
      const char32_t cp = hex(f.at(0));
      // Large blocks are given as two lines, the first and last code point. The First line only
      // stores where the range starts; the Last line that follows then fills everything from there
      // up to its own code point.
      if (f.at(1).ends_with(", First>")) {
        rangeFirst = cp;
        continue;
      }
      const char32_t from = f.at(1).ends_with(", Last>") ? rangeFirst : cp;
      const std::string& gc = f.at(2);
      // Letters of the other categories, such as Lt, Lm and Lo, get L alone.
      const Props p = (gc[0] == 'L' ? L : none) | (gc == "Lu" ? Lu : none) | (gc == "Ll" ? Ll : none) |
                      (gc[0] == 'N' ? N : none);
      for (char32_t c = from; c <= cp; ++c) {
        props[c] = p;
      }
      // Fields 12 and 13 hold the simple upper and lower case mappings. An empty field leaves the
      // identity set at construction.
      if (!f.at(12).empty()) {
        upper[cp] = hex(f.at(12));
      }
      if (!f.at(13).empty()) {
        lower[cp] = hex(f.at(13));
      }
    }
  }

  void readCaseFolding(std::istream& in) {
    for (std::string line; std::getline(in, line);) {
      // The version is read from the raw line, because fields() would cut the whole header as a
      // comment. The prefix is 14 characters long, so what stands between it and ".txt" is the
      // version.
      if (version.empty() && line.starts_with("# CaseFolding-")) {
        version = line.substr(14, line.find(".txt") - 14);
      }
      const auto f = fields(line);
      // Only common (C) and simple (S) foldings map to a single code point. Full (F) and Turkic
      // (T) entries are passed over, which is why U+0130 is expected to fold to itself. The size
      // check comes first, since comment lines have no fields.
      if (f.size() >= 3 && (f[1] == "C" || f[1] == "S")) {
        folded[hex(f[0])] = hex(f[2]);
      }
    }
  }

  void readWhiteSpace(std::istream& in) {
    for (std::string line; std::getline(in, line);) {
      const auto f = fields(line);
      if (f.size() == 2 && f[1] == "White_Space") {
        const auto dots = f[0].find("..");
        // A single code point is treated as a range of one. For "0009..000D" the part after the
        // dots gives 0xD, and hex(f[0]) in the loop stops at the dots and gives 9.
        const char32_t last = hex(dots == std::string::npos ? f[0] : f[0].substr(dots + 2));
        for (char32_t c = hex(f[0]); c <= last; ++c) {
          // Adds the flag to the category already stored instead of replacing it.
          props[c] = props[c] | WS;
        }
      }
    }
  }
};

TEST(Properties, EveryCodePointAgreesWithTheDatabase) {
  const auto db = Database::load();
  if (!db) {
    GTEST_SKIP() << "Unicode Character Database (unicode-data) not installed";
  }
  // A mismatch here means that the installed files and the compiled tables are of different
  // Unicode versions, which would also explain differences found below.
  EXPECT_EQ(unicodeVersion(), db->version);
  // Differences are collected and reported once, as one expectation per code point could print
  // over a million failures.
  std::vector<std::string> failures;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (propsOf(cp) != db->props[cp] || toLower(cp) != db->lower[cp] || toUpper(cp) != db->upper[cp] ||
        foldCase(cp) != db->folded[cp]) {
      failures.push_back(hexOf(std::u32string(1, cp)));
    }
  }
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " code points differ, the first: " << failures.front();
}

}  // namespace
}  // namespace zemvo::text
