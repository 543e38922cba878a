// Arbitrary bytes through the line processing with the real decision: nothing crashes, every word is
// reported once, and the separators come out exactly as they went in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fix/fix_text.h"

namespace {

constexpr bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The separator bytes, with each word reduced to one marker.
std::string skeleton(std::string_view text) {
  std::string out;
  bool inWord = false;
  for (const char c : text) {
    if (isSeparator(c)) {
      out += c;
      inWord = false;
    } else if (!inWord) {
      out += 'w';
      inWord = true;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zemvo::WordJudge judge = zemvo::swapJudge(zemvo::defaultUserExceptions(), true);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<zemvo::FixedWord> words;
  const std::string output = zemvo::fixText(input, judge, &words);
  // A byte-order mark at the very start is copied and is no word; a second one is.
  const auto body = [](std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text; };
  const std::string shape = skeleton(body(input));
  if (skeleton(body(output)) != shape) __builtin_trap();
  std::size_t wordCount = 0;
  for (const char c : shape) wordCount += c == 'w' ? 1 : 0;
  if (words.size() != wordCount) __builtin_trap();
  if (!zemvo::firstInvalidUtf8(input) && zemvo::firstInvalidUtf8(output)) __builtin_trap();
  for (const zemvo::FixedWord& word : words) {
    if (word.result == zemvo::swapKeep && word.replacement != word.word) __builtin_trap();
  }
  return 0;
}
