#include "decide/decide.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "decide/classifiers.h"
#include "lang/lang_model.h"
#include "text/text.h"
#include "text/wiped.h"

namespace zemvo {

namespace {

enum class Script { none, latin, cyrillic };

Script scriptOf(std::u32string_view s) noexcept {
  const bool cyrillic = hasCyrillic(s);
  const bool latin = hasLatinLetter(s);
  if (cyrillic == latin) return Script::none;
  return cyrillic ? Script::cyrillic : Script::latin;
}

// The previous word's script: Cyrillic wins when it holds both. Read from the bytes: a U+0400–U+04FF
// character is a lead byte D0–D3 and a continuation byte, which the decoder never splits or merges, and
// an ASCII byte always decodes as itself.
Script contextHintOf(std::string_view previousWord) noexcept {
  bool latin = false;
  for (std::size_t i = 0; i < previousWord.size(); ++i) {
    const auto byte = static_cast<unsigned char>(previousWord[i]);
    if (byte >= 0xD0 && byte <= 0xD3 && i + 1 < previousWord.size() &&
        (static_cast<unsigned char>(previousWord[i + 1]) & 0xC0) == 0x80) {
      return Script::cyrillic;
    }
    latin = latin || text::isASCIILetter(byte);
  }
  return latin ? Script::latin : Script::none;
}

// Key-by-key conversion of text made of layout letters and hyphens only. Without digits convertText
// has no number separators to treat specially, so this is exactly convertText, minus the UTF-8 trip.
text::WipedU32String convertLetters(std::u32string_view s, bool toCyrillic) {
  text::WipedU32String out(s);
  for (char32_t& c : out) c = convertLayoutChar(c, toCyrillic);
  return out;
}

std::u32string_view withoutTrailingPunct(std::u32string_view s) noexcept {
  while (!s.empty() && isTrailingPunct(s.back())) s.remove_suffix(1);
  return s;
}

bool inEither(const WordSet& a, const WordSet& b, std::string_view word) {
  return a.contains(word) || b.contains(word);
}

std::vector<std::u32string_view> splitAt(std::u32string_view s, char32_t separator) {
  std::vector<std::u32string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == separator) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// One decision; `step` names the rule that made it and `depth` counts the step-11 re-judgements above it.
struct Outcome {
  SwapResult result;
  const char* step;
  int depth = 0;
};

struct Context {
  const WordSet& userExceptions;
  std::string_view previousWord;
  Script previousScript;
  bool afterNavigation;
  const LangData& lang;
};

// Whether the token is a Russian word typed on the English layout that starts with a capital on a shifted
// punctuation key: the key, after nothing or an opening parenthesis, then the lower-case letters of
// `body`, no closing partner of the key after them, and the capital and letters a Russian word.
bool capitalOnPunctuationKey(std::u32string_view token, std::u32string_view body, const WordTable& wordsRu) {
  const auto at = static_cast<std::size_t>(body.data() - token.data());
  if (at == 0 || body.size() < 2 || !std::all_of(body.begin(), body.end(), text::isLower)) return false;
  const char32_t key = token[at - 1];
  const std::optional<char32_t> capital = shiftedKeyPartner(key, true);
  if (!capital || (at >= 2 && token[at - 2] != U'(') || at > 2) return false;
  if (token.find(closingPartner(key), at) != token.npos) return false;
  text::WipedU32String word = convertLetters(body, true);
  word.insert(word.begin(), text::toLower(*capital));
  return wordsRu.contains(text::encodeUtf8Wiped(word));
}

// The endings Russian joins to a number with a hyphen: «2-й», «3-х», «4-м», «5-го», «10-ти».
bool isNumberEnding(std::string_view lower) {
  static constexpr std::string_view endings[] = {"й",  "я",  "е",  "ю",  "м",  "х",  "го", "му",
                                                 "ми", "ой", "ый", "ий", "ая", "ое", "ые", "ых",
                                                 "ым", "им", "ом", "ем", "ей", "ти", "ть", "мя"};
  return std::find(std::begin(endings), std::end(endings), lower) != std::end(endings);
}

// A number joined by a hyphen to a word or an ending («32-битный», «4-м», «32-bit» typed on the other
// layout): the letters after the hyphen decide. They stay when they are a word or an ending of their own
// language as typed, and convert when they become one of the other. Nothing for other tokens.
std::optional<Outcome> decideNumberAndWord(std::u32string_view token, const Context& ctx) {
  std::size_t digits = 0;
  while (digits < token.size() && text::isASCIIDigit(token[digits])) ++digits;
  if (digits == 0 || digits + 1 >= token.size() || token[digits] != U'-') return std::nullopt;
  const std::u32string_view letters = letterCore(token.substr(digits + 1));
  if (letters.empty() || letters.data() != token.data() + digits + 1 ||
      !std::all_of(letters.begin(), letters.end(), isLayoutLetter)) {
    return std::nullopt;
  }
  // Letters on punctuation keys alone («3-[» for «3-х») are typed on the English layout.
  const bool toCyrillic = scriptOf(letters) != Script::cyrillic;
  const text::WipedString source = text::encodeUtf8Wiped(text::toLowerWiped(letters));
  const text::WipedString target =
      text::encodeUtf8Wiped(text::toLowerWiped(convertLetters(letters, toCyrillic)));
  const WordTable& own = toCyrillic ? ctx.lang.wordsEn : ctx.lang.wordsRu;
  const WordTable& other = toCyrillic ? ctx.lang.wordsRu : ctx.lang.wordsEn;
  // A Latin letter alone is no English word here («4-v» is «4-м»); a word is one before its punctuation too
  // («8-bit,»).
  const std::u32string_view bare = withoutTrailingPunct(letters);
  if ((letters.size() >= 2 && own.contains(source)) ||
      (bare.size() >= 2 && bare.size() < letters.size() &&
       own.contains(text::encodeUtf8Wiped(text::toLowerWiped(bare)))) ||
      (!toCyrillic && isNumberEnding(source))) {
    return Outcome{swapKeep, "num"};
  }
  // A longer word the other dictionary lacks («битного») converts when it reads far more like that
  // language, as at the plausibility step.
  if ((letters.size() >= 2 && other.contains(target)) || (toCyrillic && isNumberEnding(target)) ||
      (letters.size() >= 4 &&
       ctx.lang.plausibility(target, toCyrillic) > ctx.lang.plausibility(source, !toCyrillic) + 2.0)) {
    return Outcome{toCyrillic ? swapToRussian : swapToEnglish, "num"};
  }
  return Outcome{swapKeep, "num"};
}

Outcome decide(std::u32string_view token, const Context& ctx);

Outcome decideHyphenated(std::u32string_view token, std::u32string_view source, const Context& ctx) {
  const auto core = hyphenLinguisticCore(token);
  if (!core) {
    if (const std::optional<Outcome> numbered = decideNumberAndWord(token, ctx)) return *numbered;
    return {swapKeep, "hyph1"};
  }
  const text::WipedU32String f = text::toLowerWiped(*core);
  if (f != source) return {swapKeep, "hyph2"};
  const Script script = scriptOf(f);
  if (script == Script::none) return {swapKeep, "hyph3"};
  const bool toCyrillic = script == Script::latin;
  const SwapResult convert = toCyrillic ? swapToRussian : swapToEnglish;
  const text::WipedU32String k = text::toLowerWiped(convertLetters(*core, toCyrillic));
  const text::WipedString fUtf8 = text::encodeUtf8Wiped(f);
  const text::WipedString kUtf8 = text::encodeUtf8Wiped(k);
  if (inEither(englishHyphenWords(), russianHyphenWords(), fUtf8)) return {swapKeep, "hyph5"};
  if (inEither(englishHyphenWords(), russianHyphenWords(), kUtf8)) return {convert, "hyph6"};
  const auto fParts = splitAt(f, U'-');
  const auto kParts = splitAt(k, U'-');
  if (fParts.size() != kParts.size()) return {swapKeep, "hyph7"};
  const bool sourceEnglish = hasLatinLetter(f);
  const WordTable& sourceWords = sourceEnglish ? ctx.lang.wordsEn : ctx.lang.wordsRu;
  const WordTable& targetWords = sourceEnglish ? ctx.lang.wordsRu : ctx.lang.wordsEn;
  const auto allIn = [](const std::vector<std::u32string_view>& parts, const WordTable& words) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](std::u32string_view p) { return words.contains(text::encodeUtf8Wiped(p)); });
  };
  // Russian letters on English punctuation keys at the end of what is no Russian word («куфв-щтдню» is
  // «read-only.», «тёмно-синюю» stays) are judged without them, as in a word without a hyphen.
  if (!toCyrillic && isTrailingPunct(k.back()) && !allIn(fParts, sourceWords)) {
    const std::size_t coreEnd = static_cast<std::size_t>(core->data() - token.data()) + core->size();
    std::u32string_view rest = token.substr(0, coreEnd);
    while (!rest.empty() && text::isCyrillic(rest.back()) &&
           isTrailingPunct(convertLayoutChar(rest.back(), false))) {
      rest.remove_suffix(1);
    }
    if (rest.size() < coreEnd && !rest.empty() && rest.back() != U'-') {
      Outcome inner = decide(rest, ctx);
      ++inner.depth;
      return inner;
    }
  }
  const auto tooShort = [](std::u32string_view p) { return p.size() < 2; };
  const auto notAllLetters = [](std::u32string_view p) {
    return std::any_of(p.begin(), p.end(), [](char32_t c) { return !text::isLetter(c); });
  };
  if (std::any_of(fParts.begin(), fParts.end(), tooShort) ||
      std::any_of(kParts.begin(), kParts.end(), tooShort) ||
      std::any_of(kParts.begin(), kParts.end(), notAllLetters)) {
    return {swapKeep, "hyph8"};
  }
  if (allIn(fParts, sourceWords)) return {swapKeep, "hyph9"};
  if (allIn(kParts, targetWords)) return {convert, "hyph10"};
  // The first part may start with a capital on a shifted punctuation key, left out of the core:
  // «~krb-gfkrb» is «Ёлки-палки», «<bpytc-gkfy» «Бизнес-план».
  if (toCyrillic && capitalOnPunctuationKey(token, core->substr(0, core->find(U'-')), targetWords) &&
      allIn({kParts.begin() + 1, kParts.end()}, targetWords)) {
    return {convert, "hyph10"};
  }
  return {swapKeep, "hyph10"};
}

// An opening parenthesis or nothing, one to three parts each followed by «/», the Russian full stop, and
// nothing, a closing parenthesis or the Russian comma, colon or semicolon after them («?», «^», «$»), in
// that order: «n/», «n/l/», «(n/t/?», «n/l/)?». A
// part is a letter that abbreviates (not а, я or a sign) or two letters a Russian abbreviation («cv/»,
// «см.»), typed with at least one Latin letter key («y/'/» is «н.э.»).
bool isRussianAbbreviationWithStops(std::u32string_view token, const WordTable& wordsRu) {
  if (!token.empty() && token.front() == U'(') token.remove_prefix(1);
  if (!token.empty() && (token.back() == U'?' || token.back() == U'^' || token.back() == U'$')) {
    token.remove_suffix(1);
  }
  if (!token.empty() && token.back() == U')') token.remove_suffix(1);
  int parts = 0;
  bool latin = false;
  while (!token.empty()) {
    const std::size_t stop = token.find(U'/');
    if (stop == 0 || stop > 2 || stop == token.npos || ++parts > 3) return false;
    text::WipedU32String part;
    for (const char32_t c : token.substr(0, stop)) {
      const char32_t letter = text::toLower(convertLayoutChar(c, true));
      if (!isLayoutLetter(c) || !text::isLetter(letter)) return false;
      latin = latin || text::isASCIILetter(c);
      part += letter;
    }
    if (part.size() == 1 ? std::u32string_view(U"аяьъыйёю").find(part.front()) != std::u32string_view::npos
                         : !wordsRu.contains(text::encodeUtf8Wiped(part))) {
      return false;
    }
    token.remove_prefix(stop + 1);
  }
  return latin;
}

// Lower-case Latin text of two or more parts joined by «|», each part layout letters that convert into a
// Russian dictionary word, and not every part an English word.
bool isSlashedRussian(std::u32string_view source, const LangData& lang) {
  const std::vector<std::u32string_view> parts = splitAt(source, U'|');
  if (parts.size() < 2 || hasCyrillic(source) || !hasLatinLetter(source)) return false;
  bool allEnglish = true;
  for (const std::u32string_view part : parts) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), isLayoutLetter)) return false;
    if (!lang.wordsRu.contains(text::encodeUtf8Wiped(text::toLowerWiped(convertLetters(part, true))))) {
      return false;
    }
    allEnglish = allEnglish && lang.wordsEn.contains(text::encodeUtf8Wiped(part));
  }
  return !allEnglish;
}

// Lower-case English text of two or more parts joined by «/»: each part an English word of two letters or
// more («and/or», «read/write»), or the whole one of the common pairs of single letters («i/o», «w/o»).
// A Russian abbreviation with full stops has single letters («т.е» is «n/t»).
bool isSlashedEnglish(std::u32string_view target, const LangData& lang) {
  static constexpr std::u32string_view letterPairs[] = {U"i/o", U"r/o", U"r/w", U"w/o",
                                                        U"n/a", U"s/n", U"a/b"};
  if (std::find(std::begin(letterPairs), std::end(letterPairs), target) != std::end(letterPairs)) return true;
  const std::vector<std::u32string_view> parts = splitAt(target, U'/');
  return parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [&](std::u32string_view part) {
           return part.size() >= 2 && std::all_of(part.begin(), part.end(), text::isASCIILetter) &&
                  lang.wordsEn.contains(text::encodeUtf8Wiped(part));
         });
}

// Where a word inside brackets ends, for a word judged without what follows: the position after «)» when
// only Russian letters on English punctuation keys follow it («иудщц)ю» is «below).»), or the position of
// «(» when an ending follows it («ашду(ы)» is «file(s)», «nf,kbwe(s)» «таблицу(ы)»). The ending is «s» or
// «es» towards English and up to three letters towards Russian. `body` is the token's letter core.
std::optional<std::size_t> wordBeforeBracket(std::u32string_view token, std::u32string_view body) {
  const std::size_t offset = static_cast<std::size_t>(body.data() - token.data());
  const std::size_t close = body.rfind(U')');
  if (close != body.npos && close + 1 < body.size() &&
      std::all_of(body.begin() + static_cast<std::ptrdiff_t>(close) + 1, body.end(), [](char32_t c) {
        return text::isCyrillic(c) && isTrailingPunct(convertLayoutChar(c, false));
      })) {
    return offset + close + 1;
  }
  const std::size_t open = body.find(U'(');
  if (open == body.npos || open < 2 || body.find(U')') != body.npos) return std::nullopt;
  const std::u32string_view stem = body.substr(0, open);
  const std::u32string_view ending = body.substr(open + 1);
  const auto letters = [](std::u32string_view s) { return std::all_of(s.begin(), s.end(), isLayoutLetter); };
  if (ending.empty() || ending.size() > 3 || !letters(stem) || !letters(ending)) return std::nullopt;
  const text::WipedU32String converted = text::toLowerWiped(convertLetters(ending, !hasCyrillic(stem)));
  const bool isEnding = hasCyrillic(stem) ? (converted == U"s" || converted == U"es")
                                          : std::all_of(converted.begin(), converted.end(), text::isCyrillic);
  if (!isEnding || token.size() <= offset + body.size() || token[offset + body.size()] != U')') {
    return std::nullopt;
  }
  return offset + open;
}

// One hyphen, one to three lower-case letters, then nothing or punctuation («-lh», «-j,»).
bool isShortOption(std::u32string_view token) noexcept {
  if (token.size() < 2 || token[0] != U'-') return false;
  std::size_t letters = 1;
  while (letters < token.size() && text::isLower(token[letters])) ++letters;
  --letters;
  return letters >= 1 && letters <= 3 && (letters + 1 == token.size() || !text::isLetter(token[letters + 1]));
}

// Punctuation that may follow a word in running text: the marks that end it and a closing bracket.
bool isPunctuationAfterWord(char32_t c) noexcept {
  return std::u32string_view(U".,:;!?)").find(c) != std::u32string_view::npos;
}

// A file name extension, «.plt», «.tgz,»: a full stop and one to three lower-case Latin letters or digits,
// then nothing or punctuation. On the Russian layout the full stop's key is ю.
bool isFileExtension(std::u32string_view token) noexcept {
  while (token.size() > 1 && isPunctuationAfterWord(token.back())) token.remove_suffix(1);
  return token.size() >= 2 && token.size() <= 4 && token.front() == U'.' &&
         std::all_of(token.begin() + 1, token.end(),
                     [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'); }) &&
         text::isASCIILetter(token[1]);
}

bool isHeaderInAngleBrackets(std::u32string_view token) noexcept {
  if (token.size() < 5 || token.front() != U'<' || token.back() != U'>') return false;
  const std::size_t dot = token.rfind(U'.');
  return dot != token.npos && dot > 1 && text::isLetter(token[dot + 1]);
}

bool hasCapitalAfterLowerCase(std::u32string_view s) noexcept {
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (text::isLower(s[i - 1]) && text::isUpper(s[i])) return true;
  }
  return false;
}

// English syntax typed on the Russian layout: an option that is no Russian word («-е» is «-t», «--ыфму» is
// «--save»), a header or a word in brackets («БыевшщюрЮ» is «<stdio.h>», «хщзешщтыъ» «[options]»), a format
// («%дг» is «%lu»), a hex number («0ч1а» is «0x1f»), a path («.зкщс» is «/proc»), a manual reference whose
// name converts into an English word («цкшеу(2)» is «write(2)»), or an identifier or a call with an English
// part and no Russian one («гште32_е» is «uint32_t», «ьфшт(ште» «main(int»; a menu mnemonic, «П_росмотреть»,
// is a Russian word without the underscore). Russian text has none of these shapes; Latin letters beside
// them make it no typing slip.
bool isEnglishSyntaxOnRussianLayout(std::u32string_view token, const LangData& lang) {
  while (!token.empty() && (token.front() == U'(' || token.front() == U'[')) token.remove_prefix(1);
  // An option in brackets, «х-тъ» for «[-n]»: no Russian word starts with «х-» and a letter or two.
  if (token.size() > 2 && token[0] == U'х' && token[1] == U'-') token.remove_prefix(1);
  if (token.size() < 2 || !hasCyrillic(token) || hasLatinLetter(token)) return false;
  const char32_t first = token[0];
  const char32_t second = token[1];
  const bool letterSecond = text::isLetter(second);
  // A header in angle brackets, «БыевшщюрЮ» for «<stdio.h>»: Б and Ю are the keys of < and >.
  if (first == U'Б' && token.back() == U'Ю' && token.size() >= 5) {
    text::WipedU32String header = convertLetters(token, false);
    header.front() = U'<';
    header.back() = U'>';
    if (isHeaderInAngleBrackets(header)) return true;
  }
  // A word in square brackets, «хщзешщтыъ» for «[options]», «хФввув» for «[Added»: х and ъ are the
  // bracket keys, the word between converts into an English word, and neither it nor the whole is Russian.
  std::u32string_view bracketed = token;
  if (bracketed.front() == U'х') bracketed.remove_prefix(1);
  if (!bracketed.empty() && bracketed.back() == U'ъ') bracketed.remove_suffix(1);
  if (bracketed.size() >= 2 && bracketed.size() < token.size() &&
      std::all_of(bracketed.begin(), bracketed.end(), text::isCyrillic)) {
    const auto lowerUtf8 = [](std::u32string_view s) { return text::encodeUtf8Wiped(text::toLowerWiped(s)); };
    if (!lang.wordsRu.contains(lowerUtf8(token)) && !lang.wordsRu.contains(lowerUtf8(bracketed)) &&
        lang.wordsEn.contains(lowerUtf8(convertLetters(bracketed, false)))) {
      return true;
    }
  }
  if (isShortOption(token)) {
    std::u32string_view letters = token.substr(1);
    while (!text::isLetter(letters.back())) letters.remove_suffix(1);
    return !lang.wordsRu.contains(text::encodeUtf8Wiped(letters));
  }
  // After «--» or the path's slash a Russian word («--Заголовок», «.расширение») is Russian text.
  const auto wordAfter = [&](std::size_t at) {
    std::size_t end = at;
    while (end < token.size() && text::isLetter(token[end])) ++end;
    return end - at >= 2 &&
           !lang.wordsRu.contains(text::encodeUtf8Wiped(text::toLowerWiped(token.substr(at, end - at))));
  };
  if ((first == U'-' && second == U'-' && token.size() > 2 && wordAfter(2)) ||
      (first == U'%' && letterSecond) || (first == U'.' && wordAfter(1)) ||
      (first == U'0' && (second == U'ч' || second == U'Ч'))) {
    return true;
  }
  const std::size_t paren = token.find(U'(');
  if (paren != token.npos && paren > 0 && paren + 2 < token.size() && text::isNumber(token[paren + 1]) &&
      token.find(U')', paren) != token.npos) {
    const std::u32string_view name = token.substr(0, paren);
    return std::all_of(name.begin(), name.end(), text::isLetter) &&
           lang.wordsEn.contains(text::encodeUtf8Wiped(text::toLowerWiped(convertLetters(name, false))));
  }
  // A call with its first argument («ьфшт(ште» is «main(int»): Russian puts a space before a bracket.
  const bool call = paren != token.npos && paren > 0 && paren + 1 < token.size() &&
                    text::isLetter(token[paren - 1]) && text::isLetter(token[paren + 1]);
  if (token.find(U'_') == token.npos && !call) return false;
  text::WipedU32String joined;
  bool englishPart = false;
  for (std::size_t i = 0; i < token.size();) {
    if (!text::isLetter(token[i])) {
      if (token[i] != U'_') joined.clear();
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < token.size() && text::isLetter(token[end])) ++end;
    const text::WipedU32String part = text::toLowerWiped(token.substr(i, end - i));
    if (lang.wordsRu.contains(text::encodeUtf8Wiped(part)) ||
        russianKeepAbbreviations().contains(text::encodeUtf8Wiped(part))) {
      return false;
    }
    englishPart = englishPart || (part.size() >= 2 &&
                                  lang.wordsEn.contains(text::encodeUtf8Wiped(convertLetters(part, false))));
    joined += part;
    i = end;
  }
  return englishPart && !lang.wordsRu.contains(text::encodeUtf8Wiped(joined));
}

// Whether the word before reads as English words do: two Latin letters or more, one of them lower-case. A
// one-letter option or format («-l;», «%s») and capitals («RGB,») are as common in Russian text.
bool isLatinWord(std::string_view previousWord) {
  const auto letters = std::count_if(previousWord.begin(), previousWord.end(), [](char c) {
    return text::isASCIILetter(static_cast<unsigned char>(c));
  });
  return letters >= 2 &&
         std::any_of(previousWord.begin(), previousWord.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Latin letters in quotes, «'LSL'», «`hp',»: on the Russian layout the quotes are э and ё, which no Russian
// word has at both ends.
bool isQuotedLatin(std::u32string_view token) noexcept {
  while (!token.empty() && isTrailingPunct(token.back())) token.remove_suffix(1);
  const auto quote = [](char32_t c) { return c == U'\'' || c == U'`'; };
  return token.size() >= 3 && quote(token.front()) && quote(token.back()) &&
         std::all_of(token.begin() + 1, token.end() - 1, text::isASCIILetter);
}

// A function's name with empty parentheses, «nftw()»: the parentheses are the same keys on both layouts,
// and Russian text puts none right after a word.
bool isFunctionCall(std::u32string_view token) noexcept {
  return token.size() >= 3 && token.ends_with(U"()") &&
         std::all_of(token.begin(), token.end() - 2, text::isASCIILetter);
}

// Whether the word before, in the script of the word judged, is no word of that language but converts into
// one of the other: a slip kept as typed («Ыуыышщт Ыукмшсуы», «Session Services», where the first
// capital was kept for a name), after which the next word is judged as after the other language.
bool slipKeptBefore(std::string_view previousWord, bool cyrillic, const LangData& lang) {
  const text::WipedU32String previous = text::decodeUtf8Wiped(previousWord);
  const std::u32string_view core = letterCore(std::u32string_view(previous));
  if (core.size() < 2 || !std::all_of(core.begin(), core.end(), text::isLetter) ||
      hasCyrillic(core) != cyrillic || hasLatinLetter(core) == cyrillic) {
    return false;
  }
  const WordTable& own = cyrillic ? lang.wordsRu : lang.wordsEn;
  const WordTable& other = cyrillic ? lang.wordsEn : lang.wordsRu;
  return !own.contains(text::encodeUtf8Wiped(text::toLowerWiped(core))) &&
         other.contains(text::encodeUtf8Wiped(text::toLowerWiped(convertLetters(core, !cyrillic))));
}

// Whether a word continues running text: it ends in a letter and is no heading in capitals.
bool followsRunningText(std::string_view previousWord) {
  const text::WipedU32String previous = text::decodeUtf8Wiped(previousWord);
  if (previous.empty() || !text::isLetter(previous.back())) return false;
  const auto letters = std::count_if(previous.begin(), previous.end(), text::isLetter);
  return letters < 5 || std::any_of(previous.begin(), previous.end(), text::isLower);
}

std::size_t utf8Length(std::u32string_view s) noexcept {
  std::size_t bytes = 0;
  for (char32_t c : s) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c < 0x10000 || c > 0x10FFFF) ? 3 : 4;
  return bytes;
}

Outcome decide(std::u32string_view token, const Context& ctx) {
  if (isEnglishSyntaxOnRussianLayout(token, ctx.lang)) return {swapToEnglish, "1.1"};

  // A word in capitals with Russian capitals on punctuation keys between its letters is judged with them
  // read as letters («NFR:T» as «NFR;T», «ТАКЖЕ»).
  if (const std::optional<text::WipedU32String> read = readCapitalKeys(token, false)) {
    return decide(*read, ctx);
  }

  // 1
  if (isTechnicalToken(token) || isEmoticon(token)) return {swapKeep, "1"};

  // The token lower-cased once: lower-casing maps code point to code point, so the lower-cased core and
  // body below are slices of it, looked up without copies.
  const text::WipedU32String lowerToken = text::toLowerWiped(token);
  const text::WipedString lowerTokenUtf8 = text::encodeUtf8Wiped(lowerToken);
  const auto lowerUtf8 = [&](std::u32string_view part) {
    const std::size_t begin = static_cast<std::size_t>(part.data() - token.data());
    const std::u32string_view lowerToken32 = lowerToken;
    return std::string_view(lowerTokenUtf8)
        .substr(utf8Length(lowerToken32.substr(0, begin)),
                utf8Length(lowerToken32.substr(begin, part.size())));
  };

  // 3: the user's exceptions, in three spellings of the token.
  const std::u32string_view core = letterCore(token);
  if (!ctx.userExceptions.empty()) {
    // Usually all three are the same text; each distinct one is looked up once.
    const std::string_view spellings[] = {lowerUtf8(core), lowerUtf8(withoutTrailingPunct(core)),
                                          lowerTokenUtf8};
    if (ctx.userExceptions.contains(spellings[0]) ||
        (spellings[1] != spellings[0] && ctx.userExceptions.contains(spellings[1])) ||
        (spellings[2] != spellings[0] && spellings[2] != spellings[1] &&
         ctx.userExceptions.contains(spellings[2]))) {
      return {swapKeep, "3"};
    }
  }

  // A Russian abbreviation typed on the English layout inside Russian text: its full stops are the «/»
  // key («n/l/» is «т.д.», «(n/t/?» «(т.е.,»). Letter rules would take its one-letter parts alone.
  // A capital only where a sentence starts: elsewhere «B/» is a placeholder or a unit («B/ B», «B/s»).
  if (ctx.previousScript == Script::cyrillic && isRussianAbbreviationWithStops(token, ctx.lang.wordsRu) &&
      (std::none_of(token.begin(), token.end(), text::isUpper) || endsSentence(ctx.previousWord))) {
    return {swapToRussian, "dots.ru"};
  }

  // 4
  std::u32string_view body = core;
  std::size_t minLength = 1;
  if (std::any_of(core.begin(), core.end(), [](char32_t c) { return text::isNumber(c); })) {
    while (!body.empty() && text::isNumber(body.front())) body.remove_prefix(1);
    while (!body.empty() && text::isNumber(body.back())) body.remove_suffix(1);
    minLength = 4;
  }

  // 5
  if (isCamelCaseIdentifier(body)) return {swapKeep, "5"};

  // 6
  const std::u32string_view source =
      std::u32string_view(lowerToken)
          .substr(static_cast<std::size_t>(body.data() - token.data()), body.size());
  if (source.find(U'-') != source.npos) return decideHyphenated(token, source, ctx);

  // Russian words joined by a slash typed on the English layout, where the Russian «/» is «|»: «b|bkb» is
  // «и/или». Latin words joined so («foo|bar» in a command) stay.
  if (source.find(U'|') != source.npos && isSlashedRussian(source, ctx.lang)) return {swapToRussian, "slash"};

  // A word with brackets around its end is judged by the word before them, and its outcome taken for the
  // whole: the bracket keys are the same on both layouts.
  if (const std::optional<std::size_t> end = wordBeforeBracket(token, body)) {
    return {decide(token.substr(0, *end), ctx).result, "paren"};
  }

  // 7
  if (source.size() < minLength) return {swapKeep, "7"};
  if (!std::all_of(source.begin(), source.end(), isLayoutLetter)) return {swapKeep, "7"};

  // 8
  const std::string_view sourceUtf8 = lowerUtf8(body);
  if (ctx.userExceptions.contains(sourceUtf8) || russianKeepAbbreviations().contains(sourceUtf8)) {
    return {swapKeep, "8"};
  }

  // Latin letters starting in lower case with a capital after («kB», «eBPF», «iOS») are a unit, an
  // abbreviation or a brand; Russian has hardly any such words. A Russian word typed with Caps Lock on and
  // Shift held («gHBDTN») has that shape too, so a longer one whose conversion is a Russian word goes on.
  if (!body.empty() && text::isLower(body.front()) && !hasCyrillic(body) && hasCapitalAfterLowerCase(body) &&
      (body.size() < 4 || !ctx.lang.wordsRu.contains(text::encodeUtf8Wiped(convertLetters(source, true))))) {
    return {swapKeep, "8.1"};
  }

  // A short command-line option («-lh», «-j,») and a header in angle brackets («<fcntl.h>»): Latin text
  // no Russian writer types. (A Russian word after a hyphen, «-ckjdyfz», is longer; a Russian placeholder
  // in angle brackets has no full stop inside.)
  if (isShortOption(token) || isHeaderInAngleBrackets(token)) return {swapKeep, "8.2"};
  // A file name extension («.plt») is no Russian word on «ю» unless its conversion is one.
  if (isFileExtension(token) &&
      !ctx.lang.wordsRu.contains(text::encodeUtf8Wiped(text::toLowerWiped(convertLetters(core, true))))) {
    return {swapKeep, "8.2"};
  }

  // 9
  const Script script = scriptOf(source);
  if (script == Script::none) return {swapKeep, "9"};
  const bool cyrillic = script == Script::cyrillic;
  const SwapResult convert = cyrillic ? swapToEnglish : swapToRussian;
  const std::size_t length = source.size();
  const WordTable& wordsRu = ctx.lang.wordsRu;
  const WordTable& wordsEn = ctx.lang.wordsEn;

  // 10
  const text::WipedU32String target = text::toLowerWiped(convertLetters(body, !cyrillic));

  // A Russian word whose capital is on a shifted punctuation key («"nb» is «Эти», «<sk» «Был»): its
  // letters alone may be a short English word, so it is judged with the capital, first.
  if (!cyrillic && capitalOnPunctuationKey(token, body, wordsRu)) return {swapToRussian, "10.1"};

  // An English abbreviation with inner full stops typed on the Russian layout: «(уюпюб» is «(e.g.,».
  if (cyrillic && !wordsRu.contains(sourceUtf8)) {
    std::u32string_view abbreviation = target;
    while (!abbreviation.empty() &&
           (abbreviation.back() == U'.' || abbreviation.back() == U',' || abbreviation.back() == U';')) {
      abbreviation.remove_suffix(1);
    }
    if (abbreviation.find(U'.') != abbreviation.npos &&
        englishDottedAbbreviations().contains(text::encodeUtf8Wiped(abbreviation))) {
      return {swapToEnglish, "dots"};
    }
  }

  // 11: Russian letters on English punctuation keys at the end are re-judged without them.
  if (cyrillic && !wordsRu.contains(sourceUtf8) && !target.empty() && isTrailingPunct(target.back())) {
    std::u32string_view rest = body;
    while (!rest.empty()) {
      const char32_t english = convertLayoutChar(rest.back(), false);
      if (!isTrailingPunct(english)) break;
      rest.remove_suffix(1);
    }
    if (rest.empty()) return {swapKeep, "11"};
    Outcome inner = decide(rest, ctx);
    ++inner.depth;
    return inner;
  }

  // An English word after an opening bracket or quote on a Russian letter key («[the», «`it's»): the
  // word inside stays, unless the whole converts into a Russian word («'nb» is «эти»).
  if (!cyrillic && !wordsRu.contains(text::encodeUtf8Wiped(target))) {
    std::u32string_view inside = source;
    while (!inside.empty() && (inside.front() == U'[' || inside.front() == U'`' || inside.front() == U'\'')) {
      inside.remove_prefix(1);
    }
    while (!inside.empty() && (inside.back() == U']' || inside.back() == U'`' || inside.back() == U'\'')) {
      inside.remove_suffix(1);
    }
    if (inside.size() >= 2 && inside.size() < source.size() &&
        wordsEn.contains(text::encodeUtf8Wiped(inside))) {
      return {swapKeep, "12.1"};
    }
  }

  // 12
  if (target == source) return {swapKeep, "12"};

  // English words joined by a slash, whose key types the full stop on the Russian layout: «фтв.щк» is
  // «and/or», «Ш.Щ» «I/O».
  if (cyrillic && target.find(U'/') != target.npos && isSlashedEnglish(target, ctx.lang)) {
    return {swapToEnglish, "slash"};
  }

  // 13
  if (std::any_of(target.begin(), target.end(),
                  [](char32_t c) { return !text::isLetter(c) && c != U'\''; })) {
    return {swapKeep, "13"};
  }

  // 14
  const text::WipedString targetUtf8 = text::encodeUtf8Wiped(target);
  const auto recognisedSource = [&] {
    if (hasValidSourceBeforeTrailingPunctuation(body)) return true;
    if (wordsRu.contains(sourceUtf8) || wordsEn.contains(sourceUtf8)) return true;
    if (!hasHeldCharacter(source)) return false;
    for (const text::WipedU32String& variant : deElongated(source)) {
      const text::WipedString v = text::encodeUtf8Wiped(variant);
      if (wordsRu.contains(v) || wordsEn.contains(v)) return true;
    }
    return false;
  };
  const bool recognised = recognisedSource();

  // 15
  if (techTerms().contains(targetUtf8) && !recognised) return {convert, "15"};

  // 16
  if (cyrillic && !recognised && !ctx.afterNavigation && latinTargetAbbreviations().contains(targetUtf8)) {
    return {swapToEnglish, "16"};
  }

  // 17
  if (techTerms().contains(sourceUtf8) || (!cyrillic && latinKeepAbbreviations().contains(sourceUtf8))) {
    return {swapKeep, "17"};
  }

  // A capitalised English one- or two-letter word at a sentence's start («Ш» is «I», «Шт» «In»), also
  // after a Russian sentence; one that is a Russian word as typed only where no Russian text comes before.
  if (cyrillic && length <= 2 && text::isUpper(body.front()) && (length == 1 || text::isLower(body[1])) &&
      (ctx.previousScript == Script::none || endsSentence(ctx.previousWord) ||
       ctx.previousWord.ends_with('\n')) &&
      (length == 2 ? englishTwoLetterWords().contains(targetUtf8)
                   : (targetUtf8 == "i" || targetUtf8 == "a")) &&
      (ctx.previousScript != Script::cyrillic || !wordsRu.contains(sourceUtf8))) {
    return {swapToEnglish, "18.2"};
  }

  // 18: recognised words stay, except a Russian two-letter word that is an English one after English.
  const bool ambiguousLatin = !cyrillic && ambiguousLatinWords().contains(sourceUtf8);
  if (length >= 2 && recognised && !ambiguousLatin) {
    if (cyrillic && length == 2 && ctx.previousScript == Script::latin &&
        englishTwoLetterWords().contains(targetUtf8) && targetUtf8 != "he") {
      return {swapToEnglish, "18"};
    }
    return {swapKeep, "18"};
  }

  // 19: a capitalised word inside a sentence is taken for a name and stays. After a word that ends a
  // sentence, or one without letters (a bullet, a number), it is a sentence's first word, judged like a
  // word at the start of the text.
  if (ctx.previousScript != Script::none && body.size() >= 2 && text::isUpper(body.front()) &&
      std::any_of(body.begin() + 1, body.end(), [](char32_t c) { return text::isLower(c); }) &&
      !endsSentence(ctx.previousWord)) {
    // After a word of the other language it is converted when it is a word of that language («d Vjcrdt»
    // is «в Москве»; the typed form is no word of either dictionary, that was step 18), and a longer word
    // whose capital is not part of an abbreviation («DECnet») is judged by the steps below.
    const bool otherLanguageBefore = ctx.previousScript == (cyrillic ? Script::latin : Script::cyrillic) ||
                                     slipKeptBefore(ctx.previousWord, cyrillic, ctx.lang);
    if (otherLanguageBefore && length >= 4 && (cyrillic ? wordsEn : wordsRu).contains(targetUtf8)) {
      return {convert, "19.1"};
    }
    if (!otherLanguageBefore || length < 6 || !text::isLower(body[1])) return {swapKeep, "19"};
  }

  // 20: one letter.
  if (length == 1) {
    if (ctx.afterNavigation && ctx.previousScript == Script::none) return {swapKeep, "20.1"};
    if (!cyrillic && russianSingleLetterWords().contains(targetUtf8)) {
      // A command-line option or a format (-z, %d) and a language name (C++, C#) are not the Russian
      // one-letter words.
      const std::size_t at = static_cast<std::size_t>(body.data() - token.data());
      const char32_t before = at > 0 ? token[at - 1] : U' ';
      const char32_t after = at + 1 < token.size() ? token[at + 1] : U' ';
      if (before == U'-' || before == U'%' || after == U'+' || after == U'#') return {swapKeep, "20.2"};
      // A list marker or a label («(b)», «b)», «R:») is no Russian one-letter word.
      if (after == U')' || after == U']' || after == U':') return {swapKeep, "20.2"};
      // A capital right after a word is a label or a name (point B, the C language); the Russian
      // one-letter words are capitals only at a sentence's start, which may follow a heading in capitals
      // or a word ending in punctuation (a colon, a Russian full stop typed as a slash).
      if (text::isUpper(body.front()) && followsRunningText(ctx.previousWord)) return {swapKeep, "20.2"};
      // Alone at the start of a text a capital is as likely a label or a name («C» the language) as the
      // Russian sentence-start «С»; without the word after, it stays.
      if (text::isUpper(body.front()) && ctx.previousWord.empty()) return {swapKeep, "20.2"};
      const text::WipedString previous = text::toLowerWiped(ctx.previousWord);
      if (!previous.empty() &&
          ((ctx.previousScript == Script::latin && englishLabelWords().contains(previous)) ||
           (ctx.previousScript == Script::cyrillic && russianLabelWords().contains(previous)))) {
        return {swapKeep, "20.2"};
      }
      return {swapToRussian, "20.2"};
    }
    if (cyrillic && ctx.previousScript != Script::cyrillic &&
        (targetUtf8 == "i" || targetUtf8 == "u" || targetUtf8 == "a")) {
      if (isNumericToken(ctx.previousWord)) return {swapKeep, "20.3"};
      return {swapToEnglish, "20.3"};
    }
    return {swapKeep, "20.4"};
  }

  // 21: the conversion is a word of the other language.
  if (!cyrillic && wordsRu.contains(targetUtf8)) {
    // Short capitals after a number are a unit («16 GB»); a Russian one typed on the US layout has the Б
    // of «ГБ», «МБ» on a punctuation key.
    if (length <= 3 && std::all_of(body.begin(), body.end(), text::isUpper) &&
        isNumericToken(ctx.previousWord)) {
      return {swapKeep, "21.1"};
    }
    if (ctx.previousScript == Script::latin && englishShortWords().contains(sourceUtf8) &&
        isLatinWord(ctx.previousWord)) {
      return {swapKeep, "21.1"};
    }
    return {swapToRussian, "21.1"};
  }
  if (cyrillic && englishChatWords().contains(targetUtf8)) return {swapToEnglish, "21.2"};
  if (cyrillic && wordsEn.contains(targetUtf8)) {
    if ((length == 2 && englishTwoLetterWords().contains(targetUtf8)) || length >= 4 ||
        (length == 3 && ctx.lang.plausibility(targetUtf8, false) > -10.0)) {
      return {swapToEnglish, "21.3"};
    }
    // A frequent short English word whose form as typed is nothing Russian; in capitals a short token
    // is more likely a Russian abbreviation.
    if (ctx.lang.shortEn.contains(targetUtf8) && std::none_of(body.begin() + 1, body.end(), text::isUpper)) {
      return {swapToEnglish, "21.4"};
    }
  }

  // 22
  if (length < 4) return {swapKeep, "22"};

  // 23: Russian in capitals stays unless its letters cannot form Russian.
  if (cyrillic) {
    const auto letters =
        std::count_if(body.begin(), body.end(), [](char32_t c) { return text::isLetter(c); });
    const bool anyLower = std::any_of(body.begin(), body.end(), [](char32_t c) { return text::isLower(c); });
    if (!anyLower && letters >= 2 && !isImpossibleRussianSpelling(std::u32string_view(source))) {
      return {swapKeep, "23"};
    }
  }

  // Latin abbreviations with inner full stops («u.s.», «i.e.», «a.m.») stay: the full stop is a Russian
  // letter key and the English trigrams have none, so plausibility would always favour the conversion.
  // A conversion that is a Russian word was already taken at 21.1.
  if (!cyrillic && isDottedAbbreviation(source)) return {swapKeep, "dots"};

  // Latin capitals whose conversion is no Russian word (that was 21.1) and reads as none are an
  // abbreviation («DSBT», «FQDN»), and so are up to four of them whatever their conversion reads like
  // («EXIF.», «PLT,»); with shifted punctuation beside them («VYUH$», «(+HFCI») they may be Russian typed
  // on the US layout, whose ; and : sit there.
  const std::u32string_view capitals = withoutTrailingPunct(body);
  const bool bare =
      body.data() == token.data() && std::all_of(token.begin() + static_cast<std::ptrdiff_t>(body.size()),
                                                 token.end(), isPunctuationAfterWord);
  if (!cyrillic && bare && std::all_of(capitals.begin(), capitals.end(), text::isUpper) &&
      (capitals.size() <= 4 || ctx.lang.plausibility(targetUtf8, true) < -10.0)) {
    return {swapKeep, "23"};
  }

  // Latin letters whose conversion no Russian word could be spelt as («msgctxt» is «ьыпсече»: a soft sign
  // first) are Latin text in neither dictionary, whatever its letter statistics.
  // (A capital on a punctuation key before the letters, «{m.,yth» for «Хьюбнер», is not part of them; a
  // held key, «мыыыышь», is judged at step 25.)
  const std::size_t bodyAt = static_cast<std::size_t>(body.data() - token.data());
  if (!cyrillic && (isQuotedLatin(token) || isFunctionCall(token))) return {swapKeep, "24.1"};
  if (!cyrillic &&
      (bodyAt == 0 || (!text::isLetter(convertLayoutChar(token[bodyAt - 1], true)) &&
                       !shiftedKeyPartner(token[bodyAt - 1], true))) &&
      !hasHeldCharacter(target) && isImpossibleRussianSpelling(std::u32string_view(target))) {
    return {swapKeep, "24.1"};
  }

  // 24
  const double ps = ctx.lang.plausibility(sourceUtf8, cyrillic);
  const double pt = ctx.lang.plausibility(targetUtf8, !cyrillic);
  if (pt > ps + 2.0) return {convert, "24"};
  if (ps <= -19.0 && pt > ps + 1.0) return {convert, "24"};

  // 25
  const WordTable& targetWords = cyrillic ? wordsEn : wordsRu;
  if (!hasHeldCharacter(target)) return {swapKeep, "26"};
  for (const text::WipedU32String& variant : deElongated(std::u32string_view(target))) {
    if (targetWords.contains(text::encodeUtf8Wiped(variant)) && ps < -10.0) return {convert, "25"};
  }

  return {swapKeep, "26"};
}

Outcome decideTop(std::string_view token, const WordSet& userExceptions, std::string_view previousWord,
                  bool afterNavigation) {
  const text::WipedU32String tokenCps = text::decodeUtf8Wiped(token);
  const Context ctx{userExceptions, previousWord, contextHintOf(previousWord), afterNavigation,
                    getLangData()};
  return decide(tokenCps, ctx);
}

}  // namespace

SwapResult decideSwap(std::string_view token, const WordSet& userExceptions, std::string_view previousWord,
                      bool afterNavigation) {
  return decideTop(token, userExceptions, previousWord, afterNavigation).result;
}

SwapDecision explainSwap(std::string_view token, const WordSet& userExceptions, std::string_view previousWord,
                         bool afterNavigation) {
  const Outcome o = decideTop(token, userExceptions, previousWord, afterNavigation);
  std::string step;
  for (int i = 0; i < o.depth; ++i) step += "11>";
  step += o.step;
  return {o.result, std::move(step)};
}

namespace {

// Whether lower-case layout letters convert into a word of `target`, letter keys at the end that are
// punctuation on the target layout set aside («нщгб» is «you,»).
bool convertsToWord(std::u32string_view source, bool toCyrillic, const WordTable& target) {
  if (!std::all_of(source.begin(), source.end(), isLayoutLetter)) return false;
  const text::WipedU32String converted = convertLetters(source, toCyrillic);
  const std::u32string_view word = withoutTrailingPunct(converted);
  return !word.empty() && target.contains(text::encodeUtf8Wiped(word));
}

}  // namespace

bool convertsWithNext(std::string_view previousWord, std::string_view word, SwapResult direction,
                      const WordSet& userExceptions, bool previousOpensText) {
  if (direction == swapKeep) return false;
  const bool toCyrillic = direction == swapToRussian;
  const text::WipedU32String typed = text::decodeUtf8Wiped(previousWord);
  if (isTechnicalToken(std::u32string_view(typed)) || isEmoticon(typed)) return false;
  const std::u32string_view core = letterCore(std::u32string_view(typed));
  // An option or a format («-d», «%s»), a letter alone with anything around it or in capitals after other
  // text («C», «(f)»: a name, a label, a list marker) and Latin capitals (an abbreviation: «GTK» is «пел»)
  // are not words the run started with.
  const std::u32string_view prefix = std::u32string_view(typed).substr(0, core.data() - typed.data());
  if (!std::all_of(prefix.begin(), prefix.end(),
                   [](char32_t c) { return c == U'(' || c == U'«' || c == U'\''; }) ||
      (core.size() == 1 && ((!text::isLower(core.front()) && !previousOpensText) || typed.size() > 1)) ||
      (toCyrillic &&
       std::count_if(core.begin(), core.end(), [](char32_t c) { return text::isUpper(c); }) > 1)) {
    return false;
  }
  if (core.empty() || isCamelCaseIdentifier(core) || !std::all_of(core.begin(), core.end(), isLayoutLetter) ||
      scriptOf(core) != (toCyrillic ? Script::latin : Script::cyrillic)) {
    return false;
  }
  const text::WipedU32String source = text::toLowerWiped(core);
  const text::WipedString sourceUtf8 = text::encodeUtf8Wiped(source);
  const text::WipedString stemUtf8 = text::encodeUtf8Wiped(text::toLowerWiped(withoutTrailingPunct(core)));
  if (userExceptions.contains(sourceUtf8) || userExceptions.contains(stemUtf8) ||
      techTerms().contains(sourceUtf8) || latinKeepAbbreviations().contains(sourceUtf8) ||
      russianKeepAbbreviations().contains(sourceUtf8)) {
    return false;
  }
  const LangData& lang = getLangData();
  const WordTable& target = toCyrillic ? lang.wordsRu : lang.wordsEn;
  if (!convertsToWord(source, toCyrillic, target)) return false;
  // Short Latin tokens are mostly abbreviations («fc», «wd»): only the common short Russian words and chat
  // words («jr» is «ок») typed on the English layout start a run.
  if (toCyrillic && source.size() <= 3 && !ambiguousLatinWords().contains(sourceUtf8) &&
      !englishShortWords().contains(sourceUtf8)) {
    const text::WipedString converted = text::encodeUtf8Wiped(convertLetters(source, true));
    if (!(source.size() == 1 ? russianSingleLetterWords() : russianInterjections()).contains(converted)) {
      return false;
    }
  }
  // A word of its own language as typed goes along only with a word of two letters or more, no capitals
  // after the first, whose conversion is a dictionary word too, not one converted on letter statistics,
  // a one-letter rule or an abbreviation («kB» is «лИ»).
  const WordTable& own = toCyrillic ? lang.wordsEn : lang.wordsRu;
  if (!own.contains(sourceUtf8) && !own.contains(text::encodeUtf8Wiped(withoutTrailingPunct(source))))
    return true;
  const text::WipedU32String nextTyped = text::decodeUtf8Wiped(word);
  const std::u32string_view nextCore = letterCore(std::u32string_view(nextTyped));
  if (toCyrillic && source.size() == 1 && nextTyped.size() == 1 && text::isLower(nextTyped.front()) &&
      russianSingleLetterWords().contains(text::encodeUtf8Wiped(convertLetters(nextTyped, true)))) {
    return true;
  }
  return nextCore.size() >= 2 && std::none_of(nextCore.begin() + 1, nextCore.end(), text::isUpper) &&
         convertsToWord(text::toLowerWiped(nextCore), toCyrillic, target);
}

bool staysAfterEnglishWord(std::string_view word, std::string_view previousWord) {
  const bool letter = word.size() == 1 && word[0] >= 'a' && word[0] <= 'z';
  const bool capitals = word.size() >= 2 && word.size() <= 4 &&
                        std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!letter && !capitals) return false;
  const text::WipedU32String previous = text::decodeUtf8Wiped(previousWord);
  // A plain word: letters only, no capitals after the first (abbreviations and keywords in capitals,
  // options, quoted names are as common in Russian technical text).
  if (previous.size() < 2 || !std::all_of(previous.begin(), previous.end(), text::isASCIILetter) ||
      std::any_of(previous.begin() + 1, previous.end(), text::isUpper)) {
    return false;
  }
  return getLangData().wordsEn.contains(text::encodeUtf8Wiped(text::toLowerWiped(previous)));
}

bool hasCyrillicText(std::string_view utf8) noexcept {
  return contextHintOf(utf8) == Script::cyrillic;
}

namespace {

// The last keys of a word typed on the English layout may be Russian letters or marks: the full stop,
// comma and semicolon keys are ю, б and ж. smartConvert reads them as letters only when that gives a
// dictionary word. Someone typing Russian on the wrong layout types a full stop with the key of the
// Russian one («/»), so where neither reading is a dictionary word (a form the dictionary lacks:
// «jgjplf.» is «опоздаю») the keys are letters when Russian words end so: both trigrams at the end of
// the word are common ones. A name ending in a full stop («Ybrjkftdbx.», «Николаевич.») keeps it: no
// word ends in «чю». Returns the whole conversion in lower case when it is read so.
std::optional<text::WipedString> letterEnding(std::string_view word) {
  // «аю », «даю» are about −9; «чю » is unseen (−20), «йб » −14.3.
  constexpr double commonEnding = -11.0;
  text::WipedU32String typed = text::decodeUtf8Wiped(word);
  // Marks that are no Russian letter may follow (the question mark key is the Russian comma): they stay.
  while (!typed.empty() && !mapLayoutChar(typed.back(), true)) typed.pop_back();
  std::size_t stemEnd = typed.size();
  const auto letterKey = [](char32_t c) { return c == U'.' || c == U',' || c == U';'; };
  while (stemEnd > 0 && letterKey(typed[stemEnd - 1])) --stemEnd;
  if (stemEnd < 2 || stemEnd == typed.size()) return std::nullopt;
  // Capitals are an abbreviation or Caps Lock, where the key would have typed a capital too («EXIF.»).
  if (std::all_of(typed.begin(), typed.begin() + static_cast<std::ptrdiff_t>(stemEnd),
                  [](char32_t c) { return !text::isLower(c); })) {
    return std::nullopt;
  }
  const text::WipedU32String whole = text::toLowerWiped(convertLetters(typed, true));
  if (!std::all_of(whole.begin(), whole.end(),
                   [](char32_t c) { return (c >= U'а' && c <= U'я') || c == U'ё'; })) {
    return std::nullopt;
  }
  const LangData& lang = getLangData();
  text::WipedString wholeUtf8 = text::encodeUtf8Wiped(whole);
  if (lang.wordsRu.contains(wholeUtf8) ||
      lang.wordsRu.contains(text::encodeUtf8Wiped(std::u32string_view(whole).substr(0, stemEnd)))) {
    return std::nullopt;
  }
  // The last two windows of " word ": the last three letters, and the last two with the space after.
  const text::WipedU32String padded = text::WipedU32String(U" ") + whole + U" ";
  for (const std::size_t at : {padded.size() - 4, padded.size() - 3}) {
    const text::WipedString window = text::encodeUtf8Wiped(std::u32string_view(padded).substr(at, 3));
    if (lang.trigramsRu.find(window).value_or(unseenTrigramLogFrequency) < commonEnding) return std::nullopt;
  }
  return wholeUtf8;
}

}  // namespace

std::string convertWithDictionary(std::string_view word, bool toCyrillic) {
  return std::string(std::string_view(convertWithDictionaryWiped(word, toCyrillic)));
}

text::WipedString convertWithDictionaryWiped(std::string_view word, bool toCyrillic) {
  const LangData& lang = getLangData();
  const WordTable& target = toCyrillic ? lang.wordsRu : lang.wordsEn;
  const std::optional<text::WipedString> ending = toCyrillic ? letterEnding(word) : std::nullopt;
  return smartConvertWiped(word, toCyrillic, [&](std::string_view lower) {
    return target.contains(lower) || (ending && lower == std::string_view(*ending));
  });
}

}  // namespace zemvo
