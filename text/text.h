#pragma once

// Unicode text as the rest of the program sees it: UTF-8 std::string for
// storage, char32_t code points for per-character work, UTF-16 only at the
// Windows boundary. Character properties and case mappings come from tables
// compiled in from one version of the Unicode Character Database
// (text/unicode_tables.inc), so every build classifies text identically,
// whatever the platform's own locale support.
//
// Nothing here throws except std::bad_alloc; ill-formed input is repaired with
// U+FFFD, never rejected. All functions are pure and thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace zemvo::text {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// The Unicode version the property tables were generated from, e.g. "15.0.0".
[[nodiscard]] std::string_view unicodeVersion() noexcept;

// Each ill-formed sequence becomes one U+FFFD: a byte that cannot start a
// sequence, a lead byte with its continuation bytes when they encode an
// overlong form, a surrogate or a value above U+10FFFF, and a sequence cut
// short by a non-continuation byte or by the end of input. Decoding resumes
// at the next byte that can start a sequence.
[[nodiscard]] std::u32string decodeUtf8(std::string_view utf8);

// Surrogates and values above U+10FFFF are encoded as U+FFFD.
[[nodiscard]] std::string encodeUtf8(std::u32string_view codePoints);
[[nodiscard]] std::string encodeUtf8(char32_t codePoint);

// Ill-formed UTF-8 is repaired as by decodeUtf8.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view utf8);
// A surrogate that is not part of a high-low pair becomes U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view utf16);

// Counts code points as decodeUtf8 would produce them.
[[nodiscard]] std::size_t codePointCount(std::string_view utf8);

// General categories L (Lu Ll Lt Lm Lo), Lu, Ll and N (Nd Nl No), and the
// White_Space property. Titlecase letters such as U+01C5 are letters but
// neither upper nor lower case. Values outside the code space are nothing.
[[nodiscard]] bool isLetter(char32_t cp) noexcept;
[[nodiscard]] bool isUpper(char32_t cp) noexcept;
[[nodiscard]] bool isLower(char32_t cp) noexcept;
[[nodiscard]] bool isNumber(char32_t cp) noexcept;
[[nodiscard]] bool isWhiteSpace(char32_t cp) noexcept;
// The text without White_Space code points at either end; ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::string trimWhiteSpace(std::string_view utf8);

// Simple (one-to-one) mappings of UnicodeData.txt and the simple case folding
// of CaseFolding.txt (statuses C and S); code points without a mapping map to
// themselves. Being one-to-one they never change a string's code point count:
// U+0130 lowers to "i" without a combining dot, "ß" has no upper case, and a
// final sigma is not context-sensitive.
[[nodiscard]] char32_t toLower(char32_t cp) noexcept;
[[nodiscard]] char32_t toUpper(char32_t cp) noexcept;
[[nodiscard]] char32_t foldCase(char32_t cp) noexcept;

// Per-code-point simple mappings over whole strings; ill-formed UTF-8 comes
// out repaired as by decodeUtf8.
[[nodiscard]] std::string toLower(std::string_view utf8);
[[nodiscard]] std::u32string toLower(std::u32string_view codePoints);
[[nodiscard]] std::string toUpper(std::string_view utf8);
[[nodiscard]] std::u32string toUpper(std::u32string_view codePoints);

[[nodiscard]] constexpr bool isASCIIDigit(char32_t cp) noexcept {
  return cp >= U'0' && cp <= U'9';
}

[[nodiscard]] constexpr bool isASCIILetter(char32_t cp) noexcept {
  return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
}

// The Cyrillic block U+0400–U+04FF (not the supplement or extensions).
[[nodiscard]] constexpr bool isCyrillic(char32_t cp) noexcept {
  return cp >= 0x0400 && cp <= 0x04FF;
}

}  // namespace zemvo::text
