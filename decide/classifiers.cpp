/*
 * Classifies single typed tokens and characters by script, shape and spelling, and trims a token
 * to the part worth judging. The code-point overloads hold the logic, and their UTF-8 counterparts
 * decode the token, call them and encode whatever text comes back. A lookup table filled once from
 * the layout maps decides which characters count as layout letters, and both the trimming and the
 * hyphen parsing rest on that answer. The check for a known word before trailing punctuation goes
 * further: it consults the word lists and the language model, and retries held letters through the
 * de-elongated spellings.
 */
#include "decide/classifiers.h"

#include <algorithm>
#include <span>

#include "convert/convert.h"
#include "lang/lang_model.h"
#include "text/text.h"
#include "text/wiped.h"
#include "words/word_lists.h"

namespace zemvo {

namespace {

bool contains(std::u32string_view set, char32_t c) noexcept {
  return set.find(c) != std::u32string_view::npos;
}

// substr clamps its length to the string, so a token shorter than the prefix simply compares
// unequal.
bool startsWith(std::u32string_view s, std::u32string_view prefix) noexcept {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool hasCyrillic(std::u32string_view s) noexcept {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return text::isCyrillic(c); });
}

bool hasLatinLetter(std::u32string_view s) noexcept {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return text::isASCIILetter(c); });
}

namespace {

// The layout maps and the layout-letter test for the first 0x500 code points (Latin and Cyrillic), read
// without hashing; anything above falls back to the maps themselves.
struct LayoutTable {
  // One past U+04FF, the last character hasCyrillic is documented to count, so both scripts are
  // answered by plain indexing.
  static constexpr char32_t size = 0x500;
  char32_t toRussian[size];
  char32_t toEnglish[size];
  bool layoutLetter[size];
};

// Both directions are tried because a punctuation key can stand for a letter in one of them only:
// «;» is no letter itself but maps to ж towards Russian.
bool isLayoutLetterSlow(char32_t c) noexcept {
  if (text::isLetter(c)) return true;
  for (bool toCyrillic : {true, false}) {
    if (auto mapped = mapLayoutChar(c, toCyrillic); mapped && text::isLetter(*mapped)) return true;
  }
  return false;
}

const LayoutTable& layoutTable() {
  // A function-local static is initialised once even when several threads arrive together, and it
  // is only read after that.
  static const LayoutTable table = [] {
    LayoutTable t{};
    for (char32_t c = 0; c < LayoutTable::size; ++c) {
      // An unmapped character is stored as itself, so a lookup needs no separate marker for "no
      // mapping".
      t.toRussian[c] = mapLayoutChar(c, true).value_or(c);
      t.toEnglish[c] = mapLayoutChar(c, false).value_or(c);
      t.layoutLetter[c] = isLayoutLetterSlow(c);
    }
    return t;
  }();
  return table;
}

}  // namespace

char32_t convertLayoutChar(char32_t c, bool toCyrillic) noexcept {
  // The bound check has to come before the indexing, since the arrays end at size.
  if (c < LayoutTable::size) return toCyrillic ? layoutTable().toRussian[c] : layoutTable().toEnglish[c];
  return mapLayoutChar(c, toCyrillic).value_or(c);
}

bool isLayoutLetter(char32_t c) noexcept {
  if (c < LayoutTable::size) return layoutTable().layoutLetter[c];
  return isLayoutLetterSlow(c);
}

// Digits are kept as well as layout letters, and punctuation keys that type Russian letters
// survive: «(ghbdtn)» gives «ghbdtn», while «[ghbdtn]» stays whole because the brackets are х and
// ъ. The result is a view into the caller's text and lives no longer than it; a token with nothing
// to keep gives an empty view.
std::u32string_view letterCore(std::u32string_view token) noexcept {
  const auto kept = [](char32_t c) { return isLayoutLetter(c) || text::isNumber(c); };
  std::size_t begin = 0;
  while (begin < token.size() && !kept(token[begin])) ++begin;
  std::size_t end = token.size();
  while (end > begin && !kept(token[end - 1])) --end;
  return token.substr(begin, end - begin);
}

text::WipedString letterCore(std::string_view token) {
  const text::WipedU32String cps = text::decodeUtf8Wiped(token);
  // The core is a view into cps, so it is encoded into a string of its own before cps is freed.
  return text::encodeUtf8Wiped(letterCore(std::u32string_view(cps)));
}

bool hasHeldCharacter(std::u32string_view word) noexcept {
  for (std::size_t i = 2; i < word.size(); ++i) {
    if (word[i] == word[i - 1] && word[i] == word[i - 2]) return true;
  }
  return false;
}

// Both spellings are offered because either may be the real word: «goood» gives «good» and «god»,
// «yesss» gives «yess» and «yes». The capped form comes first. Collapsing also shortens ordinary
// double letters elsewhere in the word.
std::vector<text::WipedU32String> deElongated(std::u32string_view word) {
  if (!hasHeldCharacter(word)) return {};
  text::WipedU32String capped;
  text::WipedU32String collapsed;
  bool elongated = false;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t run = 1;
    while (i + run < word.size() && word[i + run] == word[i]) ++run;
    if (run >= 3) elongated = true;
    capped.append(std::min<std::size_t>(run, 2), word[i]);
    collapsed += word[i];
    i += run;
  }
  if (!elongated) return {};
  return {std::move(capped), std::move(collapsed)};
}

std::vector<text::WipedString> deElongated(std::string_view word) {
  std::vector<text::WipedString> out;
  // The returned vector owns its strings, so the loop does not depend on the decoded temporary it
  // was made from.
  for (const text::WipedU32String& v : deElongated(std::u32string_view(text::decodeUtf8Wiped(word))))
    out.push_back(text::encodeUtf8Wiped(v));
  return out;
}

bool isTechnicalToken(std::u32string_view token) {
  // Lower-casing maps one code point to one, so the tests on the lower-cased token compare code point by
  // code point without building it.
  const auto lowerMatchesAt = [token](std::size_t at, std::u32string_view pattern) {
    if (at + pattern.size() > token.size()) return false;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
      if (text::toLower(token[at + j]) != pattern[j]) return false;
    }
    return true;
  };
  if (token.find(U"://") != token.npos) return true;
  if (lowerMatchesAt(0, U"www.")) return true;
  if (token.find(U'@') != token.npos) return true;
  if (token.find(U'_') != token.npos) return true;
  if (token.find(U"--") != token.npos) return true;
  if (startsWith(token, U"/") || startsWith(token, U"~/") || startsWith(token, U"./")) return true;
  if (token.find(U'\\') != token.npos) return true;
  if (token.empty() || token.back() == U'.') return false;
  // Every full stop is tried, and the domain need not end the token: «a.b.ru/c» matches at its
  // second full stop.
  for (std::size_t dot = token.find(U'.'); dot != token.npos; dot = token.find(U'.', dot + 1)) {
    for (std::u32string_view domain :
         {U".ru", U".com", U".org", U".io", U".site", U".net", U".dev", U".app", U".ai", U".rf", U".рф"}) {
      if (lowerMatchesAt(dot, domain)) return true;
    }
  }
  return false;
}

bool isTechnicalToken(std::string_view token) {
  return isTechnicalToken(std::u32string_view(text::decodeUtf8Wiped(token)));
}

bool isCamelCaseIdentifier(std::u32string_view s) noexcept {
  if (!hasLatinLetter(s) || hasCyrillic(s)) return false;
  if (s.size() < 3 || !text::isLower(s[0])) return false;
  if (std::none_of(s.begin() + 1, s.end(), [](char32_t c) { return text::isUpper(c); })) return false;
  // Two lower-case letters are required in all, counting the first: «aBc» passes and «aBC» does
  // not.
  return std::count_if(s.begin(), s.end(), [](char32_t c) { return text::isLower(c); }) >= 2;
}

bool isCamelCaseIdentifier(std::string_view s) {
  return isCamelCaseIdentifier(std::u32string_view(text::decodeUtf8Wiped(s)));
}

bool isEmoticon(std::u32string_view token) noexcept {
  while (!token.empty() && contains(U".,!?\u2026", token.back())) token.remove_suffix(1);
  if (token.size() < 2) return false;
  const char32_t eyes = token[0];
  std::size_t mouthAt = 1;
  // A nose is recognised only when a character is left for the mouth. In «:-)» the mouth is at
  // index 2 and the size must be exactly 3, so longer tokens such as «:abc» fail the next test.
  if (token.size() >= 3 && contains(U"-~^'", token[1])) mouthAt = 2;
  if (token.size() != mouthAt + 1) return false;
  const char32_t mouth = token[mouthAt];
  constexpr std::u32string_view mouths = U")(|/\\*$@[]{}3";
  switch (eyes) {
    case U'8':
    case U';':
      // Only capitals count as letter mouths here, because «;» is also the key of ж: «;t» is «же»
      // typed on the English layout, whereas «;D» is a face.
      return text::isUpper(mouth) || contains(mouths, mouth);
    case U':':
    case U'=':
      return text::isLetter(mouth) || contains(mouths, mouth);
    case U'X':
    case U'x':
      return mouth == U'D' || mouth == U'd';
    default:
      return false;
  }
}

bool isEmoticon(std::string_view token) {
  return isEmoticon(std::u32string_view(text::decodeUtf8Wiped(token)));
}

// The separators may stand anywhere, also at the ends or in a row, so «-5» and «5,» pass; «...»
// fails for want of a number.
bool isNumericToken(std::u32string_view s) noexcept {
  bool sawNumber = false;
  for (char32_t c : s) {
    if (text::isNumber(c)) {
      sawNumber = true;
    } else if (!contains(U",.-\u2013/", c)) {
      return false;
    }
  }
  return sawNumber;
}

bool isNumericToken(std::string_view s) {
  return isNumericToken(std::u32string_view(text::decodeUtf8Wiped(s)));
}

bool isImpossibleRussianSpelling(std::u32string_view word) {
  const text::WipedU32String w = text::toLowerWiped(word);
  if (w.size() < 2) return false;
  // One letter repeated, such as «ыыы», is let through as a drawn-out sound. This must precede the
  // next test, which would reject it for its leading ы.
  if (std::all_of(w.begin(), w.end(), [&](char32_t c) { return c == w[0]; })) return false;
  if (w[0] == U'ь' || w[0] == U'ы') return true;
  // Neighbouring pairs are judged, so a final ъ, having no letter after it, is not rejected by the
  // rule about what follows ъ.
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    const char32_t a = w[i];
    const char32_t b = w[i + 1];
    if (a == b && contains(U"йщыь", a)) return true;
    if (isRussianVowel(a) && (b == U'ь' || b == U'ы')) return true;
    // Spelling rules: жи ши, ча ща, чу щу; a soft or hard sign after й or a sign; ъ only before е ё ю я.
    if ((b == U'ы' && contains(U"жшчщ", a)) || ((b == U'я' || b == U'ю') && contains(U"чщ", a)) ||
        ((b == U'ь' || b == U'ъ') && contains(U"йьъ", a)) || (a == U'ъ' && !contains(U"еёюя", b))) {
      return true;
    }
  }
  return false;
}

bool isImpossibleRussianSpelling(std::string_view word) {
  return isImpossibleRussianSpelling(std::u32string_view(text::decodeUtf8Wiped(word)));
}

std::optional<std::u32string_view> hyphenLinguisticCore(std::u32string_view token) noexcept {
  // Digits anchor the core although the loop below refuses them. Thus «a-b2» is rejected as a
  // whole instead of being trimmed to «a-b».
  const auto anchor = [](char32_t c) { return isLayoutLetter(c) || text::isNumber(c); };
  const auto first = std::find_if(token.begin(), token.end(), anchor);
  if (first == token.end()) return std::nullopt;
  // base() points one past the character found, hence the step back. The search cannot fail here,
  // since first has already been found.
  const auto last = std::find_if(token.rbegin(), token.rend(), anchor).base() - 1;
  // A hyphen outside the core, as in «-a-b» or «a-b-», disqualifies the token.
  if (std::find(token.begin(), first, U'-') != first) return std::nullopt;
  if (std::find(last + 1, token.end(), U'-') != token.end()) return std::nullopt;
  bool sawHyphen = false;
  std::size_t partLength = 0;
  for (auto it = first; it <= last; ++it) {
    if (*it == U'-') {
      // The core starts with an anchor, so an empty part at a hyphen means two hyphens in a row.
      if (partLength == 0) return std::nullopt;
      sawHyphen = true;
      partLength = 0;
    } else if (isLayoutLetter(*it)) {
      ++partLength;
    } else {
      return std::nullopt;
    }
  }
  if (!sawHyphen || partLength == 0) return std::nullopt;
  return token.substr(static_cast<std::size_t>(first - token.begin()),
                      static_cast<std::size_t>(last - first) + 1);
}

std::optional<text::WipedString> hyphenLinguisticCore(std::string_view token) {
  const text::WipedU32String cps = text::decodeUtf8Wiped(token);
  if (auto core = hyphenLinguisticCore(std::u32string_view(cps))) return text::encodeUtf8Wiped(*core);
  return std::nullopt;
}

bool hasValidSourceBeforeTrailingPunctuation(std::u32string_view word) {
  // The punctuation is its own lower case, so the run is measured before lower-casing anything.
  std::size_t kept = word.size();
  while (kept > 0 && isTrailingPunct(word[kept - 1])) --kept;
  // Needs at least one trailing mark and a body of two characters or more; «hello,» leaves kept at
  // 5 of 6.
  if (kept == word.size() || kept < 2) return false;
  const text::WipedU32String lower = text::toLowerWiped(word.substr(0, kept));
  const std::u32string_view t = lower;
  const bool cyrillic = hasCyrillic(t);
  // Equal answers mean the body mixes both scripts or has letters of neither, so no single word
  // list applies.
  if (cyrillic == hasLatinLetter(t)) return false;
  const text::WipedString utf8 = text::encodeUtf8Wiped(t);
  // The order decides: technical terms and kept abbreviations win over the ambiguous list, and an
  // ambiguous Latin word is refused even if the English table has it.
  if (techTerms().contains(utf8)) return true;
  if (!cyrillic) {
    if (latinKeepAbbreviations().contains(utf8)) return true;
    if (ambiguousLatinWords().contains(utf8)) return false;
  }
  const LangData& lang = getLangData();
  const WordTable& words = cyrillic ? lang.wordsRu : lang.wordsEn;
  if (words.contains(utf8)) return true;
  for (const text::WipedU32String& variant : deElongated(t)) {
    if (words.contains(text::encodeUtf8Wiped(variant))) return true;
  }
  return false;
}

bool hasValidSourceBeforeTrailingPunctuation(std::string_view word) {
  return hasValidSourceBeforeTrailingPunctuation(std::u32string_view(text::decodeUtf8Wiped(word)));
}

bool endsSentence(std::string_view word) noexcept {
  if (word.ends_with('\n')) return true;
  // Read from the end on the bytes: each character looked for is one fixed UTF-8 sequence.
  constexpr std::string_view closers[] = {"\"", "'", ")", "]", "}", "\u00BB", "\u201D", "\u2019"};
  constexpr std::string_view enders[] = {".", "!", "?", "\u2026"};
  // Removes at most one mark per call and shortens word itself, which is a by-value view, so the
  // caller's text is untouched.
  const auto stripped = [&word](std::span<const std::string_view> set) {
    for (const std::string_view s : set) {
      if (word.ends_with(s)) {
        word.remove_suffix(s.size());
        return true;
      }
    }
    return false;
  };
  // The condition does the work, peeling closers until none is left: «end?»» loses », and then «?»
  // is found. A word made only of closers ends up empty and gives false.
  while (stripped(closers)) {
  }
  return stripped(enders);
}

bool isDottedAbbreviation(std::u32string_view s) noexcept {
  // «e.g.,» is the usual spelling in running text, so a comma or semicolon after the last full stop
  // counts as well.
  while (!s.empty() && (s.back() == U'.' || s.back() == U',' || s.back() == U';')) s.remove_suffix(1);
  int runs = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == U'.') {
      if (run == 0 || run > 2) return false;
      ++runs;
      run = 0;
    } else if (text::isASCIILetter(s[i])) {
      ++run;
    } else {
      return false;
    }
  }
  return runs >= 2;
}

}  // namespace zemvo
