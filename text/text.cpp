/*
 * Converts between UTF-8, UTF-16 and code points, and answers letter, number, white space and case
 * questions about code points. UTF-8 input that has to be decoded passes through one gate that
 * repairs it first, because the utfcpp calls used here are the unchecked ones. Conversions are
 * templates over the output container, so the plain functions and their Wiped twins share one
 * implementation. Character queries try ASCII and, apart from numbers and white space, a Cyrillic
 * block before falling back to a binary search in the included tables. There is no mutable shared
 * state and no required order of calls.
 */
#include "text/text.h"
#include "text/wiped.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include <utf8/unchecked.h>

namespace zemvo::text {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// One run of code points that share a case mapping: those at first, first + stride, first + 2 *
// stride and so on up to last map to themselves plus delta. The stride must not be zero, since
// mapCase divides by it.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

#include "text/unicode_tables.inc"

// The entry of a sorted, disjoint table whose [first, last] holds cp, or null.
// A plain loop rather than std::ranges::lower_bound: as fast when optimised
// and an order of magnitude faster in unoptimised (sanitizer) builds.
template <typename Entry, std::size_t size>
const Entry* findEntry(const Entry (&table)[size], char32_t cp) noexcept {
  std::size_t low = 0;
  std::size_t high = size;
  // Narrows to the first entry whose last is not below cp. With ranges 10-20 and 30-40, cp 25 ends
  // at the second entry, whose first is above 25, so the result is null. A cp beyond the final
  // range leaves low equal to size, hence the bound check before the table is read.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (table[middle].last < cp) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < size && table[low].first <= cp ? &table[low] : nullptr;
}

bool inRanges(const auto& ranges, char32_t cp) noexcept {
  return findEntry(ranges, cp) != nullptr;
}

char32_t mapCase(const auto& runs, char32_t cp) noexcept {
  const CaseRun* run = findEntry(runs, cp);
  // The subtraction cannot wrap, because findEntry only returns a run with first <= cp. In a run
  // starting at 0x100 with stride 2, 0x102 is mapped, while 0x101 leaves a remainder of 1 and is
  // returned unchanged.
  if (run == nullptr || (cp - run->first) % run->stride != 0) {
    return cp;
  }
  // The sum is done in signed arithmetic because delta can be negative, as when a lower case
  // letter maps to a smaller upper case one.
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

// Fast paths cover ASCII and the Russian alphabet with its neighbours
// (U+0400–U+045F: all letters, upper case below U+0430), which is nearly all
// the program sees; the tables answer everything else. The exhaustive test
// against the database keeps the two in agreement.
constexpr bool isBasicCyrillic(char32_t cp) noexcept {
  return cp >= 0x0400 && cp <= 0x045F;
}
constexpr bool isBasicCyrillicUpper(char32_t cp) noexcept {
  return cp >= 0x0400 && cp <= 0x042F;
}
constexpr bool isBasicCyrillicLower(char32_t cp) noexcept {
  return cp >= 0x0430 && cp <= 0x045F;
}

constexpr bool isScalarValue(char32_t cp) noexcept {
  return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF);
}

constexpr bool isHighSurrogate(char32_t unit) noexcept {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t unit) noexcept {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isAscii(std::string_view s) noexcept {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Calls convert(begin, end) on well-formed UTF-8: the input itself when it is
// valid (the common case, no copy), else a copy repaired by utfcpp.
template <typename Convert>
void withWellFormedUtf8(std::string_view utf8, Convert convert) {
  // Convert runs exactly once on either path, with different iterator types, so it must be
  // generic. Its iterators may point into the local copy below and must not be kept after it
  // returns.
  if (utf8::is_valid(utf8.begin(), utf8.end())) {
    convert(utf8.begin(), utf8.end());
    return;
  }
  WipedString repaired;  // the input may be typed text
  // Only an estimate: one bad byte can grow into the three bytes of U+FFFD, so the string may
  // still reallocate.
  repaired.reserve(utf8.size() + 8);
  utf8::unchecked::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(repaired),
                                   static_cast<std::uint32_t>(replacementCharacter));
  convert(repaired.cbegin(), repaired.cend());
}

template <typename Out>
void appendUtf8(Out& out, char32_t cp) {
  utf8::unchecked::append(static_cast<std::uint32_t>(isScalarValue(cp) ? cp : replacementCharacter),
                          std::back_inserter(out));
}

}  // namespace

std::string_view unicodeVersion() noexcept {
  return kUnicodeVersion;
}

namespace {

template <typename Out>
Out decodeUtf8As(std::string_view utf8) {
  Out out;
  // An upper bound, as each code point, repaired ones included, comes from at least one input
  // byte.
  out.reserve(utf8.size());
  withWellFormedUtf8(
      utf8, [&out](auto begin, auto end) { utf8::unchecked::utf8to32(begin, end, std::back_inserter(out)); });
  return out;
}

template <typename Out>
Out encodeUtf8As(std::u32string_view codePoints) {
  Out out;
  // A lower bound that is exact for ASCII; other code points take two to four bytes and make the
  // string grow.
  out.reserve(codePoints.size());
  for (const char32_t cp : codePoints) {
    appendUtf8(out, cp);
  }
  return out;
}

template <typename Out>
Out utf8ToUtf16As(std::string_view utf8) {
  Out out;
  // Enough for any input: UTF-16 never needs more units than UTF-8 needs bytes, since even a
  // four-byte sequence becomes just two units.
  out.reserve(utf8.size());
  withWellFormedUtf8(
      utf8, [&out](auto begin, auto end) { utf8::unchecked::utf8to16(begin, end, std::back_inserter(out)); });
  return out;
}

// By hand: utfcpp's checked utf16to8 throws on an unpaired surrogate and its
// unchecked one would swallow the unit after it; we want U+FFFD and go on.
template <typename Out>
Out utf16ToUtf8As(std::u16string_view utf16) {
  Out out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (isHighSurrogate(cp) && i + 1 < utf16.size() && isLowSurrogate(utf16[i + 1])) {
      // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      // Steps over the low half, which would otherwise be read again as unpaired and add a stray
      // U+FFFD.
      ++i;
    }
    appendUtf8(out, cp);  // a surrogate left here is unpaired: U+FFFD
  }
  return out;
}

}  // namespace

std::u32string decodeUtf8(std::string_view utf8) {
  return decodeUtf8As<std::u32string>(utf8);
}
std::string encodeUtf8(std::u32string_view codePoints) {
  return encodeUtf8As<std::string>(codePoints);
}
std::u16string utf8ToUtf16(std::string_view utf8) {
  return utf8ToUtf16As<std::u16string>(utf8);
}
std::string utf16ToUtf8(std::u16string_view utf16) {
  return utf16ToUtf8As<std::string>(utf16);
}
std::string encodeUtf8(char32_t codePoint) {
  std::string out;
  appendUtf8(out, codePoint);
  return out;
}
WipedU32String decodeUtf8Wiped(std::string_view utf8) {
  return decodeUtf8As<WipedU32String>(utf8);
}
WipedString encodeUtf8Wiped(std::u32string_view codePoints) {
  return encodeUtf8As<WipedString>(codePoints);
}
WipedU16String utf8ToUtf16Wiped(std::string_view utf8) {
  return utf8ToUtf16As<WipedU16String>(utf8);
}
WipedString utf16ToUtf8Wiped(std::u16string_view utf16) {
  return utf16ToUtf8As<WipedString>(utf16);
}

std::size_t codePointCount(std::string_view utf8) {
  std::size_t count = 0;
  withWellFormedUtf8(utf8, [&count](auto begin, auto end) {
    count = static_cast<std::size_t>(utf8::unchecked::distance(begin, end));
  });
  return count;
}

bool isLetter(char32_t cp) noexcept {
  if (cp < 0x80) {
    return isASCIILetter(cp);
  }
  return isBasicCyrillic(cp) || inRanges(kLetterRanges, cp);
}

bool isUpper(char32_t cp) noexcept {
  if (cp < 0x80) {
    return cp >= U'A' && cp <= U'Z';
  }
  if (isBasicCyrillic(cp)) {
    return isBasicCyrillicUpper(cp);
  }
  return inRanges(kUpperRanges, cp);
}

bool isLower(char32_t cp) noexcept {
  if (cp < 0x80) {
    return cp >= U'a' && cp <= U'z';
  }
  if (isBasicCyrillic(cp)) {
    return isBasicCyrillicLower(cp);
  }
  return inRanges(kLowerRanges, cp);
}

bool isNumber(char32_t cp) noexcept {
  if (cp < 0x80) {
    return isASCIIDigit(cp);
  }
  return inRanges(kNumberRanges, cp);
}

bool isWhiteSpace(char32_t cp) noexcept {
  return inRanges(kWhiteSpaceRanges, cp);
}

char32_t toLower(char32_t cp) noexcept {
  if (cp < 0x80) {
    return cp >= U'A' && cp <= U'Z' ? cp + 0x20 : cp;
  }
  if (isBasicCyrillic(cp)) {
    // U+0400-U+040F lie 0x50 below their lower case forms and U+0410-U+042F lie 0x20 below: U+0401
    // gives U+0451, U+0410 gives U+0430. The rest of the block is already lower case.
    return cp < 0x0410 ? cp + 0x50 : cp < 0x0430 ? cp + 0x20 : cp;
  }
  return mapCase(kLowerRuns, cp);
}

char32_t toUpper(char32_t cp) noexcept {
  if (cp < 0x80) {
    return cp >= U'a' && cp <= U'z' ? cp - 0x20 : cp;
  }
  if (isBasicCyrillic(cp)) {
    // The inverse of the offsets in toLower: U+0451 gives U+0401 and U+044F gives U+042F.
    return cp >= 0x0450 ? cp - 0x50 : cp >= 0x0430 ? cp - 0x20 : cp;
  }
  return mapCase(kUpperRuns, cp);
}

char32_t foldCase(char32_t cp) noexcept {
  // In ASCII and U+0400–U+045F simple folding is lower-casing.
  if (cp < 0x80 || isBasicCyrillic(cp)) {
    return toLower(cp);
  }
  return mapCase(kFoldRuns, cp);
}

namespace {

// Out32 is a separate parameter so that the intermediate code points of the Wiped variant are also
// held in a Wiped container.
template <typename Out, typename Out32>
Out toLowerUtf8As(std::string_view utf8) {
  if (isAscii(utf8)) {
    Out out(utf8);
    for (char& c : out) {
      // The cast from char is only sound because isAscii held: a byte of 0x80 or more could be
      // negative and turn into a huge code point. ASCII maps to ASCII, so the result fits one byte
      // again.
      c = static_cast<char>(toLower(static_cast<char32_t>(c)));
    }
    return out;
  }
  Out32 codePoints = decodeUtf8As<Out32>(utf8);
  for (char32_t& cp : codePoints) {
    cp = toLower(cp);
  }
  return encodeUtf8As<Out>(codePoints);
}

}  // namespace

std::u32string toLower(std::u32string_view codePoints) {
  std::u32string out(codePoints);
  for (char32_t& cp : out) {
    cp = toLower(cp);
  }
  return out;
}

std::u32string toUpper(std::u32string_view codePoints) {
  std::u32string out(codePoints);
  for (char32_t& cp : out) {
    cp = toUpper(cp);
  }
  return out;
}

std::string toLower(std::string_view utf8) {
  return toLowerUtf8As<std::string, std::u32string>(utf8);
}
WipedString toLowerWiped(std::string_view utf8) {
  return toLowerUtf8As<WipedString, WipedU32String>(utf8);
}
WipedU32String toLowerWiped(std::u32string_view codePoints) {
  WipedU32String out(codePoints);
  for (char32_t& cp : out) cp = toLower(cp);
  return out;
}

std::string toUpper(std::string_view utf8) {
  if (isAscii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      c = static_cast<char>(toUpper(static_cast<char32_t>(c)));
    }
    return out;
  }
  // Case mapping can change the encoded length, so non-ASCII text is rebuilt from code points
  // rather than altered in place.
  return encodeUtf8(toUpper(decodeUtf8(utf8)));
}

std::string trimWhiteSpace(std::string_view utf8) {
  const std::u32string cps = decodeUtf8(utf8);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && isWhiteSpace(cps[begin])) ++begin;
  while (end > begin && isWhiteSpace(cps[end - 1])) --end;
  // For five code points " a b ", begin is 1 and end is 4, leaving "a b" with its inner space. If
  // all is white space, begin meets end and the result is empty.
  return encodeUtf8(std::u32string_view(cps).substr(begin, end - begin));
}

}  // namespace zemvo::text
