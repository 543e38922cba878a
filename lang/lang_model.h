#pragma once
// The language model: per language a dictionary of lower-case word forms and a
// table of character-trigram log-frequencies, loaded once from the gzip-compressed
// JSON files compiled into the program.
//
// Loading problems are silent by design: a missing, damaged or unparsable file
// gives an empty table and the program runs on. Nothing here logs.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/embedded_files.h"
#include "lang/string_table.h"

namespace zemvo {

struct LangData {
  TrigramTable trigramsRu;
  TrigramTable trigramsEn;
  WordTable wordsRu;
  WordTable wordsEn;
  // Two- and three-letter English words a Cyrillic token may be converted to: frequent words whose
  // Russian-layout form is no Russian word and scores as no Russian (chosen by the data build).
  WordTable shortEn;
  // True when all four tables above (not shortEn) are non-empty after loading.
  bool loaded = false;

  // The mean trigram log-frequency of " word " lower-cased, in Russian (true) or
  // English (false); a window missing from the table counts -20.0. Negative
  // infinity for the empty word. Ill-formed UTF-8 counts as U+FFFD.
  [[nodiscard]] double plausibility(std::string_view word, bool russian) const;
};

inline constexpr double unseenTrigramLogFrequency = -20.0;

// The process-wide model, loaded on the first call. Any thread may call it; a
// caller arriving during the first load blocks until it is done. The record is
// never changed afterwards, so it is read without locks.
[[nodiscard]] const LangData& getLangData();

// Finds an embedded file's bytes by path; the default, embeddedLangFile, is the program's own files.
using EmbeddedFileLookup =
    std::function<std::optional<std::span<const unsigned char>>(std::string_view path)>;

enum class GzError { missing, notGzip, damaged, tooLarge };

// Decompressed bytes, or why there are none.
struct GzBytes {
  std::string bytes;
  std::optional<GzError> error;
  explicit operator bool() const noexcept { return !error.has_value(); }
};

// Decompressed data larger than this is refused rather than allocated.
inline constexpr std::size_t maxInflatedSize = std::size_t{64} << 20;

// The embedded file at `path`, decompressed. The decompressor is released on every path.
[[nodiscard]] GzBytes loadGzBytes(std::string_view path, const EmbeddedFileLookup& find = embeddedLangFile);
// An object of numbers at `path`; empty on any failure.
[[nodiscard]] TrigramTable loadTrigrams(std::string_view path,
                                        const EmbeddedFileLookup& find = embeddedLangFile);
// An array of strings at `path`, with room for 512 more words; empty on any failure.
[[nodiscard]] WordTable loadWords(std::string_view path, const EmbeddedFileLookup& find = embeddedLangFile);
// The whole load behind getLangData: the five files, then the built-in word lists.
[[nodiscard]] LangData loadLangData(const EmbeddedFileLookup& find = embeddedLangFile);

// The stages below the path-based loaders, for tests, the fuzzer and the benchmark.

// One or more gzip members (RFC 1952), nothing after them.
[[nodiscard]] GzBytes inflateGzip(std::span<const unsigned char> gz);

// The number of '"' bytes when `text` is well-formed UTF-8 (RFC 3629: no overlong forms, surrogates or
// values above U+10FFFF) without a NUL byte, which no JSON text holds and which the in-place reader would
// take for the end of input; else nothing. utfcpp's is_valid takes about 5 ns a byte here, this well under 1.
[[nodiscard]] std::optional<std::size_t> scanJsonText(std::string_view text) noexcept;

// Parses `json` in place (it is modified; the views point into it). Nothing
// unless it is a JSON array of strings / an object whose values are all numbers.
[[nodiscard]] std::optional<std::vector<std::string_view>> parseWordArray(std::string& json);
[[nodiscard]] std::optional<std::vector<std::pair<std::string_view, double>>> parseTrigramObject(
    std::string& json);

// Room for the words plus `extraRoom` more, then every word inserted.
[[nodiscard]] WordTable buildWordTable(const std::vector<std::string_view>& words, std::size_t extraRoom);
// A repeated key keeps its last value.
[[nodiscard]] TrigramTable buildTrigramTable(const std::vector<std::pair<std::string_view, double>>& entries);

// parse + build; empty on any failure.
[[nodiscard]] WordTable parseWords(std::string json);
[[nodiscard]] TrigramTable parseTrigrams(std::string json);

}  // namespace zemvo
