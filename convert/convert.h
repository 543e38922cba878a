#pragma once
// The key correspondence between the US QWERTY and Russian ЙЦУКЕН layouts, and
// conversion of text typed on one into what the same keys give on the other.
//
// The maps are built on first use and read-only afterwards; every function here
// may run on any thread without locking.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/wiped.h"

namespace zemvo {

struct LayoutPair {
  char32_t en;
  char32_t ru;
};

// The 34 keys whose characters differ between the layouts, in keyboard order.
extern const std::array<LayoutPair, 34> layoutPairs;

using LayoutMap = std::unordered_map<char32_t, char32_t>;

// English to Russian: the table's English characters, upper-case Latin letters
// and four apostrophe-like characters that the Russian layout types as э.
const LayoutMap& enToRu();
// Russian to English: the table's Russian characters and upper-case Cyrillic
// letters (upper case on a punctuation key maps to the unshifted character).
const LayoutMap& ruToEn();

// The mapped character in the given direction, if the map has one.
std::optional<char32_t> mapLayoutChar(char32_t c, bool toCyrillic) noexcept;

// The other character of a shifted key whose layouts differ in it: the Russian capital for the English
// punctuation ({ } : " < > ~ and Х Ъ Ж Э Б Ю Ё), or back; the layout maps pair only unshifted characters.
std::optional<char32_t> shiftedKeyPartner(char32_t c, bool toCyrillic) noexcept;

// A word typed in capitals on the English layout (three Latin letters or more, none lower-case) has the
// Russian capitals of the shifted punctuation keys between its letters, at either end of a hyphen's part
// and first before a letter unless the key's closing partner follows: «NFR:T» is «ТАКЖЕ», «JIB<RF»
// «ОШИБКА», «RFRB{-KB<J» «КАКИХ-ЛИБО». Returns the word with each such key read as that capital
// (`asRussianCapitals`) or as the unshifted key of the same key («NFR;T»), which the layout maps take to
// the letter; nothing for other words.
std::optional<text::WipedU32String> readCapitalKeys(std::u32string_view word, bool asRussianCapitals);

// What closes a text a punctuation key opens: «}» for «{», «>» for «<», the key itself otherwise (quotes).
char32_t closingPartner(char32_t key) noexcept;

// ! , . : ; ? … — left as typed at the end of a word by smartConvert.
bool isTrailingPunct(char32_t c) noexcept;

// Converts character by character. Digits are never touched and a full stop or
// comma between two digits stays a number separator; towards English the
// first comma of a number becomes a decimal point unless a later separator
// shows it to be a thousands separator.
std::string convertText(std::string_view text, bool toCyrillic);

// Answers whether a lower-case string is a word of the target language.
using KnownWordTest = std::function<bool(std::string_view)>;

// Converts a word, keeping its trailing punctuation as typed, except that
// towards Russian a whole conversion the knownWord test accepts (after
// lower-casing) is returned whole: «k.,k.» → «люблю»; and a word that starts
// with a shifted punctuation key is read with its capital letter when the
// test accepts that: «"njn» → «Этот». Marks whose key types another mark on
// the other layout are that mark at the word's end: «ghbdtn?» → «привет,»,
// «ltkf&» → «дела?», «црфе,» → «what?». An empty knownWord means no test; it
// is never consulted towards English. Towards Russian also: a word in
// capitals is read as readCapitalKeys says and comes out in capitals
// («NFR;T» → «ТАКЖЕ»); «|» between letters is the Russian slash, each word
// around it converted on its own («b|bkb» → «и/или»); square brackets around
// a known word stay («[gfhfvtnhs]» → «[параметры]»).
std::string smartConvert(std::string_view word, bool toCyrillic, const KnownWordTest& knownWord = {});
// The same for typed text: the result and every working copy are wiped when freed (the word the test
// is asked about too, which the test must not copy into an ordinary string).
text::WipedString smartConvertWiped(std::string_view word, bool toCyrillic,
                                    const KnownWordTest& knownWord = {});

}  // namespace zemvo
