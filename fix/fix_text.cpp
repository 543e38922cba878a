#include "fix/fix_text.h"

#include <utf8.h>

#include <utility>

#include "settings/settings.h"
#include "text/text.h"

namespace zemvo {

namespace {

constexpr bool isSeparator(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

}  // namespace

WordSet defaultUserExceptions() {
  WordSet set;
  for (const std::string& entry : AppConfig{}.UserExceptions.value_or(std::vector<std::string>{})) {
    std::string word = normalizedException(entry);
    if (!word.empty()) set.insert(std::move(word));
  }
  return set;
}

WordJudge swapJudge(WordSet userExceptions, bool explain) {
  if (explain) {
    return [exceptions = std::move(userExceptions)](std::string_view word, std::string_view previous) {
      return explainSwap(word, exceptions, previous, false);
    };
  }
  return [exceptions = std::move(userExceptions)](std::string_view word, std::string_view previous) {
    return SwapDecision{decideSwap(word, exceptions, previous, false), {}};
  };
}

WordJudge oneDirection(WordJudge judge, SwapResult direction) {
  return [judge = std::move(judge), direction](std::string_view word, std::string_view previous) {
    SwapDecision decision = judge(word, previous);
    if (decision.result != swapKeep && decision.result != direction) {
      decision.result = swapKeep;
      decision.step += " (other direction)";
    }
    return decision;
  };
}

BeforeJudge wordBeforeJudge(WordSet userExceptions) {
  return [exceptions = std::move(userExceptions)](std::string_view previous, std::string_view word,
                                                  SwapResult direction, bool previousOpensText) {
    return convertsWithNext(previous, word, direction, exceptions, previousOpensText);
  };
}

void TextFixer::fix(std::string_view piece, std::string& out, std::vector<FixedWord>* words) {
  std::size_t pos = 0;
  if (!started_ && piece.starts_with(utf8Bom)) {
    out += utf8Bom;
    pos = utf8Bom.size();
  }
  started_ = started_ || !piece.empty();
  // The word before, in this piece and on the same line, while it stands as typed: where it starts in
  // `out`, and its entry in `words`.
  constexpr std::size_t none = std::string::npos;
  std::size_t keptAt = none;
  std::string_view kept;
  bool keptOpensText = false;  // nothing came before the kept word
  std::size_t keptEntry = none;
  // The direction the word before was converted in, on this line (swapKeep when it was not).
  SwapResult runDirection = swapKeep;
  bool russianOnLine = false;  // a word on this line stands in Russian
  std::string_view runWord;
  // A boundary with an empty word leaves the previous word as it is.
  while (pos < piece.size()) {
    std::size_t end = pos;
    while (end < piece.size() && isSeparator(piece[end])) ++end;
    out.append(piece, pos, end - pos);
    // The word after a line break starts a sentence, as after Enter in the hook.
    if (piece.substr(pos, end - pos).find_first_of("\r\n") != std::string_view::npos) {
      keptAt = none;
      runDirection = swapKeep;
      if (!previous_.empty() && previous_.back() != '\n') previous_ += '\n';
      russianOnLine = false;
    }
    pos = end;
    if (pos == piece.size()) break;
    while (end < piece.size() && !isSeparator(piece[end])) ++end;
    const std::string_view word = piece.substr(pos, end - pos);
    pos = end;

    SwapDecision decision = judge_(word, previous_);
    // Inside a run of converted words a word the decision kept, a word on both layouts, goes with the run.
    if (decision.result == swapKeep && runDirection != swapKeep && before_ &&
        before_(word, runWord, runDirection, false)) {
      decision = {runDirection, "run"};
    }
    // A letter alone or short capitals after an English word, with no Russian on the line yet, are a name
    // or an abbreviation.
    if (decision.result == swapToRussian && !russianOnLine && staysAfterEnglishWord(word, previous_)) {
      decision = {swapKeep, "after English"};
    }
    const bool toCyrillic = decision.result == swapToRussian;
    std::string replacement =
        decision.result == swapKeep ? std::string(word) : convertWithDictionary(word, toCyrillic);
    if (decision.result != swapKeep && keptAt != none && before_ &&
        before_(kept, word, decision.result, keptOpensText)) {
      // The word before goes with this one: what lies between stays as it is.
      std::string converted = convertWithDictionary(kept, toCyrillic);
      out.replace(keptAt, kept.size(), converted);
      if (words != nullptr && keptEntry != none) {
        FixedWord& entry = (*words)[keptEntry];
        entry.result = decision.result;
        entry.step = "before";
        entry.replacement = std::move(converted);
      }
    }
    runDirection = decision.result;
    runWord = word;
    const bool keptAsTyped = decision.result == swapKeep;
    keptAt = keptAsTyped ? out.size() : none;
    kept = word;
    keptOpensText = previous_.empty();
    out += replacement;
    keptEntry = none;
    if (words != nullptr) {
      keptEntry = words->size();
      words->push_back(FixedWord{std::string(word), decision.result, std::move(decision.step), replacement});
    }
    russianOnLine = russianOnLine || hasCyrillicText(replacement);
    previous_ = std::move(replacement);
  }
}

std::string fixText(std::string_view text, const WordJudge& judge, std::vector<FixedWord>* words,
                    const BeforeJudge& before) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  TextFixer(judge, before).fix(text, out, words);
  return out;
}

std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
  const auto invalid = utf8::find_invalid(text.begin(), text.end());
  if (invalid == text.end()) return std::nullopt;
  return static_cast<std::size_t>(invalid - text.begin());
}

std::string explainLine(const FixedWord& word) {
  std::string line;
  line.reserve(word.word.size() + word.step.size() + word.replacement.size() + 8);
  line += word.word;
  line += '\t';
  line += std::to_string(static_cast<int>(word.result));
  line += '\t';
  line += word.step;
  line += '\t';
  line += word.replacement;
  line += '\n';
  return line;
}

}  // namespace zemvo
