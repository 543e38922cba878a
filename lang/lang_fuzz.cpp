// Arbitrary bytes through every loader stage: as a gzip file (and, when it
// inflates, its content as both JSON shapes) and directly as both JSON shapes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lang/lang_model.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const std::string raw(reinterpret_cast<const char*>(data), size);

  // The fast UTF-8 check agrees with the reference decoder, which repairs exactly the ill-formed input.
  const std::optional<std::size_t> quotes = zemvo::scanJsonText(raw);
  const bool wellFormed = zemvo::text::encodeUtf8(zemvo::text::decodeUtf8(raw)) == raw;
  const bool hasNul = raw.find('\0') != std::string::npos;
  if (quotes.has_value() != (wellFormed && !hasNul)) __builtin_trap();
  if (quotes && *quotes != static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '"')))
    __builtin_trap();

  const zemvo::GzBytes inflated = zemvo::inflateGzip(bytes);
  if (inflated) {
    (void)zemvo::parseWords(inflated.bytes);
    (void)zemvo::parseTrigrams(inflated.bytes);
  }
  const zemvo::WordTable words = zemvo::parseWords(raw);
  for (const std::string_view w : words) {
    if (!words.contains(w)) __builtin_trap();
  }
  // The staged path (parse into views, then build) agrees with the fused one.
  std::string copy = raw;
  const auto views = zemvo::parseWordArray(copy);
  if (views) {
    const zemvo::WordTable built = zemvo::buildWordTable(*views, 0);
    if (built.size() != words.size()) __builtin_trap();
    for (const std::string_view w : built) {
      if (!words.contains(w)) __builtin_trap();
    }
  } else if (!words.empty()) {
    __builtin_trap();
  }
  const zemvo::TrigramTable trigrams = zemvo::parseTrigrams(raw);
  for (const auto& [key, value] : trigrams) {
    if (!trigrams.contains(key)) __builtin_trap();
  }
  return 0;
}
