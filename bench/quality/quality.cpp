// zemvo-quality {ru|en} TEXT... — how well the zemvo-fix logic corrects real running text, per language:
//  (a) false conversions: words of the text as written that the fixer changes;
//  (b) recovery: the whole text typed with the same physical keys on the other layout (shifted keys
//      included), and the share of words the fixer restores exactly;
//  (c) mixed text: a fixed-seed 30% of each line's words typed on the other layout, both figures;
//  (d) runs: each sentence starts with 1-3 words typed on the other layout (automatic switching), both;
// and the throughput of the fixer on the texts. The corpora are built by bench/quality/corpus.sh.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "decide/classifiers.h"
#include "words/word_lists.h"
#include "fix/fix_text.h"
#include "lang/lang_model.h"
#include "text/text.h"

namespace {

using zemvo::FixedWord;
namespace text = zemvo::text;

// The 47 character keys of a US keyboard, left to right and top to bottom, as each layout types them
// without and with Shift (Russian: the ЙЦУКЕН layout of Windows, whose backslash key gives / with Shift).
constexpr std::u32string_view usPlain = U"`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./";
constexpr std::u32string_view usShift = U"~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
constexpr std::u32string_view ruPlain = U"ё1234567890-=йцукенгшщзхъ\\фывапролджэячсмитьбю.";
constexpr std::u32string_view ruShift = U"Ё!\"№;%:?*()_+ЙЦУКЕНГШЩЗХЪ/ФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,";
static_assert(usPlain.size() == 47 && usShift.size() == 47 && ruPlain.size() == 47 && ruShift.size() == 47);

using KeyMap = std::unordered_map<char32_t, char32_t>;

// What each character of one layout becomes when its key and Shift state are pressed on the other.
KeyMap keyMap(bool fromRussian) {
  KeyMap map;
  for (std::size_t i = 0; i < usPlain.size(); ++i) {
    if (fromRussian) {
      map[ruPlain[i]] = usPlain[i];
      map[ruShift[i]] = usShift[i];
    } else {
      map[usPlain[i]] = ruPlain[i];
      map[usShift[i]] = ruShift[i];
    }
  }
  return map;
}

// The text as it comes out when typed with the same keys on the other layout. Characters that the
// writer's layout has no key for (guillemets, dashes, the other script's letters) are left as they are.
std::string typeOnOtherLayout(std::string_view s, const KeyMap& keys) {
  std::u32string cps = text::decodeUtf8(s);
  for (char32_t& c : cps) {
    if (const auto it = keys.find(c); it != keys.end()) c = it->second;
  }
  return text::encodeUtf8(cps);
}

struct Language {
  std::string name;
  bool russian;
};

bool isOwnLetter(char32_t c, bool russian) {
  return russian ? text::isCyrillic(c) && text::isLetter(c) : text::isASCIILetter(c);
}

// A word counts for recovery when it has a letter of the language and none of the other script.
struct WordShape {
  bool counted = false;
  bool capital = false;
  int letters = 0;
};

WordShape shapeOf(std::string_view word, bool russian) {
  WordShape shape;
  bool own = false;
  for (const char32_t c : text::decodeUtf8(word)) {
    if (!text::isLetter(c)) continue;
    if (isOwnLetter(c, russian)) {
      own = true;
    } else if (isOwnLetter(c, !russian)) {
      return {};
    }
    ++shape.letters;
    shape.capital = shape.capital || text::isUpper(c);
  }
  shape.counted = own;
  return shape;
}

std::string lettersOf(std::string_view word) {
  std::u32string out;
  for (const char32_t c : text::decodeUtf8(word)) {
    if (text::isLetter(c)) out += c;
  }
  return text::encodeUtf8(out);
}

// Counts of keys, printed most frequent first.
template <class Key>
using Tally = std::map<Key, long>;

template <class Key, class Print>
void printTop(const Tally<Key>& tally, std::size_t n, Print print) {
  std::vector<std::pair<Key, long>> rows(tally.begin(), tally.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (rows.size() > n) rows.resize(n);
  for (const auto& [key, count] : rows) print(key, count);
}

double percent(long part, long whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole;
}

// The step that decided, without the "11>" levels of re-judgement above it.
std::string_view baseStep(std::string_view step) {
  const std::size_t at = step.rfind('>');
  return at == std::string_view::npos ? step : step.substr(at + 1);
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> values) {
  return std::find(values.begin(), values.end(), s) != values.end();
}

// The word lower-cased, without the characters around its letters and without trailing sentence
// punctuation: what a dictionary would have to hold for the word to be known.
std::string dictionaryForm(std::string_view word) {
  std::u32string core = text::toLower(text::decodeUtf8(zemvo::letterCore(word)));
  while (!core.empty() && zemvo::isTrailingPunct(core.back())) core.pop_back();
  return text::encodeUtf8(core);
}

bool inDictionary(const std::string& lower, bool russian) {
  const zemvo::LangData& lang = zemvo::getLangData();
  return (russian ? lang.wordsRu : lang.wordsEn).contains(lower);
}

bool allLetters(std::string_view s) {
  const std::u32string cps = text::decodeUtf8(s);
  return !cps.empty() && std::all_of(cps.begin(), cps.end(), [](char32_t c) { return text::isLetter(c) || c == U'\''; });
}

// Whether a word is in one of the built-in lists, which the decision or the loaded dictionaries hold
// whatever the data files say.
bool isBuiltInWord(const std::string& w) {
  for (const zemvo::WordSet* set :
       {&zemvo::techTerms(), &zemvo::russianKeepAbbreviations(), &zemvo::latinKeepAbbreviations(),
        &zemvo::russianAbbreviations(), &zemvo::russianBrandWords(), &zemvo::russianInterjections(),
        &zemvo::russianExtraWords(), &zemvo::russianTechSlang(), &zemvo::russianNetSlang(),
        &zemvo::englishNetSlang()}) {
    if (set->contains(w)) return true;
  }
  return false;
}

// Why a word of the text as written was changed. "rule:" causes follow from the decision rules and the
// fixed word lists whatever the dictionaries hold; "data:" causes would go with other dictionary or
// trigram contents.
std::string falseConversionCause(const FixedWord& fixed) {
  const std::string_view step = baseStep(fixed.step);
  if (step.starts_with("20")) return "rule: one-letter token (step 20)";
  const std::string source = dictionaryForm(fixed.word);
  const bool latin = fixed.result == zemvo::swapToRussian;
  if (step == "21.1") {
    if (zemvo::ambiguousLatinWords().contains(source)) return "rule: Latin string never trusted as English (21.1)";
    if (text::codePointCount(source) < 2) return "rule: a letter and a punctuation key read as Russian (21.1)";
    if (inDictionary(source, false)) return "rule: English word whose conversion is Russian (21.1)";
    return "data: Latin token not in wordsEn, its conversion in wordsRu (21.1)";
  }
  if (oneOf(step, {"21.2", "21.3"})) return "data: Cyrillic token not in wordsRu, its conversion in wordsEn (21.3)";
  if (step == "19.1") return "data: capitalised token in neither dictionary, its conversion a word of the sentence's language (19.1)";
  if (oneOf(step, {"24", "25"})) {
    if (!allLetters(source)) return "rule: punctuation keys inside count as letters (24/25)";
    if (inDictionary(source, !latin)) return "rule: known word lost on plausibility (24/25)";
    return std::string("data: ") + (latin ? "Latin" : "Cyrillic") + " token in neither dictionary, plausibility (24/25)";
  }
  if (step.starts_with("hyph")) return "data: hyphenated parts (hyphen rules)";
  return "other: step " + std::string(step);
}

// Why a word typed on the other layout was not restored exactly.
std::string missCause(std::string_view original, const FixedWord& fixed, bool russianText) {
  const std::string_view step = baseStep(fixed.step);
  if (lettersOf(fixed.replacement) == lettersOf(original)) return "rule: letters right, punctuation not (shifted keys)";
  const std::string target = dictionaryForm(original);
  if (fixed.result != zemvo::swapKeep) {
    if (allLetters(target) && !inDictionary(target, russianText)) {
      return "data: word missing from its dictionary, converted without its last letters";
    }
    return "rule: converted, letter keys at the end kept as punctuation";
  }
  if (step == "19") return "rule: capitalised inside a sentence (19)";
  if (step == "dots") return "rule: Latin abbreviation with inner full stops kept";
  if (oneOf(step, {"1", "5", "7", "9", "12", "13", "8.2", "paren"})) {
    return "rule: technical or non-letter token (1/5/7/8.2/9/13, brackets)";
  }
  if (step.starts_with("20")) return "rule: one-letter rules (20)";
  if (step == "23") return "rule: word in capitals (23)";
  const std::string source = dictionaryForm(fixed.word);
  if (step == "18") {
    if (isBuiltInWord(source) || !inDictionary(source, !russianText)) return "rule: kept by a built-in list (18)";
    return "data: collision, typed form is a word of the other dictionary (18)";
  }
  if (step == "21.1") return "rule: short English word after a Latin word (21.1)";
  if (step.starts_with("hyph")) {
    if (oneOf(step, {"hyph9", "hyph10"})) return "data: hyphenated parts not in the dictionary (hyph9/10)";
    return "rule: hyphen rules (hyph1-8)";
  }
  if (oneOf(step, {"8", "17"})) return "rule: kept by a built-in list (8/17)";
  if (oneOf(step, {"21.3", "22", "24", "25", "26"})) {
    if (!allLetters(target)) return "rule: punctuation inside the word";
    if (!inDictionary(target, russianText)) return "data: word missing from its dictionary (22/24/26)";
    if (step == "22") return "rule: 3-letter word under the -10.0 limit or 2-letter rule (21.3/22)";
    return "rule: known word, kept at " + std::string(step);
  }
  return "other: step " + std::string(step);
}

std::vector<FixedWord> fixWords(const std::string& s, const zemvo::WordJudge& judge) {
  std::vector<FixedWord> words;
  (void)zemvo::fixText(s, judge, &words, zemvo::wordBeforeJudge(zemvo::defaultUserExceptions()));
  return words;
}

// (a): words of the text as written that the fixer changes.
struct FalseConversions {
  bool russianText = false;
  long words = 0;
  long changed = 0;
  Tally<std::tuple<std::string, std::string, std::string>> offenders;  // word, replacement, step
  Tally<std::string> steps;
  Tally<std::string> causes;
  std::ofstream* dump = nullptr;  // one line per changed word when set

  void add(const FixedWord& fixed, std::string_view previous) {
    ++words;
    if (fixed.replacement == fixed.word) return;
    ++changed;
    ++offenders[{fixed.word, fixed.replacement, fixed.step}];
    ++steps[fixed.step];
    const std::string cause = falseConversionCause(fixed);
    ++causes[cause];
    if (dump != nullptr) {
      *dump << fixed.word << '\t' << fixed.replacement << '\t' << fixed.step << '\t' << previous << '\t' << cause
            << '\n';
    }
  }

  void printCauses() const {
    std::printf("  by cause (count, share of all words):\n");
    printTop(causes, 40, [this](const std::string& cause, long n) {
      std::printf("    %6ld  %.3f%%  %s\n", n, percent(n, words), cause.c_str());
    });
  }

  void print(const char* title) const {
    std::printf("%s: %ld of %ld words changed = %.3f%%\n", title, changed, words, percent(changed, words));
    std::printf("  by step:");
    printTop(steps, 12, [](const std::string& step, long n) { std::printf(" %s=%ld", step.c_str(), n); });
    std::printf("\n  most frequent (count  word -> became  step):\n");
    printTop(offenders, 25, [](const auto& key, long n) {
      std::printf("    %5ld  %s -> %s  %s\n", n, std::get<0>(key).c_str(), std::get<1>(key).c_str(),
                  std::get<2>(key).c_str());
    });
    printCauses();
  }
};

// (b), (c): wrong-layout words and whether the fixer restored them.
struct Recovery {
  static constexpr int buckets = 4;                  // 1, 2, 3, 4+ letters
  std::array<std::array<long, buckets>, 2> total{};  // [capital][length]
  std::array<std::array<long, buckets>, 2> restored{};
  bool russianText = false;
  long lettersRestored = 0;  // restored but for punctuation
  std::array<long, 2> lettersRestoredBy{};  // the same, [capital]
  // Words with capitals by where they stand in the text as written, [at a sentence start]: the first
  // word, or one after a word that ends a sentence.
  std::array<long, 2> capitalTotal{};
  std::array<long, 2> capitalRestored{};
  // original, typed, out, step; [capital]
  std::array<Tally<std::tuple<std::string, std::string, std::string, std::string>>, 2> misses;
  std::array<Tally<std::string>, 2> missSteps;
  std::array<Tally<std::string>, 2> missCauses;
  std::ofstream* dump = nullptr;  // one line per miss when set

  // previousOriginal: the word before in the text as written (null for the first); previous: the word
  // before as the fixer left it.
  void add(std::string_view original, const WordShape& shape, const FixedWord& fixed, std::string_view previous,
           const std::string_view* previousOriginal) {
    const int bucket = std::min(shape.letters, buckets) - 1;
    ++total[shape.capital][bucket];
    const bool sentenceStart = previousOriginal == nullptr || zemvo::endsSentence(*previousOriginal);
    if (shape.capital) ++capitalTotal[sentenceStart];
    if (fixed.replacement == original) {
      if (shape.capital) ++capitalRestored[sentenceStart];
      ++restored[shape.capital][bucket];
      ++lettersRestored;
      ++lettersRestoredBy[shape.capital];
      return;
    }
    if (lettersOf(fixed.replacement) == lettersOf(original)) {
      ++lettersRestored;
      ++lettersRestoredBy[shape.capital];
    }
    ++misses[shape.capital][{std::string(original), fixed.word, fixed.replacement, fixed.step}];
    ++missSteps[shape.capital][fixed.step];
    const std::string cause = missCause(original, fixed, russianText);
    ++missCauses[shape.capital][cause];
    if (dump != nullptr) {
      *dump << (shape.capital ? "C" : "l") << '\t' << original << '\t' << fixed.word << '\t' << fixed.replacement
            << '\t' << fixed.step << '\t' << previous << '\t' << cause << '\n';
    }
  }

  [[nodiscard]] long sum(const std::array<std::array<long, buckets>, 2>& a, int capital) const {
    long n = 0;
    for (int c = 0; c < 2; ++c) {
      if (capital >= 0 && c != capital) continue;
      for (const long v : a[c]) n += v;
    }
    return n;
  }

  void print(const char* title, std::size_t topMisses) const {
    const long all = sum(total, -1);
    std::printf("%s: %ld of %ld wrong-layout words restored exactly = %.2f%% (%.2f%% up to punctuation)\n",
                title, sum(restored, -1), all, percent(sum(restored, -1), all),
                percent(lettersRestored, all));
    for (int capital = 0; capital < 2; ++capital) {
      std::printf("  %-16s %6.2f%% of %7ld |", capital ? "with capitals" : "without capitals",
                  percent(sum(restored, capital), sum(total, capital)), sum(total, capital));
      for (int b = 0; b < buckets; ++b) {
        std::printf("  %d%s: %6.2f%% of %6ld", b + 1, b + 1 == buckets ? "+" : " ",
                    percent(restored[capital][b], total[capital][b]), total[capital][b]);
      }
      std::printf("\n");
    }
    for (const bool start : {true, false}) {
      std::printf("  %-16s %6.2f%% of %7ld | capitalised %s\n", "with capitals", percent(capitalRestored[start], capitalTotal[start]),
                  capitalTotal[start], start ? "at a sentence start" : "inside a sentence");
    }
    for (int capital = 0; capital < 2; ++capital) {
      std::printf("  %-16s %6.2f%% up to punctuation (letters right)\n", capital ? "with capitals" : "without capitals",
                  percent(lettersRestoredBy[capital], sum(total, capital)));
    }
    for (int capital = 0; capital < 2; ++capital) {
      const char* kind = capital ? "with capitals" : "without capitals";
      std::printf("  misses %s by step:", kind);
      printTop(missSteps[capital], 14,
               [](const std::string& step, long n) { std::printf(" %s=%ld", step.c_str(), n); });
      std::printf("\n");
      std::printf("  misses %s by cause (count, share of the words %s):\n", kind, kind);
      printTop(missCauses[capital], 40, [this, capital](const std::string& cause, long n) {
        std::printf("    %6ld  %6.2f%%  %s\n", n, percent(n, sum(total, capital)), cause.c_str());
      });
      if (topMisses == 0) continue;
      std::printf("  most frequent misses %s (count  original <- typed -> became  step):\n", kind);
      printTop(misses[capital], topMisses, [](const auto& key, long n) {
        std::printf("    %5ld  %s <- %s -> %s  %s\n", n, std::get<0>(key).c_str(), std::get<1>(key).c_str(),
                    std::get<2>(key).c_str(), std::get<3>(key).c_str());
      });
    }
  }
};

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    const std::size_t end = s.find('\n');
    lines.push_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return lines;
}

// Splits a line into words and separators the way the fixer does.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    std::size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// A text with some words typed on the other layout, and what the fixer makes of it: the right-layout
// words it changes and the wrong-layout words it restores.
struct MixedText {
  std::string text;
  std::vector<bool> wrong;  // per word
  std::vector<std::string_view> originals;

  void addLine(const std::vector<std::string_view>& words, const std::vector<bool>& mistype,
               const KeyMap& keys) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) text += ' ';
      text += mistype[i] ? typeOnOtherLayout(words[i], keys) : std::string(words[i]);
      wrong.push_back(mistype[i]);
      originals.push_back(words[i]);
    }
    text += '\n';
  }

  // dump: one line per false conversion when set.
  void evaluate(const Language& lang, const zemvo::WordJudge& judge, const std::string& title,
                std::ofstream* dump) const {
    const std::vector<FixedWord> fixed = fixWords(text, judge);
    if (fixed.size() != wrong.size()) {
      std::printf("%s: word counts differ (%zu, %zu)\n", title.c_str(), fixed.size(), wrong.size());
      return;
    }
    FalseConversions falseConversions;
    falseConversions.russianText = lang.russian;
    falseConversions.dump = dump;
    Recovery recovery;
    recovery.russianText = lang.russian;
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      const std::string_view previous = i == 0 ? std::string_view{} : fixed[i - 1].replacement;
      if (wrong[i]) {
        if (shapeOf(originals[i], lang.russian).counted) {
          recovery.add(originals[i], shapeOf(originals[i], lang.russian), fixed[i], previous,
                       i == 0 ? nullptr : &originals[i - 1]);
        }
      } else {
        falseConversions.add(fixed[i], previous);
      }
    }
    falseConversions.print((title + ", false conversions of right-layout words").c_str());
    recovery.print((title + ", recovery").c_str(), 0);
  }
};

void evaluate(const Language& lang, const std::string& corpus, const zemvo::WordJudge& judge,
              const std::string& dumpDir) {
  std::printf("\n=== %s: %zu bytes ===\n", lang.name.c_str(), corpus.size());
  const KeyMap keys = keyMap(lang.russian);

  // (a)
  const std::vector<FixedWord> asWritten = fixWords(corpus, judge);
  const std::string code = lang.russian ? "ru" : "en";
  std::ofstream falseDump;
  std::ofstream missDump;
  if (!dumpDir.empty()) {
    falseDump.open(dumpDir + "/" + code + "-false.tsv", std::ios::binary);
    missDump.open(dumpDir + "/" + code + "-misses.tsv", std::ios::binary);
  }
  FalseConversions falseConversions;
  falseConversions.russianText = lang.russian;
  if (falseDump.is_open()) falseConversions.dump = &falseDump;
  for (std::size_t i = 0; i < asWritten.size(); ++i) {
    falseConversions.add(asWritten[i], i == 0 ? std::string_view{} : asWritten[i - 1].replacement);
  }
  falseConversions.print("(a) false conversions");

  // (b)
  const std::string typedText = typeOnOtherLayout(corpus, keys);
  const std::vector<FixedWord> typed = fixWords(typedText, judge);
  if (typed.size() != asWritten.size()) {
    std::printf("word counts differ (%zu, %zu)\n", asWritten.size(), typed.size());
    return;
  }
  Recovery recovery;
  recovery.russianText = lang.russian;
  if (missDump.is_open()) recovery.dump = &missDump;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const WordShape shape = shapeOf(asWritten[i].word, lang.russian);
    if (shape.counted) {
      const std::string_view previousOriginal = i == 0 ? std::string_view{} : asWritten[i - 1].word;
      recovery.add(asWritten[i].word, shape, typed[i], i == 0 ? std::string_view{} : typed[i - 1].replacement,
                   i == 0 ? nullptr : &previousOriginal);
    }
  }
  recovery.print("(b) recovery", 25);

  // (c) Per line, round(30% of the counted words) at random (the fraction rounded at random, so the
  // share is 30% on average also for short lines) are typed on the other layout.
  std::mt19937_64 rng(20240601);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  MixedText mixed;
  for (const std::string_view line : splitLines(corpus)) {
    const std::vector<std::string_view> words = splitWords(line);
    std::vector<std::size_t> counted;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (shapeOf(words[i], lang.russian).counted) counted.push_back(i);
    }
    const auto k = static_cast<std::size_t>(std::floor(0.3 * static_cast<double>(counted.size()) + unit()));
    for (std::size_t j = 0; j < k; ++j) {  // a partial Fisher–Yates shuffle picks k of them
      const std::size_t pick = j + static_cast<std::size_t>(rng() % (counted.size() - j));
      std::swap(counted[j], counted[pick]);
    }
    std::vector<bool> mistype(words.size(), false);
    for (std::size_t j = 0; j < k; ++j) mistype[counted[j]] = true;
    mixed.addLine(words, mistype, keys);
  }
  std::ofstream mixedDump;
  std::ofstream runsDump;
  if (!dumpDir.empty()) {
    mixedDump.open(dumpDir + "/" + code + "-mixed-false.tsv", std::ios::binary);
    runsDump.open(dumpDir + "/" + code + "-runs-false.tsv", std::ios::binary);
  }
  mixed.evaluate(lang, judge, "(c) mixed text", mixedDump.is_open() ? &mixedDump : nullptr);

  // (d) Typing with automatic switching: each sentence (a line, or the words up to one that ends a
  // sentence) starts with a run of 1–3 words typed on the other layout (tokens without letters inside
  // the run go with it), the rest on the right one.
  std::mt19937_64 runRng(20240602);
  MixedText runs;
  for (const std::string_view line : splitLines(corpus)) {
    const std::vector<std::string_view> words = splitWords(line);
    std::vector<bool> mistype(words.size(), false);
    std::size_t left = 0;  // words of the run still to type on the other layout
    bool sentenceStart = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (sentenceStart) left = 1 + static_cast<std::size_t>(runRng() % 3);
      mistype[i] = left > 0;
      if (left > 0 && shapeOf(words[i], lang.russian).counted) --left;
      sentenceStart = zemvo::endsSentence(words[i]);
    }
    runs.addLine(words, mistype, keys);
  }
  runs.evaluate(lang, judge, "(d) runs of 1-3 words at a sentence start", runsDump.is_open() ? &runsDump : nullptr);

  // Throughput of the fixer as zemvo-fix runs it (no explanations).
  const zemvo::WordJudge fast = zemvo::swapJudge(zemvo::defaultUserExceptions(), false);
  const zemvo::BeforeJudge before = zemvo::wordBeforeJudge(zemvo::defaultUserExceptions());
  // CPU time, not wall time: the figure should not depend on what else the machine runs.
  const std::clock_t start = std::clock();
  const std::size_t outBytes = zemvo::fixText(corpus, fast, nullptr, before).size() +
                                 zemvo::fixText(typedText, fast, nullptr, before).size();
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const double bytes = static_cast<double>(corpus.size() + typedText.size());
  std::printf(
      "throughput: %.1f MB/s, %.2f us per word, CPU time (as written and typed on the other layout; "
      "%zu bytes out)\n",
      bytes / seconds / 1e6, seconds * 1e6 / static_cast<double>(asWritten.size() * 2), outBytes);
}

bool readFile(const char* path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  out = std::move(bytes).str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dumpDir;
  int first = 1;
  if (argc >= 3 && std::string_view(argv[1]) == "--dump") {
    dumpDir = argv[2];
    first = 3;
  }
  if (argc - first < 2 || (argc - first) % 2 != 0) {
    std::fprintf(stderr,
                 "usage: zemvo-quality [--dump DIR] {ru|en} TEXT [{ru|en} TEXT]... (texts from "
                 "bench/quality/corpus.sh)\n"
                 "  --dump DIR  writes every false conversion and miss of (a) and (b), with its deciding step,\n"
                 "              the previous word and its cause, to DIR/{ru,en}-{false,misses}.tsv, and the\n"
                 "              false conversions of (c) and (d) to DIR/{ru,en}-{mixed,runs}-false.tsv\n");
    return 2;
  }
  const zemvo::WordJudge judge = zemvo::swapJudge(zemvo::defaultUserExceptions(), true);
  for (int i = first; i + 1 < argc; i += 2) {
    const std::string_view code = argv[i];
    if (code != "ru" && code != "en") {
      std::fprintf(stderr, "zemvo-quality: the language is ru or en, not %s\n", argv[i]);
      return 2;
    }
    std::string corpus;
    if (!readFile(argv[i + 1], corpus)) {
      std::fprintf(stderr, "zemvo-quality: cannot read %s\n", argv[i + 1]);
      return 1;
    }
    if (const auto offset = zemvo::firstInvalidUtf8(corpus)) {
      std::fprintf(stderr, "zemvo-quality: %s: not valid UTF-8 at byte offset %zu\n", argv[i + 1], *offset);
      return 1;
    }
    const bool russian = code == "ru";
    evaluate(Language{std::string(russian ? "Russian" : "English") + ", " + argv[i + 1], russian}, corpus,
             judge, dumpDir);
  }
  return 0;
}
