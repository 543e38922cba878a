#pragma once
// Questions the swap decision asks about one token or one character.
//
// All pure: they read only the layout maps, the language model and the built-in word lists, which are
// fixed once built, so any thread may call them. Each accepts any input, the empty string included.
// UTF-8 arguments are decoded first (ill-formed bytes count as U+FFFD); the decision itself calls the
// code-point overloads on text it has already decoded. The text is typed: the copies they return or
// make along the way are wiped when freed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/wiped.h"

namespace zemvo {

// A Cyrillic character is one of U+0400–U+04FF; a Latin one an ASCII letter.
bool hasCyrillic(std::u32string_view s) noexcept;
bool hasLatinLetter(std::u32string_view s) noexcept;

// A letter, or a key that types a letter on the other layout (the English punctuation keys of б ю ж э
// х ъ ё and the apostrophe-like characters that map to э).
bool isLayoutLetter(char32_t c) noexcept;

// What mapLayoutChar gives (the character itself when unmapped), without a hash lookup for Latin and
// Cyrillic.
char32_t convertLayoutChar(char32_t c, bool toCyrillic) noexcept;

// The token without the characters at either end that are neither layout letters nor numbers.
text::WipedString letterCore(std::string_view token);
std::u32string_view letterCore(std::u32string_view token) noexcept;

// For a word with a run of 3 or more equal characters: the word with every run capped at 2, then with
// every run collapsed to 1. Otherwise nothing. Callers pass lower-cased text.
std::vector<text::WipedString> deElongated(std::string_view word);
// Whether deElongated offers anything: a run of 3 or more equal characters.
bool hasHeldCharacter(std::u32string_view word) noexcept;
std::vector<text::WipedU32String> deElongated(std::u32string_view word);

// Addresses, paths and identifiers that are never converted.
bool isTechnicalToken(std::string_view token);
bool isTechnicalToken(std::u32string_view token);

// A Latin identifier like «getValue» or «iPhone».
bool isCamelCaseIdentifier(std::string_view s);
bool isCamelCaseIdentifier(std::u32string_view s) noexcept;

// Eyes, an optional nose and one mouth, with trailing sentence punctuation ignored: «:-)», «xD», «:D!!!».
bool isEmoticon(std::string_view token);
bool isEmoticon(std::u32string_view token) noexcept;

// Numbers with , . - – / between them, at least one number: «12.03.2024», «10–20», «½».
bool isNumericToken(std::string_view s);
bool isNumericToken(std::u32string_view s) noexcept;

// Letter sequences no Russian word has: a leading ь or ы, a doubled й щ ы ь, a vowel before ь or ы, жы шы
// чы щы, чя щя чю щю, a sign after й or a sign, ъ before anything but е ё ю я.
bool isImpossibleRussianSpelling(std::string_view word);
bool isImpossibleRussianSpelling(std::u32string_view word);

// The hyphenated word inside a token («(e-mail)» → «e-mail»), or nothing when there is none.
std::optional<text::WipedString> hyphenLinguisticCore(std::string_view token);
std::optional<std::u32string_view> hyphenLinguisticCore(std::u32string_view token) noexcept;

// Whether the body without its trailing punctuation keys is a known word of its own layout, so that
// «hello,» stays instead of becoming «руддщб».
bool hasValidSourceBeforeTrailingPunctuation(std::string_view word);
bool hasValidSourceBeforeTrailingPunctuation(std::u32string_view word);

// Whether a word closes a sentence: its last character is . ! ? or … once closing quotes and brackets
// (" ' » ” ’ ) ] }) are set aside, or a line break follows it. «Привет.», «end?»», «(so…)», «Привет\n».
bool endsSentence(std::string_view word) noexcept;

// Latin letters in runs of one or two joined by full stops, at least two runs, with the full stops,
// commas and semicolons at the end set aside: «u.s.», «a.m», «ph.d.», «e.g.,». Not «www.x» nor «...».
bool isDottedAbbreviation(std::u32string_view s) noexcept;

}  // namespace zemvo
