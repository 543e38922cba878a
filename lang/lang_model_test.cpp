/*
 * Checks the loading chain of the language model from the bottom up: gzip decompression, the JSON
 * text scan, the two parsers, the loaders that take a path, plausibility scoring, and last the
 * process-wide model with the data built into the program. Inputs are mostly made in memory:
 * gzip() compresses a JSON text, FakeFiles maps it to a path, and its lookup stands in for the
 * embedded files. Failures are silent in the loaders, so the checks look for empty tables, error
 * codes or the loaded flag. Only the last tests depend on the embedded data itself.
 */
#include "lang/lang_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "text/text.h"
#include "words/word_lists.h"

namespace zemvo {
namespace {

using Bytes = std::vector<unsigned char>;

// Builds one complete gzip member in memory. Adding 16 to the window bits makes zlib write a gzip
// header and trailer instead of its own wrapper. The buffer gets the size deflateBound gives for
// this stream, so a single deflate call with Z_FINISH must reach Z_STREAM_END; the resize then
// cuts it to the bytes really written.
Bytes gzip(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  // zlib declares the input pointer non-const by default, hence the const_cast; deflate only reads
  // through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Takes the first argument by value, so the caller's bytes stay unchanged and can be reused in
// further cases.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes bytesOf(std::string_view s) {
  return {s.begin(), s.end()};
}

// Embedded files for one test: path to bytes.
struct FakeFiles {
  // The transparent comparator lets find() take the string_view path directly; with plain
  // std::less<std::string> that call would not compile.
  std::map<std::string, Bytes, std::less<>> files;
  // The returned function keeps a pointer to this object and hands out spans into the stored
  // vectors. The FakeFiles must therefore outlive it, and an entry must not be replaced while a
  // span into it is in use. Files added later are seen by a lookup made earlier.
  EmbeddedFileLookup lookup() const {
    return [this](std::string_view path) -> std::optional<std::span<const unsigned char>> {
      const auto it = files.find(path);
      if (it == files.end()) return std::nullopt;
      return std::span<const unsigned char>(it->second);
    };
  }
};

// ---- gzip ----

TEST(InflateGzip, DecompressesOneOrMoreMembers) {
  const GzBytes one = inflateGzip(gzip("[\"привет\"]"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one.bytes, "[\"привет\"]");

  // Members that follow one another decompress to one joined text, as RFC 1952 allows.
  const GzBytes two = inflateGzip(concat(gzip("ab"), gzip("cd")));
  ASSERT_TRUE(two);
  EXPECT_EQ(two.bytes, "abcd");

  // A member holding no data is a success with empty bytes, so callers have to look at the error
  // and not at the length.
  const GzBytes empty = inflateGzip(gzip(""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.bytes, "");
}

TEST(InflateGzip, GrowsPastAWrongSizeInTheTrailer) {
  const std::string big(300000, 'q');
  Bytes gz = gzip(big);
  // ISIZE claims 1 byte; the member's CRC still covers the real data, so only the length check fails.
  const GzBytes lied = [&] {
    Bytes copy = gz;
    // The last four bytes are the length, lowest byte first. 300000 is stored as E0 93 04 00 and
    // becomes 01 00 00 00. A reader that sizes its buffer from this field would start with one
    // byte and must still get through all the data before it compares lengths.
    copy[copy.size() - 4] = 1;
    copy[copy.size() - 3] = copy[copy.size() - 2] = copy[copy.size() - 1] = 0;
    return inflateGzip(copy);
  }();
  EXPECT_EQ(lied.error, GzError::damaged);
  const GzBytes ok = inflateGzip(gz);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.bytes, big);
}

TEST(InflateGzip, RejectsDamagedInput) {
  const Bytes good = gzip("[\"a\",\"b\",\"c\"]");
  Bytes badCrc = good;
  // The trailer is eight bytes, the CRC and then the length, so the sixth byte from the end is
  // inside the CRC.
  badCrc[badCrc.size() - 6] ^= 0xFF;
  Bytes badData = good;
  // The header written by gzip() is ten bytes long, so index 12 is the third byte of the
  // compressed data.
  badData[12] ^= 0xFF;
  Bytes badMethod = good;
  // Byte 2 of the header names the compression method; 8 is deflate, the one method gzip defines.
  badMethod[2] = 7;

  const struct {
    const char* name;
    Bytes input;
    GzError error;
  } cases[] = {
      {"empty", {}, GzError::notGzip},
      {"plain JSON", bytesOf("[\"a\",\"b\",\"c\",\"d\",\"e\"]"), GzError::notGzip},
      {"zlib stream, not gzip",
       bytesOf("\x78\x9c\x8b\x56\x4a\x54\x52\x8a\x05\x00\x0a\x1e\x02\x4f\x00\x00\x00\x00"), GzError::notGzip},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 8), GzError::notGzip},
      {"cut inside the data", Bytes(good.begin(), good.begin() + 20), GzError::damaged},
      {"cut inside the trailer", Bytes(good.begin(), good.end() - 3), GzError::damaged},
      {"damaged CRC", badCrc, GzError::damaged},
      {"damaged data", badData, GzError::damaged},
      {"unknown method", badMethod, GzError::damaged},
      {"trailing garbage", concat(good, bytesOf("garbage")), GzError::damaged},
      {"trailing zeros", concat(good, Bytes(8, 0)), GzError::damaged},
      {"second member cut", concat(good, Bytes(good.begin(), good.end() - 1)), GzError::damaged},
  };
  // The bytes must be empty along with each error. In the case of the cut second member the first
  // one is whole, yet its text must not be returned: a caller gets everything or nothing.
  for (const auto& c : cases) {
    const GzBytes r = inflateGzip(c.input);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.bytes, "") << c.name;
  }
}

TEST(InflateGzip, RefusesOutputBeyondTheLimit) {
  // One byte above the 64 MiB limit. Zeros shrink about a thousandfold, so the compressed input is
  // only some tens of kilobytes and only the output size can give it away.
  const std::string zeros(maxInflatedSize + 1, '\0');
  EXPECT_EQ(inflateGzip(gzip(zeros)).error, GzError::tooLarge);
}

// ---- JSON ----

// The fast check walks eight bytes at a time; pieces in every alignment, compared with the reference decoder
// (which changes exactly the ill-formed input).
TEST(ScanJsonText, AgreesWithTheReferenceDecoderInEveryAlignment) {
  // The order matters to the selection below: indexes 0 to 5 are well-formed, 6 to 14 are pieces
  // that are ill-formed alone, plus the NUL. The NUL needs its explicit length, since a view made
  // from the bare literal would be empty.
  const std::string_view pieces[] = {"a",
                                     "\"",
                                     "п",
                                     "ё",
                                     "€",
                                     "😀",
                                     "\x80",
                                     "\xc0\x80",
                                     "\xc1\xbf",
                                     "\xd0",
                                     "\xe0\x9f\xbf",
                                     "\xed\xa0\x80",
                                     "\xf4\x90\x80\x80",
                                     "\xff",
                                     std::string_view("\0", 1)};
  // A fixed seed and wrapping 32-bit arithmetic give the same texts on every run, so a failure can
  // be repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Texts have 1 to 24 pieces of one to four bytes each, which moves every kind of piece across
    // the eight-byte boundaries.
    const int length = 1 + round % 24;
    for (int i = 0; i < length; ++i) {
      state = state * 1664525u + 1013904223u;
      // Mostly well-formed pieces, so that long valid runs occur.
      const std::size_t pick = (state >> 8) % 64;
      // Of the 64 values of pick, 60 choose a well-formed piece, ten for each of the six; the
      // other four choose among the nine bad ones. For example, pick 13 gives index 1, the quote.
      text += pieces[pick < 60 ? pick % 6 : 6 + (state >> 16) % 9];
    }
    // Validity is judged on the joined text, because bad pieces can combine into a good one: \xd0
    // followed by \x80 is U+0400. The NUL needs a test of its own, as it is well-formed UTF-8 and
    // survives the round trip.
    const bool valid =
        text::encodeUtf8(text::decodeUtf8(text)) == text && text.find('\0') == std::string::npos;
    const std::optional<std::size_t> quotes = scanJsonText(text);
    // ASSERT ends the test at the first disagreement and prints the text with its unreadable bytes
    // escaped.
    ASSERT_EQ(quotes.has_value(), valid) << ::testing::PrintToString(text);
    if (quotes) {
      ASSERT_EQ(*quotes, static_cast<std::size_t>(std::count(text.begin(), text.end(), '"')));
    }
  }
}

TEST(ParseWords, AcceptsOnlyAnArrayOfStrings) {
  const struct {
    const char* json;
    std::vector<std::string> members;  // empty: the result must be empty
  } cases[] = {
      {R"(["а","в","ёж"])", {"а", "в", "ёж"}},
      {" [ \"x\" ,\n\"x\" ] \n", {"x"}},
      {R"(["\u0451\u0436","don't","a\"b"])", {"ёж", "don't", "a\"b"}},
      {"[]", {}},
      {"{}", {}},
      {R"({"a":"b"})", {}},
      {R"("word")", {}},
      {"null", {}},
      {"", {}},
      {R"(["a",1])", {}},
      {R"(["a",null])", {}},
      {R"(["a",true])", {}},
      {R"(["a",["b"]])", {}},
      {R"(["a",{}])", {}},
      {R"(["a")", {}},
      {R"(["a"] ["b"])", {}},
      {R"(["a",])", {}},
      {"[\"\xf0\x9f\x98\x80\xe2\x82\xac\"]", {"\xf0\x9f\x98\x80\xe2\x82\xac"}},  // four and three bytes
      // Ill-formed UTF-8: a stray byte, an overlong form, a surrogate, beyond U+10FFFF, a cut sequence.
      {"[\"a\xff\"]", {}},
      {"[\"\xc0\x80\"]", {}},
      {"[\"\xe0\x9f\xbf\"]", {}},
      {"[\"\xed\xa0\x80\"]", {}},
      {"[\"\xf4\x90\x80\x80\"]", {}},
      {"[\"\xd0\"]", {}},
      {"[\"ok\"] \xd0", {}},
  };
  // Equal size together with every listed member being present means the table holds exactly those
  // words. For a case with no members the size check alone demands an empty table.
  for (const auto& c : cases) {
    const WordTable t = parseWords(c.json);
    EXPECT_EQ(t.size(), c.members.size()) << c.json;
    for (const std::string& m : c.members) EXPECT_TRUE(t.contains(m)) << c.json << " / " << m;
  }
  // A raw NUL is not JSON, wherever it stands.
  EXPECT_TRUE(parseWords(std::string("[\"a\"]\0junk", 10)).empty());
  // The lengths are given because a string built from the bare literal would end at the NUL. The
  // three texts put it after a complete array, inside a text shorter than eight bytes, and at
  // index 13, in the second group of eight.
  EXPECT_TRUE(parseWords(std::string("[\"a\0b\"]", 7)).empty());
  EXPECT_TRUE(parseWords(std::string("[\"abcdefghijk\0lmnopqrstu\"]", 26)).empty());

  // Long words, and more of them than the quick size estimate expects.
  std::string longWords = "[";
  // The letters repeat after 26 words, but the number at the end keeps all 50 distinct: words 0
  // and 26 both start with a's and end in 0 and 26.
  for (int i = 0; i < 50; ++i)
    longWords += "\"" + std::string(300, static_cast<char>('a' + i % 26)) + std::to_string(i) + "\",";
  // The last word is three escaped quotes. It takes five quote bytes instead of the usual two, so
  // the quote count is not simply twice the number of words.
  longWords += "\"\\\"\\\"\\\"\"]";
  const WordTable longTable = parseWords(longWords);
  EXPECT_EQ(longTable.size(), 51u);
  EXPECT_TRUE(longTable.contains(std::string(300, 'c') + "2"));
  EXPECT_TRUE(longTable.contains("\"\"\""));
}

TEST(ParseTrigrams, AcceptsOnlyAnObjectOfNumbers) {
  const TrigramTable t =
      parseTrigrams(R"({" ab":-1.5,"abc":-2,"abc":-4.25," ё ":-1e-3,"big":3,"0":-0,"e":2E+2})");
  // Seven entries with "abc" given twice leave six keys.
  EXPECT_EQ(t.size(), 6u);
  EXPECT_EQ(t.find("e"), 200.0);
  // The text -0 gives a negative zero, which compares equal to 0.0.
  EXPECT_EQ(t.find("0"), 0.0);
  EXPECT_EQ(t.find(" ab"), -1.5);
  EXPECT_EQ(t.find("abc"), -4.25);  // a repeated key keeps its last value
  EXPECT_EQ(t.find(" ё "), -1e-3);
  EXPECT_EQ(t.find("big"), 3.0);
  // Values round-trip exactly.
  EXPECT_EQ(parseTrigrams(R"({"abc":-12.962543870830524})").find("abc"), -12.962543870830524);

  // One bad value discards the whole object: 1e308 fits a double, but 9e308 beside it does not.
  // Numbers too small for a double, such as 1e-400, are refused as well instead of becoming zero.
  // The empty object is here because it has no entries, so its table is empty too.
  for (const char* bad : {"{}",
                          "[]",
                          R"([-1.5])",
                          R"({"abc":"x"})",
                          R"({"abc":true})",
                          R"({"abc":null})",
                          R"({"abc":[1]})",
                          R"({"abc":{}})",
                          R"({"abc":1e999})",
                          R"({"abc":1e308, "x":9e308})",
                          R"({"abc":1e-400})",
                          R"({"abc":01})",
                          R"({"abc":-})",
                          R"({"abc":1.})",
                          R"({"abc":.5})",
                          R"({"abc":+1})",
                          R"({"abc":-1,})",
                          R"({"abc":-1)",
                          R"({"abc":NaN})",
                          R"(-1)",
                          ""}) {
    EXPECT_TRUE(parseTrigrams(bad).empty()) << bad;
  }

  // Long fractions, such as once crashed the reader's own number conversion.
  const std::string zeros(800, '0');
  EXPECT_EQ(parseTrigrams("{\"abc\":-1." + zeros + "}").find("abc"), -1.0);
  // The value is 9e-803, far below the smallest double, so the object is refused and the key is
  // not found.
  EXPECT_EQ(parseTrigrams("{\"abc\":-0.00" + zeros + "9}").find("abc"), std::nullopt);
  // A bare number is no array, but the reader still has to get through its long fraction without
  // trouble.
  EXPECT_TRUE(parseWords("0." + zeros + "99999971646721686721630510612490").empty());
}

// ---- loading by path ----

TEST(LoadByPath, AnyFailureGivesAnEmptyTable) {
  FakeFiles f;
  f.files["words.gz"] = gzip(R"(["a","b"])");
  f.files["trigrams.gz"] = gzip(R"({"abc":-1})");
  f.files["plain"] = bytesOf(R"(["a","b"])");
  // Dropping five bytes removes the length and the last byte of the CRC; the compressed data
  // itself is whole.
  f.files["cut"] = Bytes(f.files["words.gz"].begin(), f.files["words.gz"].end() - 5);
  // Intact gzip and valid JSON, but an object with a string value suits neither loader.
  f.files["shape"] = gzip(R"({"a":"b"})");
  const EmbeddedFileLookup find = f.lookup();

  EXPECT_EQ(loadWords("words.gz", find).size(), 2u);
  EXPECT_EQ(loadTrigrams("trigrams.gz", find).find("abc"), -1.0);
  // Each loader is also given the other one's good file, which must fail on its shape alone.
  for (const char* path : {"absent", "plain", "cut", "shape", "trigrams.gz"}) {
    EXPECT_TRUE(loadWords(path, find).empty()) << path;
  }
  for (const char* path : {"absent", "plain", "cut", "shape", "words.gz"}) {
    EXPECT_TRUE(loadTrigrams(path, find).empty()) << path;
  }
  EXPECT_EQ(loadGzBytes("absent", find).error, GzError::missing);
  EXPECT_EQ(loadGzBytes("plain", find).error, GzError::notGzip);
  EXPECT_EQ(loadGzBytes("cut", find).error, GzError::damaged);
  EXPECT_EQ(loadGzBytes("words.gz", find).bytes, R"(["a","b"])");
}

// The lists expected in the Russian word table whatever the data files hold. A new list merged
// into that table belongs here too, or its words go unchecked.
const std::vector<const WordSet*>& russianExtensions() {
  static const std::vector<const WordSet*> lists = {&russianNetSlang(),      &russianTechSlang(),
                                                    &russianAbbreviations(), &russianInterjections(),
                                                    &russianExtraWords(),    &russianBrandWords()};
  return lists;
}

// Run on models with no data, with small data and with the embedded data, because the built-in
// words must be present in each.
void expectBuiltInWordsAreMembers(const LangData& d) {
  for (const WordSet* list : russianExtensions()) {
    for (const std::string& w : *list) EXPECT_TRUE(d.wordsRu.contains(w)) << w;
  }
  for (const std::string& w : englishNetSlang()) EXPECT_TRUE(d.wordsEn.contains(w)) << w;
}

TEST(LoadLangData, WithoutDataOnlyTheBuiltInWordsAreKnown) {
  FakeFiles none;
  FakeFiles damaged;
  for (const char* path : {"data/trigrams_ru.json.gz", "data/trigrams_en.json.gz", "data/words_ru.json.gz",
                           "data/words_en.json.gz"}) {
    damaged.files[path] = bytesOf("not gzip at all, not even close");
  }
  // Absent and unreadable files must lead to the same model.
  for (const FakeFiles* files : {&none, &damaged}) {
    const LangData d = loadLangData(files->lookup());
    EXPECT_TRUE(d.trigramsRu.empty());
    EXPECT_TRUE(d.trigramsEn.empty());
    expectBuiltInWordsAreMembers(d);
    // No file supplied these words, so they can only come from the built-in lists; the two below
    // that must be absent show that nothing else has filled the tables.
    EXPECT_TRUE(d.wordsRu.contains("сообщаем"));
    EXPECT_TRUE(d.wordsRu.contains("эге-гей"));
    EXPECT_TRUE(d.wordsRu.contains("прокси-сервер"));
    EXPECT_FALSE(d.wordsRu.contains("привет"));
    EXPECT_FALSE(d.wordsEn.contains("hello"));
    // The built-in words make the word tables non-empty, but the trigram tables are empty, and
    // that keeps the flag false.
    EXPECT_FALSE(d.loaded);
    for (const char* w : {"привет", "hello", "a", "я", "x1-"}) {
      // With no table every window counts -20, and the mean of equal values is -20 whatever the
      // length of the word.
      EXPECT_EQ(d.plausibility(w, true), -20.0) << w;
      EXPECT_EQ(d.plausibility(w, false), -20.0) << w;
    }
  }
}

TEST(LoadLangData, LoadsTheFourFilesAndAddsTheBuiltInWords) {
  FakeFiles f;
  f.files["data/trigrams_ru.json.gz"] = gzip(R"({" я ":-3.5})");
  f.files["data/trigrams_en.json.gz"] = gzip(R"({" a ":-4.5})");
  f.files["data/words_ru.json.gz"] = gzip(R"(["привет","я"])");
  f.files["data/words_en.json.gz"] = gzip(R"(["hello","a"])");
  const LangData d = loadLangData(f.lookup());
  EXPECT_TRUE(d.loaded);
  EXPECT_TRUE(d.wordsRu.contains("привет"));
  EXPECT_TRUE(d.wordsEn.contains("hello"));
  EXPECT_FALSE(d.wordsEn.contains("привет"));
  expectBuiltInWordsAreMembers(d);
  // A one-letter word has a single window, the letter between two spaces, so its score is that
  // table entry itself.
  EXPECT_EQ(d.plausibility("я", true), -3.5);
  EXPECT_EQ(d.plausibility("a", false), -4.5);
  EXPECT_TRUE(d.shortEn.empty());  // optional: without it only the built-in short words convert

  f.files["data/short_en.json.gz"] = gzip(R"(["two"])");
  EXPECT_TRUE(loadLangData(f.lookup()).shortEn.contains("two"));

  // One missing trigram table is enough to clear the flag.
  f.files.erase("data/trigrams_en.json.gz");
  // The word files and the Russian trigrams are still there; the flag needs all four tables.
  EXPECT_FALSE(loadLangData(f.lookup()).loaded);
}

// ---- plausibility ----

TEST(Plausibility, MeanOfWindowLogFrequencies) {
  // Only the trigram tables are filled. A word of n characters, with a space added at each end,
  // has n windows, so the sum is divided by n. For "abd" these are " ab", "abd" and "bd ": (-2 -
  // 20 - 20) / 3 = -14.
  LangData d;
  d.trigramsRu = parseTrigrams(R"({" в ":-3," ёж":-4,"ёж ":-6," еж":-9," ел":-2,"ел ":-4})");
  d.trigramsEn = parseTrigrams(R"({" a ":-5," ab":-2,"abc":-4,"bc ":-6," it":-3,"it ":-5})");
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* word;
    bool russian;
    double score;
  } cases[] = {
      {"", true, -inf},
      {"", false, -inf},
      {"в", true, -3.0},     // one letter: its space-letter-space window
      {"В", true, -3.0},     // case does not matter
      {"я", true, -20.0},    // one letter the table lacks
      {"abc", false, -4.0},  // (-2 - 4 - 6) / 3
      {"ABC", false, -4.0},
      {"aBc", false, -4.0},
      {"abd", false, (-2.0 - 20 - 20) / 3},  // one unseen window adds -20/n
      {"abcd", false, (-2.0 - 4 - 20 - 20) / 4},
      {"ёж", true, -5.0},  // ё has windows of its own
      {"Ёж", true, -5.0},
      {"еж", true, (-9.0 - 20) / 2},  // е is not folded into ё
      {"a", false, -5.0},
      {"a", true, -20.0},  // a Latin letter in Russian scoring
      {"ел", true, -3.0},
      {"е1", true, -20.0},  // a digit spoils every window containing it
      {"it's", false, (-3.0 - 20 - 20 - 20) / 4},
      {"i-t", false, -20.0},
      {"в ", true, (-3.0 - 20) / 2},  // a space in the word is a character like any other
      {"\xff", true, -20.0},          // ill-formed UTF-8 scores as U+FFFD
  };
  // EXPECT_DOUBLE_EQ allows for rounding in the last bits of the mean and also accepts two equal
  // infinities.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(d.plausibility(c.word, c.russian), c.score) << c.word << (c.russian ? " ru" : " en");
  }
}

// ---- the process-wide model and the shipped data ----

bool shippedDataPresent() {
  // True only when all four main files are embedded; it looks for their presence and does not
  // decompress them.
  for (const char* path : {"data/trigrams_ru.json.gz", "data/trigrams_en.json.gz", "data/words_ru.json.gz",
                           "data/words_en.json.gz"}) {
    if (!embeddedLangFile(path)) return false;
  }
  return true;
}

TEST(GetLangData, LoadsOnceForConcurrentCallers) {
  std::vector<const LangData*> seen(4, nullptr);
  {
    // Each thread writes its own element and the vector is never resized, so no lock is needed.
    // The jthreads join when this block ends, before the results are read below.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, i] { seen[i] = &getLangData(); });
  }
  // Equal addresses show that all callers got the same record, not equal copies.
  for (const LangData* p : seen) EXPECT_EQ(p, &getLangData());
  expectBuiltInWordsAreMembers(getLangData());
}

TEST(ShippedData, LoadsWithTheExpectedForm) {
  // Every build embeds the data: without it Zemvo converts nothing, so its absence is a build fault.
  ASSERT_TRUE(shippedDataPresent()) << "the data files were not embedded in this build";
  const LangData& d = getLangData();
  EXPECT_TRUE(d.loaded);
  // The ranges of the two word tables do not overlap, so swapped word files would fail here, as
  // would heavily shortened ones.
  EXPECT_THAT(d.wordsRu.size(), ::testing::AllOf(::testing::Ge(150000u), ::testing::Le(180000u)));
  EXPECT_THAT(d.wordsEn.size(), ::testing::AllOf(::testing::Ge(50000u), ::testing::Le(70000u)));
  EXPECT_THAT(d.trigramsRu.size(), ::testing::AllOf(::testing::Ge(8000u), ::testing::Le(16000u)));
  EXPECT_THAT(d.trigramsEn.size(), ::testing::AllOf(::testing::Ge(6000u), ::testing::Le(12000u)));
  for (const char* w : {"привет", "сообщаем", "я"}) EXPECT_TRUE(d.wordsRu.contains(w)) << w;
  for (const char* w : {"hello", "a", "don't", "the"}) EXPECT_TRUE(d.wordsEn.contains(w)) << w;
  // Keys are lower-case and lookups are exact, so a caller must lower-case a word before asking.
  EXPECT_FALSE(d.wordsRu.contains("Привет"));
  // Short English words that may convert: none whose Russian-layout form is a Russian word («in» is «шт»).
  for (const char* w : {"you", "two", "is"}) EXPECT_TRUE(d.shortEn.contains(w)) << w;
  // On the Russian layout "her" comes out as «рук» and "ns" as «ты», both Russian words.
  for (const char* w : {"in", "of", "her", "ns"}) EXPECT_FALSE(d.shortEn.contains(w)) << w;

  for (const TrigramTable* t : {&d.trigramsRu, &d.trigramsEn}) {
    double total = 0;
    // The values are natural logarithms of shares, so each is below zero and their exponentials
    // add up to about 1. A table in another base or with many entries lost would miss that sum.
    for (const auto& [key, value] : *t) {
      EXPECT_LT(value, 0.0) << key;
      total += std::exp(value);
    }
    EXPECT_NEAR(total, 1.0, 1e-4);
  }
  // "ghbdtn" is «привет» typed on the English layout, and «руддщ» is "hello" typed on the Russian
  // one. The proper form must score higher in its own language, or the scores could not tell a
  // wrong layout.
  EXPECT_GT(d.plausibility("привет", true), d.plausibility("ghbdtn", true));
  EXPECT_GT(d.plausibility("hello", false), d.plausibility("руддщ", false));
}

}  // namespace
}  // namespace zemvo
