#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "text/text.h"
#include "text/wiped.h"

namespace zemvo {

const std::array<LayoutPair, 34> layoutPairs{{
    {U'`', U'ё'}, {U'q', U'й'}, {U'w', U'ц'},  {U'e', U'у'}, {U'r', U'к'}, {U't', U'е'}, {U'y', U'н'},
    {U'u', U'г'}, {U'i', U'ш'}, {U'o', U'щ'},  {U'p', U'з'}, {U'[', U'х'}, {U']', U'ъ'}, {U'a', U'ф'},
    {U's', U'ы'}, {U'd', U'в'}, {U'f', U'а'},  {U'g', U'п'}, {U'h', U'р'}, {U'j', U'о'}, {U'k', U'л'},
    {U'l', U'д'}, {U';', U'ж'}, {U'\'', U'э'}, {U'z', U'я'}, {U'x', U'ч'}, {U'c', U'с'}, {U'v', U'м'},
    {U'b', U'и'}, {U'n', U'т'}, {U'm', U'ь'},  {U',', U'б'}, {U'.', U'ю'}, {U'/', U'.'},
}};

namespace {

struct LayoutMaps {
  LayoutMap enToRu;
  LayoutMap ruToEn;
};

LayoutMaps buildLayoutMaps() {
  LayoutMaps maps;
  for (const auto [e, r] : layoutPairs) {
    maps.enToRu[e] = r;
    maps.ruToEn[r] = e;
    const char32_t upperE = text::toUpper(e);
    const char32_t upperR = text::toUpper(r);
    if (upperE != e) maps.enToRu[upperE] = upperR;
    if (upperR != r) maps.ruToEn[upperR] = upperE;
  }
  // Apostrophes that editors substitute for the straight one sit on the э key too.
  for (char32_t apostrophe : {U'\u2019', U'\u2018', U'\u00B4', U'\u2032'}) maps.enToRu[apostrophe] = U'э';
  return maps;
}

const LayoutMaps& layoutMaps() {
  static const LayoutMaps maps = buildLayoutMaps();
  return maps;
}

bool isNumberSeparatorChar(char32_t c) {
  return c == U'.' || c == U',';
}

}  // namespace

const LayoutMap& enToRu() {
  return layoutMaps().enToRu;
}
const LayoutMap& ruToEn() {
  return layoutMaps().ruToEn;
}

std::optional<char32_t> mapLayoutChar(char32_t c, bool toCyrillic) noexcept {
  const LayoutMap& map = toCyrillic ? enToRu() : ruToEn();
  if (auto it = map.find(c); it != map.end()) return it->second;
  return std::nullopt;
}

bool isTrailingPunct(char32_t c) noexcept {
  switch (c) {
    case U'!':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U'\u2026':
      return true;
    default:
      return false;
  }
}

namespace {

// convertText on code points, one out for one in. The result may be typed text: wiped when freed.
text::WipedU32String convertCodePoints(std::u32string_view c, bool toCyrillic) {
  const std::size_t n = c.size();
  text::WipedU32String out;
  out.reserve(n);
  bool afterSeparator = false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool numericSeparator = isNumberSeparatorChar(c[i]) && i > 0 && text::isASCIIDigit(c[i - 1]) &&
                                  i + 1 < n && text::isASCIIDigit(c[i + 1]);
    if (numericSeparator) {
      if (toCyrillic || c[i] == U'.' || afterSeparator) {
        out += c[i];
      } else {
        // The first comma of a number: a decimal comma unless another separator
        // followed by a digit comes after this run of digits (1,000,000).
        std::size_t j = i + 1;
        while (j < n && text::isASCIIDigit(c[j])) ++j;
        const bool thousands = j + 1 < n && isNumberSeparatorChar(c[j]) && text::isASCIIDigit(c[j + 1]);
        out += thousands ? U',' : U'.';
      }
      afterSeparator = true;
      continue;
    }
    out += mapLayoutChar(c[i], toCyrillic).value_or(c[i]);
    afterSeparator = afterSeparator && text::isASCIIDigit(c[i]);
  }
  return out;
}

}  // namespace

std::string convertText(std::string_view input, bool toCyrillic) {
  return text::encodeUtf8(convertCodePoints(text::decodeUtf8(input), toCyrillic));
}

namespace {

// The shifted English punctuation on the keys that carry a Russian letter, with the capital letter the
// Russian layout types there with Shift. The layout maps pair each key's unshifted characters only.
constexpr std::array<std::pair<char32_t, char32_t>, 7> shiftedKeys = {
    {{U'{', U'Х'}, {U'}', U'Ъ'}, {U':', U'Ж'}, {U'"', U'Э'}, {U'<', U'Б'}, {U'>', U'Ю'}, {U'~', U'Ё'}}};

}  // namespace

char32_t closingPartner(char32_t key) noexcept {
  return key == U'{' ? U'}' : key == U'<' ? U'>' : key;
}

std::optional<char32_t> shiftedKeyPartner(char32_t c, bool toCyrillic) noexcept {
  for (const auto& [en, ru] : shiftedKeys) {
    if ((toCyrillic ? en : ru) == c) return toCyrillic ? ru : en;
  }
  return std::nullopt;
}

namespace {

// Three Latin capitals or more and no Latin lower case: typed with Caps Lock or Shift held. For UTF-8 or
// code points alike (only ASCII is looked at).
template <class Char>
bool typedInCapitals(std::basic_string_view<Char> word) noexcept {
  return std::count_if(word.begin(), word.end(), [](Char c) { return c >= 'A' && c <= 'Z'; }) >= 3 &&
         std::none_of(word.begin(), word.end(), [](Char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::optional<text::WipedU32String> readCapitalKeys(std::u32string_view word, bool asRussianCapitals) {
  const auto capitalOrKey = [](char32_t c) { return (c >= U'A' && c <= U'Z') || shiftedKeyPartner(c, true); };
  // Between letters, also at either end of a hyphen's part («RFRB{-KB<J» is «КАКИХ-ЛИБО»), or first before
  // a letter when the key's closing partner does not follow (that would be a tag, «<DIV>»).
  const auto letterAt = [&](std::size_t i) {
    if (!shiftedKeyPartner(word[i], true) || i + 1 >= word.size() ||
        (!capitalOrKey(word[i + 1]) && word[i + 1] != U'-')) {
      return false;
    }
    if (i > 0) return capitalOrKey(word[i - 1]) || (word[i - 1] == U'-' && word[i + 1] != U'-');
    return capitalOrKey(word[1]) && word.find(closingPartner(word[0]), 1) == word.npos;
  };
  // Looked for first: most words have no such key, and nothing is copied for them.
  std::size_t first = 0;
  while (first < word.size() && !letterAt(first)) ++first;
  if (first >= word.size() || !typedInCapitals(word)) return std::nullopt;
  text::WipedU32String out(word);
  for (std::size_t i = first; i < word.size(); ++i) {
    if (!letterAt(i)) continue;
    const char32_t russian = *shiftedKeyPartner(word[i], true);
    out[i] = asRussianCapitals ? russian : mapLayoutChar(text::toLower(russian), false).value_or(word[i]);
  }
  return out;
}

namespace {

// What the Russian layout types with Shift on the digit keys where the English one gives these: a word
// typed on the wrong layout ends in «^» for a colon, «$» for a semicolon, «&» for a question mark, «@»
// for a closing quotation mark.
std::optional<char32_t> russianShiftedDigit(char32_t english) noexcept {
  switch (english) {
    case U'^':
      return U':';
    case U'$':
      return U';';
    case U'&':
      return U'?';
    case U'@':
      return U'"';
    default:
      return std::nullopt;
  }
}

// The comma and the question mark share a key, shifted on both layouts: «слово,» typed on the English
// layout ends in «?», «what?» typed on the Russian one in «,». Only a last mark that follows no other
// question or exclamation mark is read so («!?» and «?!» are meant as they stand).
void swapFinalCommaKey(text::WipedU32String& word, bool toCyrillic) {
  if (word.empty() || word.back() != (toCyrillic ? U'?' : U',')) return;
  if (word.size() >= 2 && (word[word.size() - 2] == U'!' || word[word.size() - 2] == U'?')) return;
  word.back() = toCyrillic ? U',' : U'?';
}

// The word in lower case, as the known-word test takes it.
text::WipedString lowered(std::u32string_view word) {
  return text::encodeUtf8Wiped(text::toLowerWiped(word));
}

// The marks after a word's last letter read as the Russian layout types them: the comma's key last, and
// Shift on a digit key («^» is a colon).
void readFinalMarks(text::WipedU32String& marks) {
  swapFinalCommaKey(marks, true);
  if (marks.empty()) return;
  if (const std::optional<char32_t> last = russianShiftedDigit(marks.back())) marks.back() = *last;
}

// A key of a Russian letter (the letters and the punctuation keys of х ъ ж э б ю ё).
bool russianLetterKey(char32_t c) noexcept {
  const std::optional<char32_t> mapped = mapLayoutChar(c, true);
  return mapped && text::isLetter(*mapped);
}

// The word (after `at` opening parentheses) with an opening square bracket before its letters, a closing
// one after them, or both, and the letters between a known word: `out` is it converted with the brackets
// kept and the marks after them converted as at a word's end. False for other words, `out` untouched.
bool bracketedWord(std::u32string_view cps, std::size_t at, const KnownWordTest& knownWord,
                   text::WipedU32String& out) {
  std::size_t end = cps.size();
  while (end > at && !russianLetterKey(cps[end - 1])) --end;
  const bool opening = at < end && cps[at] == U'[';
  const bool closing = end > at + 1 && cps[end - 1] == U']';
  if (!opening && !closing) return false;
  const std::size_t innerBegin = at + (opening ? 1 : 0);
  const std::size_t innerEnd = end - (closing ? 1 : 0);
  if (innerEnd <= innerBegin + 1) return false;
  const std::u32string_view inner = cps.substr(innerBegin, innerEnd - innerBegin);
  if (!std::all_of(inner.begin(), inner.end(), russianLetterKey)) return false;
  const text::WipedU32String letters = convertCodePoints(inner, true);
  if (!knownWord(lowered(letters))) return false;
  text::WipedU32String marks = convertCodePoints(cps.substr(end), true);
  readFinalMarks(marks);
  out.assign(cps.substr(0, innerBegin));
  out += letters;
  if (closing) out += U']';
  out += marks;
  return true;
}

// smartConvert but for the letter case of a word in capitals. The word is typed text: every working copy
// is wiped when freed.
text::WipedString convertWordAsTyped(std::string_view word, bool toCyrillic, const KnownWordTest& knownWord) {
  text::WipedU32String cps = text::decodeUtf8Wiped(word);
  if (toCyrillic) {
    if (std::optional<text::WipedU32String> read = readCapitalKeys(cps, true)) cps = std::move(*read);
  }
  // Towards Russian a capital on a shifted punctuation key may start the word after any opening
  // parentheses, but not with the key's closing partner after it («"njn"» is a quoted «тот», «<fhu1>» a tag).
  std::size_t at = 0;
  while (at < cps.size() && cps[at] == U'(') ++at;
  const bool closedAfter =
      at < cps.size() && cps.find(closingPartner(cps[at]), at + 1) != std::u32string::npos;
  if (toCyrillic && knownWord) {
    // A known word, also read with that capital when its last letters are on punctuation keys too:
    // «:tkf.» is «Желаю».
    const std::optional<char32_t> capital =
        at + 1 < cps.size() && !closedAfter ? shiftedKeyPartner(cps[at], true) : std::optional<char32_t>{};
    const auto known = [&](text::WipedU32String& converted) {
      if (knownWord(lowered(converted))) return true;
      if (!capital || at >= converted.size()) return false;
      text::WipedU32String capitalised = converted;
      capitalised[at] = *capital;
      if (!knownWord(lowered(std::u32string_view(capitalised).substr(at)))) return false;
      converted = std::move(capitalised);
      return true;
    };
    text::WipedU32String whole = convertCodePoints(cps, true);
    if (known(whole)) return text::encodeUtf8Wiped(whole);
    // The same with punctuation that is no Russian letter after it: «gjply..?» is «позднюю?», the two
    // full stops its last letter.
    std::size_t coreEnd = cps.size();
    while (coreEnd > 0 && !mapLayoutChar(cps[coreEnd - 1], true)) --coreEnd;
    if (coreEnd > 0 && coreEnd < cps.size()) {
      const std::u32string_view core = std::u32string_view(cps).substr(0, coreEnd);
      text::WipedU32String rest(std::u32string_view(cps).substr(coreEnd));
      text::WipedU32String converted = convertCodePoints(core, true);
      if (known(converted)) {
        readFinalMarks(rest);
        converted += rest;
        return text::encodeUtf8Wiped(converted);
      }
    }
    // Square brackets around a known word: the Russian layout has none, so they were typed on the English
    // one, where they are the keys of х and ъ («[gfhfvtnhs]» is «[параметры]», «[bvz» «[имя»).
    if (text::WipedU32String bracketed; bracketedWord(cps, at, knownWord, bracketed)) {
      return text::encodeUtf8Wiped(bracketed);
    }
  }
  std::size_t stemEnd = cps.size();
  while (stemEnd > 0 && isTrailingPunct(cps[stemEnd - 1])) --stemEnd;
  if (stemEnd == 0) return text::WipedString(word);
  const std::u32string_view stem = std::u32string_view(cps).substr(0, stemEnd);
  text::WipedU32String tail(std::u32string_view(cps).substr(stemEnd));
  text::WipedU32String out = convertCodePoints(stem, toCyrillic);  // 1:1 with stem
  // Only a word typed on the other layout had its marks typed there too («Ghbdtn,» towards English stays).
  if (out != stem) swapFinalCommaKey(tail, toCyrillic);
  if (toCyrillic && stem.size() >= 2) {
    // Punctuation typed with Shift on a digit key ends the word: «ghtleght;ltybt^» is «предупреждение:».
    // At the start the same keys are more often meant as they are (@name, #tag).
    std::size_t letters = out.size();
    if (const std::optional<char32_t> last = russianShiftedDigit(stem.back())) {
      out.back() = *last;
      --letters;
    }
    // A sentence that starts with Это or Жизнь typed on the English layout starts with " or : (Shift on
    // a punctuation key, which the maps leave as punctuation), also after an opening parenthesis, which
    // both layouts type alike: read as the capital letter when that gives a known word, or when neither
    // form is known and lower-case letters follow without the key's closing partner («<fhbyjd» is a
    // name, «Баринов»; «<fhu1>» stays «<арг1>»).
    const std::optional<char32_t> capital =
        at + 1 < letters ? shiftedKeyPartner(stem[at], true) : std::optional<char32_t>{};
    if (capital && knownWord) {
      text::WipedU32String capitalised(std::u32string_view(out).substr(at, letters - at));
      capitalised.front() = *capital;
      const auto lowerCase = [](std::u32string_view s) {
        return !s.empty() && text::isLower(s.front()) &&
               std::none_of(s.begin(), s.end(), [](char32_t c) { return text::isUpper(c); });
      };
      if (knownWord(lowered(capitalised)) ||
          (*capital != U'Ъ' && lowerCase(std::u32string_view(capitalised).substr(1)) && !closedAfter &&
           !knownWord(lowered(std::u32string_view(capitalised).substr(1))))) {
        out[at] = *capital;
      }
    }
  }
  // Towards English, «error:» typed on the Russian layout ends in Ж (Shift on the semicolon key), which
  // the maps turn into the unshifted «;». In a word with lower-case letters a capital at either end was
  // typed with Shift, so it is the shifted punctuation. After a word in capitals («WARNING:», «ID:») the
  // key ends in Ж with Shift held, and after three capitals or more in ж with Caps Lock and Shift: a colon
  // either way, far more common there than the semicolon Caps Lock alone would give.
  const auto capitalsBeforeLast =
      stem.size() >= 2 && std::none_of(stem.begin(), stem.end() - 1, text::isLower)
          ? std::count_if(stem.begin(), stem.end() - 1, text::isUpper)
          : 0;
  if (!toCyrillic && ((stem.back() == U'Ж' && capitalsBeforeLast >= 1) ||
                      (stem.back() == U'ж' && capitalsBeforeLast >= 3))) {
    out.back() = U':';
  } else if (!toCyrillic && std::any_of(stem.begin(), stem.end(), text::isLower)) {
    if (const std::optional<char32_t> first = shiftedKeyPartner(stem.front(), false)) out.front() = *first;
    if (const std::optional<char32_t> last = shiftedKeyPartner(stem.back(), false)) out.back() = *last;
  }
  // Towards English «№» can only be Shift+3, which the English layout types as «#» («№include»).
  if (!toCyrillic) std::replace(out.begin(), out.end(), U'№', U'#');
  out += tail;
  return text::encodeUtf8Wiped(out);
}

// smartConvert. A word typed in capitals towards Russian (three Latin capitals or more, nothing in lower
// case) was typed with Caps Lock or Shift held: its letters on punctuation keys are capitals too
// («NFR;T» is «ТАКЖЕ», not «ТАКжЕ»).
text::WipedString convertWord(std::string_view word, bool toCyrillic, const KnownWordTest& knownWord) {
  if (toCyrillic && word.find('|') != std::string_view::npos) {
    // The Russian layout types «/» where the English one has «|»: between two letter keys it is the slash
    // of «и/или», and each word around it is converted as a word («b|bkb»).
    const text::WipedU32String cps = text::decodeUtf8Wiped(word);
    for (std::size_t i = 1; i + 1 < cps.size(); ++i) {
      if (cps[i] != U'|' || !russianLetterKey(cps[i - 1]) || !russianLetterKey(cps[i + 1])) continue;
      text::WipedString joined =
          convertWord(text::encodeUtf8Wiped(std::u32string_view(cps).substr(0, i)), true, knownWord);
      joined += '/';
      joined += convertWord(text::encodeUtf8Wiped(std::u32string_view(cps).substr(i + 1)), true, knownWord);
      return joined;
    }
  }
  text::WipedString converted = convertWordAsTyped(word, toCyrillic, knownWord);
  if (!toCyrillic || !typedInCapitals(word)) return converted;
  text::WipedU32String letters = text::decodeUtf8Wiped(converted);
  for (char32_t& c : letters) c = text::toUpper(c);
  return text::encodeUtf8Wiped(letters);
}

}  // namespace

std::string smartConvert(std::string_view word, bool toCyrillic, const KnownWordTest& knownWord) {
  return std::string(std::string_view(convertWord(word, toCyrillic, knownWord)));
}

text::WipedString smartConvertWiped(std::string_view word, bool toCyrillic, const KnownWordTest& knownWord) {
  return convertWord(word, toCyrillic, knownWord);
}

}  // namespace zemvo
