#pragma once
// The built-in vocabularies that correct the dictionaries where they mislead.
//
// Every set is built on first use and never changes afterwards, so any thread
// may read it without locking; the program touches them all at start-up
// (buildWordLists) so that no keystroke pays for building one. Members are
// lower-case and membership is exact: callers look up lower-cased text.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zemvo {

// A set of UTF-8 strings that answers lookups by string_view without copying.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using WordSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

WordSet toSet(std::initializer_list<std::string_view> words);

// English technical terms and file types that stay Latin.
const WordSet& techTerms();
// Two-letter English words a two-letter Cyrillic token may become.
const WordSet& englishTwoLetterWords();
// The Russian one-letter words.
const WordSet& russianSingleLetterWords();
// Latin strings never trusted as English: each is a common short Russian word typed on the English layout.
const WordSet& ambiguousLatinWords();
// English chat abbreviations and contractions a Cyrillic token is converted to.
const WordSet& englishChatWords();
// Latin abbreviations and file types that stay as typed.
const WordSet& latinKeepAbbreviations();
// Latin abbreviations an unrecognised Cyrillic token is converted to.
const WordSet& latinTargetAbbreviations();
// English abbreviations with inner full stops, without the last one, that a Cyrillic token is converted
// to («уюпюб» is «e.g.,»): the Russian layout types ю on the full-stop key.
const WordSet& englishDottedAbbreviations();
// Russian abbreviations that stay as typed.
const WordSet& russianKeepAbbreviations();
// English hyphenated words.
const WordSet& englishHyphenWords();
// Russian hyphenated words.
const WordSet& russianHyphenWords();
// Russian nouns after which a single Latin letter is a designator («группа B»).
const WordSet& russianLabelWords();
// English nouns after which a single Latin letter is a designator («vitamin C»).
const WordSet& englishLabelWords();
// Short English words and interjections that stay after a Latin word even when their conversion is Russian.
const WordSet& englishShortWords();
// Russian abbreviations (extend the Russian dictionary).
const WordSet& russianAbbreviations();
// Russian renderings and case forms of product names (extend the Russian dictionary).
const WordSet& russianBrandWords();
// Russian interjections and chat words (extend the Russian dictionary).
const WordSet& russianInterjections();
// A form the Russian dictionary lacks.
const WordSet& russianExtraWords();
// Russian programming jargon (extends the Russian dictionary).
const WordSet& russianTechSlang();
// Russian internet and gaming slang (extends the Russian dictionary).
const WordSet& russianNetSlang();
// English internet slang (extends the English dictionary).
const WordSet& englishNetSlang();

// The Russian vowel letters, lower case only.
inline constexpr std::u32string_view russianVowels = U"аеёиоуыэюя";
constexpr bool isRussianVowel(char32_t c) noexcept {
  return russianVowels.find(c) != std::u32string_view::npos;
}

// Builds every set now instead of on first use.
void buildWordLists();

}  // namespace zemvo
