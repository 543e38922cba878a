#pragma once
// Whether a token just finished was typed on the wrong layout, and which way to convert it.
//
// Pure functions of their arguments and of read-only data (the language model and the
// built-in word lists); any thread may call them. The keyboard hook calls decideSwap on its
// own thread, so a decision allocates no more than the token's own lower-cased copies. The token is
// typed text: every copy a decision makes of it is wiped when freed (text/wiped.h).

#include <string>
#include <string_view>

#include "text/wiped.h"
#include "words/word_lists.h"

namespace zemvo {

enum SwapResult : int { swapKeep = 0, swapToRussian = 1, swapToEnglish = 2 };

// token: the word as typed (UTF-8; ill-formed bytes count as U+FFFD). userExceptions: lower-case
// words never converted. previousWord: the word before, in its current form (after any
// conversion), followed by "\n" when a line break came after it (the next word starts a
// sentence), empty at the start. afterNavigation: the caret was moved since the last word.
SwapResult decideSwap(std::string_view token, const WordSet& userExceptions, std::string_view previousWord,
                      bool afterNavigation);

// The decision and the rule that made it: "1" for a numbered step, "11>24" when step 11
// judged the token without its trailing punctuation, "hyph6" for a hyphenated-word rule.
struct SwapDecision {
  SwapResult result;
  std::string step;
};

SwapDecision explainSwap(std::string_view token, const WordSet& userExceptions, std::string_view previousWord,
                         bool afterNavigation);

// Whether the word before a word just converted in `direction`, typed in the same run and left as typed,
// goes with it: a wrong-layout run often starts with a short word or a collision that is a word on both
// layouts and so stays, until the next word shows the language. The same holds for a word left as typed
// right after a converted one (`previousWord` the kept word, `word` the converted one): a collision
// inside a run of converted words goes with the run. True when `previousWord` (as typed) is
// in the direction's source script, is no user exception, technical term or abbreviation kept as typed,
// and its letters, trailing punctuation aside, convert into a word of the target dictionary; when it is
// a word of its own language as typed, the converted `word`'s letters must convert into one as well.
// A capital letter alone goes along only where it opens the text (`previousOpensText`: nothing typed
// before it, «F ns ult» is «А ты где»); elsewhere it is a label or a name («point B»).
bool convertsWithNext(std::string_view previousWord, std::string_view word, SwapResult direction,
                      const WordSet& userExceptions, bool previousOpensText = false);

// Whether `word`, converted to Russian, is a Latin letter alone (lower-case) or two to four Latin capitals,
// nothing around them, right after a plain English dictionary word: in a line with no Russian text
// before it that is a name, a variable or an abbreviation («x and c», «with GTK»), not a Russian word.
// A Russian run it starts is caught by convertsWithNext once the word after it converts.
bool staysAfterEnglishWord(std::string_view word, std::string_view previousWord);
// Whether UTF-8 text holds a Cyrillic character: a line with Russian on it so far.
bool hasCyrillicText(std::string_view utf8) noexcept;

// The word converted the way a decision to convert wants it: smartConvert with the target language's
// dictionary as its known-word test. Towards Russian the test also takes the whole conversion of a word
// whose last keys are the full stop, comma or semicolon (ю, б, ж) when neither reading is in the
// dictionary and Russian words commonly end as the whole does: «jgjplf.» is «опоздаю», a form the
// dictionary lacks, while «Ybrjkftdbx.» stays «Николаевич.».
std::string convertWithDictionary(std::string_view word, bool toCyrillic);
// The same for typed text (the typing core, the selection): wiped when freed, working copies too.
text::WipedString convertWithDictionaryWiped(std::string_view word, bool toCyrillic);

}  // namespace zemvo
