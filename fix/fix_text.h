#pragma once
// Text corrected as Zemvo would leave it had it been typed with automatic switching on.
//
// A word is a run of characters between Space, Tab and line breaks (LF, CR LF, or a lone CR); each
// word is judged with the word before it in its current form (after any conversion), the way the
// keyboard hook judges a word at a boundary. A word to convert is replaced by smartConvert with the
// target dictionary's known-word test. Separators are copied unchanged, so the line structure stays.
//
// Pure functions of their arguments and of read-only data (language model, word lists); any thread may
// call them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decide/decide.h"
#include "words/word_lists.h"

namespace zemvo {

// The exceptions a new settings file holds ("вк", "тг", "vk", "tg"), lower-cased and trimmed as the
// hook receives them.
[[nodiscard]] WordSet defaultUserExceptions();

// Judges one word, given the word before it in its current form (empty at the start of the text).
using WordJudge = std::function<SwapDecision(std::string_view word, std::string_view previousWord)>;

// decideSwap with these exceptions and afterNavigation false. With `explain` the decisions carry the
// deciding step (explainSwap); without it the step is empty and the judge is faster.
[[nodiscard]] WordJudge swapJudge(WordSet userExceptions, bool explain);

// The judge with conversions other than `direction` (swapToRussian or swapToEnglish) turned into keeps;
// their step is marked " (other direction)".
[[nodiscard]] WordJudge oneDirection(WordJudge judge, SwapResult direction);

// Whether `previousWord`, a word left as typed next to `word` converted in `direction` on the same line
// (before it, or after it inside a run), is converted with it; `previousOpensText` when nothing came
// before `previousWord`.
using BeforeJudge = std::function<bool(std::string_view previousWord, std::string_view word,
                                       SwapResult direction, bool previousOpensText)>;

// convertsWithNext with these exceptions.
[[nodiscard]] BeforeJudge wordBeforeJudge(WordSet userExceptions);

// One word of the input and what became of it.
struct FixedWord {
  std::string word;
  SwapResult result = swapKeep;
  std::string step;
  // The word as it stands in the output: the word itself when kept, or when its conversion equals it.
  std::string replacement;

  bool operator==(const FixedWord&) const = default;
};

// The corrected text. The end of the text ends its last word, which is judged like the others; a UTF-8
// byte order mark at the very start is copied and not part of the first word. Ill-formed UTF-8 inside a
// word is judged as U+FFFD (callers that must reject it check with firstInvalidUtf8 first).
// When `words` is given, one entry per word is appended to it, in order. With `before`, a word converted
// takes the word before it on the same line along when that word was kept and `before` says so (the
// earlier entry then shows the conversion, with the step "before"), and a word kept right after a word
// converted on the same line goes with that run when `before` says so of it (step "run").
[[nodiscard]] std::string fixText(std::string_view text, const WordJudge& judge,
                                  std::vector<FixedWord>* words = nullptr, const BeforeJudge& before = {});

// fixText over a text that arrives in pieces, such as lines: the previous word carries over from one
// piece to the next, so the pieces come out exactly as the whole text would. A piece must not split a
// word: each ends with a separator, except the text's last; a word before is taken along only within a
// piece, so pieces that end in a line break (lines) come out as the whole text would.
class TextFixer {
 public:
  explicit TextFixer(WordJudge judge, BeforeJudge before = {})
      : judge_(std::move(judge)), before_(std::move(before)) {}

  // Appends the corrected piece to `out`, and one entry per word to `words` when given.
  void fix(std::string_view piece, std::string& out, std::vector<FixedWord>* words = nullptr);

 private:
  WordJudge judge_;
  BeforeJudge before_;
  std::string previous_;  // the previous word in its current form
  bool started_ = false;  // a byte order mark counts only at the very start
};

// The byte offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms,
// surrogates and values above U+10FFFF are ill-formed), or nothing when the whole text is well-formed.
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

// "word<TAB>result<TAB>step<TAB>replacement\n", the --explain line of zemvo-fix.
[[nodiscard]] std::string explainLine(const FixedWord& word);

}  // namespace zemvo
