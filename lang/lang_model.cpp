#include "lang/lang_model.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

// x86-64 always has SSE2; RapidJSON then skips whitespace and scans strings 16 bytes at a time.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include "text/text.h"
#include "text/wiped.h"
#include "words/word_lists.h"

namespace zemvo {

namespace {

// Owns an open inflate stream; inflateEnd runs on every way out.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  z_stream& stream() noexcept { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

GzBytes failure(GzError error) {
  return {{}, error};
}

// The trailer's ISIZE (size modulo 2^32) of the last member, bounded by what
// deflate can produce from this input and by the limit.
std::size_t sizeHint(std::span<const unsigned char> gz) {
  const std::size_t n = gz.size();
  const std::size_t isize = std::size_t{gz[n - 4]} | std::size_t{gz[n - 3]} << 8 |
                            std::size_t{gz[n - 2]} << 16 | std::size_t{gz[n - 1]} << 24;
  const std::size_t ceiling = n < maxInflatedSize / 1100 ? n * 1100 : maxInflatedSize;
  return std::min({isize, ceiling, maxInflatedSize});
}

// The encoding is checked beforehand over the whole text (scanJsonText), several times faster than the
// reader's own check.
// Numbers are handed over as text and converted by std::from_chars: exact, and RapidJSON 1.1.0's own
// full-precision conversion reads out of bounds on some inputs (found by the fuzzer).
constexpr unsigned parseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;

// The SSE2 scanner reads whole aligned 16-byte blocks, so a parsed buffer keeps this much room after its
// text.
constexpr std::size_t readSlack = 16;

// RapidJSON names the handler methods.
// NOLINTBEGIN(readability-identifier-naming)
// Accepts exactly one array whose elements are all strings, handing each to `sink`.
template <class Sink>
struct WordArrayHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, WordArrayHandler<Sink>> {
  explicit WordArrayHandler(Sink& s) : sink(s) {}
  Sink& sink;
  int depth = 0;
  bool Default() { return false; }
  bool StartArray() { return depth++ == 0; }
  bool EndArray(rapidjson::SizeType) { return --depth == 0; }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    if (depth != 1) return false;
    sink.push(std::string_view(s, length));
    return true;
  }
  // The base class would take a number for a string.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
};

struct ViewSink {
  std::vector<std::string_view> words;
  void push(std::string_view w) { words.push_back(w); }
};

// Accepts exactly one object whose values are all numbers.
struct TrigramObjectHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TrigramObjectHandler> {
  std::vector<std::pair<std::string_view, double>> entries;
  std::string_view key;
  int depth = 0;
  bool Default() { return false; }
  bool StartObject() { return depth++ == 0; }
  bool EndObject(rapidjson::SizeType) { return --depth == 0; }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    key = {s, length};
    return depth == 1;
  }
  // A number a 64-bit float cannot hold (overflow or underflow) is refused like any other wrong value.
  bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
    if (depth != 1) return false;
    double value = 0;
    const auto [end, error] = std::from_chars(s, s + length, value);
    if (error != std::errc{} || end != s + length || !std::isfinite(value)) return false;
    entries.emplace_back(key, value);
    return true;
  }
};

// NOLINTEND(readability-identifier-naming)

// `json` has passed scanJsonText.
template <class Handler>
bool parseInPlace(std::string& json, Handler& handler) {
  if (json.capacity() - json.size() < readSlack) json.reserve(json.size() + readSlack);
  rapidjson::InsituStringStream stream(json.data());
  rapidjson::Reader reader;
  return !reader.Parse<parseFlags>(stream, handler).IsError();
}

void addAll(WordTable& table, const WordSet& words) {
  for (const std::string& w : words) table.insert(w);
}

}  // namespace

std::optional<std::size_t> scanJsonText(std::string_view text) noexcept {
  constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t highs = ~lows;
  // 0x80 in each zero byte of x, nothing elsewhere.
  const auto zeroBytes = [](std::uint64_t x) { return ~(((x & lows) + lows) | x | lows); };
  std::size_t quotes = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    // Eight bytes at a time while they hold only ASCII and two-byte sequences (which covers Cyrillic).
    // Per byte, bit 7 of these masks marks: a lead byte 110xxxxx, a continuation byte 10xxxxxx, a byte
    // 111xxxxx, a byte with any of bits 4-1 set (the lead bytes C0 and C1 have none: overlong forms).
    if (end - p >= 8) {
      std::uint64_t block = 0;
      std::memcpy(&block, p, sizeof block);
      const std::uint64_t bit6 = (block << 1) & highs;
      const std::uint64_t bit5 = (block << 2) & highs;
      const std::uint64_t lead = block & highs & bit6 & ~bit5;
      const std::uint64_t continuation = block & highs & ~bit6;
      const std::uint64_t longer = block & highs & bit6 & bit5;
      const std::uint64_t bits4to1 = block & 0x1E1E1E1E1E1E1E1Eu;
      const std::uint64_t payload = ((bits4to1 + lows) | bits4to1) & highs;
      // Each continuation byte right after a lead byte and each lead byte right before one; a lead byte
      // in the last place is left for the next round.
      const std::uint64_t follows = lead << 8;
      if (longer == 0 && (lead & ~payload) == 0 && (continuation & ~follows) == 0 &&
          (follows & ~continuation) == 0) {
        if (zeroBytes(block) != 0) return std::nullopt;
        quotes += static_cast<std::size_t>(std::popcount(zeroBytes(block ^ 0x2222222222222222u)));
        p += (lead >> 63) != 0 ? 7 : 8;
        continue;
      }
    }
    const unsigned c = *p;
    if (c < 0x80) {
      if (c == 0) return std::nullopt;
      quotes += c == '"' ? 1 : 0;
      ++p;
    } else if (c - 0xC2 < 0x1E) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return std::nullopt;
      p += 2;
    } else if (c - 0xE0 < 0x10) {
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return std::nullopt;
      if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0)) return std::nullopt;
      p += 3;
    } else if (c - 0xF0 < 0x05) {
      if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
        return std::nullopt;
      }
      if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return std::nullopt;
      p += 4;
    } else {
      return std::nullopt;
    }
  }
  return quotes;
}

GzBytes inflateGzip(std::span<const unsigned char> gz) {
  // Header (10) and trailer (8) of the smallest member.
  if (gz.size() < 18 || gz[0] != 0x1f || gz[1] != 0x8b) return failure(GzError::notGzip);
  if (gz.size() > UINT_MAX) return failure(GzError::tooLarge);

  Inflater inflater;
  if (!inflater.ok()) return failure(GzError::damaged);
  z_stream& z = inflater.stream();
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());

  std::string out;
  // Room for the parser's read slack from the start, so parsing needs no copy.
  out.reserve(std::max<std::size_t>(sizeHint(gz), 4096) + readSlack);
  out.resize(out.capacity() - readSlack);
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= maxInflatedSize) return failure(GzError::tooLarge);
      out.resize(std::min(out.size() * 2, maxInflatedSize));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - produced, UINT_MAX));
    const uInt room = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0) break;
      // Another member follows; anything else there fails as damaged data.
      if (inflateReset(&z) != Z_OK) return failure(GzError::damaged);
      continue;
    }
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR with no output room asks for more; with room it means the input ended inside a member.
    if (rc == Z_BUF_ERROR && z.avail_out == 0) continue;
    return failure(GzError::damaged);
  }
  out.resize(produced);
  return {std::move(out), std::nullopt};
}

std::optional<std::vector<std::string_view>> parseWordArray(std::string& json) {
  const std::optional<std::size_t> quotes = scanJsonText(json);
  if (!quotes) return std::nullopt;
  ViewSink sink;
  sink.words.reserve(*quotes / 2);
  WordArrayHandler<ViewSink> handler(sink);
  if (!parseInPlace(json, handler)) return std::nullopt;
  return std::move(sink.words);
}

std::optional<std::vector<std::pair<std::string_view, double>>> parseTrigramObject(std::string& json) {
  const std::optional<std::size_t> quotes = scanJsonText(json);
  if (!quotes) return std::nullopt;
  TrigramObjectHandler handler;
  handler.entries.reserve(*quotes / 2);
  if (!parseInPlace(json, handler)) return std::nullopt;
  return std::move(handler.entries);
}

WordTable buildWordTable(const std::vector<std::string_view>& words, std::size_t extraRoom) {
  std::size_t bytes = 0;
  for (const std::string_view w : words) bytes += w.size() + 1;
  WordTable table;
  // The extra words are short: 32 bytes each is ample.
  table.reserve(words.size() + extraRoom, bytes + extraRoom * 32);
  table.insertAll(words);
  return table;
}

TrigramTable buildTrigramTable(const std::vector<std::pair<std::string_view, double>>& entries) {
  std::size_t bytes = 0;
  for (const auto& [key, value] : entries) bytes += key.size() + 1 + sizeof value;
  TrigramTable table;
  table.reserve(entries.size(), bytes);
  for (const auto& [key, value] : entries) table.assign(key, value);
  return table;
}

WordTable parseWords(std::string json) {
  // The same as buildWordTable(parseWordArray(json), 512), but each word goes into the table as it is
  // parsed, while its bytes are still in cache.
  try {
    const std::optional<std::size_t> quotes = scanJsonText(json);
    if (!quotes) return {};
    // Every word has two quotes (an escaped quote inside one only raises the count), and the table stores
    // a word in no more bytes than the JSON text spends on it, quotes and separator included.
    constexpr std::size_t extraRoom = 512;
    WordTable table;
    table.reserve(*quotes / 2 + extraRoom, json.size() - *quotes + extraRoom * 32);
    WordTable::Pipeline pipeline(table);
    WordArrayHandler<WordTable::Pipeline> handler(pipeline);
    if (!parseInPlace(json, handler)) return {};
    pipeline.flush();
    return table;
  } catch (const std::exception&) {
    // Out of memory while building: an empty set, as for any other failure.
  }
  return {};
}

TrigramTable parseTrigrams(std::string json) {
  try {
    if (auto entries = parseTrigramObject(json)) return buildTrigramTable(*entries);
  } catch (const std::exception&) {
  }
  return {};
}

GzBytes loadGzBytes(std::string_view path, const EmbeddedFileLookup& find) {
  const std::optional<std::span<const unsigned char>> file = find(path);
  if (!file) return failure(GzError::missing);
  return inflateGzip(*file);
}

TrigramTable loadTrigrams(std::string_view path, const EmbeddedFileLookup& find) {
  try {
    GzBytes json = loadGzBytes(path, find);
    if (json) return parseTrigrams(std::move(json.bytes));
  } catch (const std::exception&) {
  }
  return {};
}

WordTable loadWords(std::string_view path, const EmbeddedFileLookup& find) {
  try {
    GzBytes json = loadGzBytes(path, find);
    if (json) return parseWords(std::move(json.bytes));
  } catch (const std::exception&) {
  }
  return {};
}

LangData loadLangData(const EmbeddedFileLookup& find) {
  LangData data;
  data.trigramsRu = loadTrigrams("data/trigrams_ru.json.gz", find);
  data.trigramsEn = loadTrigrams("data/trigrams_en.json.gz", find);
  data.wordsRu = loadWords("data/words_ru.json.gz", find);
  data.wordsEn = loadWords("data/words_en.json.gz", find);
  data.shortEn = loadWords("data/short_en.json.gz", find);

  addAll(data.wordsRu, russianNetSlang());
  addAll(data.wordsRu, russianTechSlang());
  addAll(data.wordsRu, russianAbbreviations());
  addAll(data.wordsRu, russianInterjections());
  addAll(data.wordsRu, russianExtraWords());
  addAll(data.wordsRu, russianBrandWords());
  addAll(data.wordsEn, englishNetSlang());

  data.loaded =
      !data.trigramsRu.empty() && !data.trigramsEn.empty() && !data.wordsRu.empty() && !data.wordsEn.empty();
  return data;
}

const LangData& getLangData() {
  // A function-local static is the run-once guard: concurrent first callers wait for it.
  static const LangData data = loadLangData();
  return data;
}

double LangData::plausibility(std::string_view word, bool russian) const {
  const TrigramTable& table = russian ? trigramsRu : trigramsEn;
  // The word is typed text: its copies here are wiped when freed.
  text::WipedU32String lower = text::decodeUtf8Wiped(word);
  for (char32_t& cp : lower) cp = text::toLower(cp);
  if (lower.empty()) return -std::numeric_limits<double>::infinity();

  // " word " in UTF-8, with the byte offset of every code point (and of the end).
  text::WipedString padded = " ";
  std::vector<std::size_t> starts;
  starts.reserve(lower.size() + 3);
  starts.push_back(0);
  for (const char32_t cp : lower) {
    starts.push_back(padded.size());
    if (cp < 0x80) {
      padded.push_back(static_cast<char>(cp));
    } else {
      padded += text::encodeUtf8(cp);
    }
  }
  starts.push_back(padded.size());
  padded.push_back(' ');
  starts.push_back(padded.size());

  const std::size_t n = starts.size() - 1;  // code points in " word "
  double sum = 0.0;
  for (std::size_t i = 0; i + 3 <= n; ++i) {
    const std::string_view window(padded.data() + starts[i], starts[i + 3] - starts[i]);
    sum += table.find(window).value_or(unseenTrigramLogFrequency);
  }
  return sum / static_cast<double>(n - 2);
}

}  // namespace zemvo
