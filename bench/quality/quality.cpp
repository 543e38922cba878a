// zemvo-quality {ru|en} TEXT... — how well the zemvo-fix logic corrects real running text, per language:
//  (a) false conversions: words of the text as written that the fixer changes;
//  (b) recovery: the whole text typed with the same physical keys on the other layout (shifted keys
//      included), and the share of words the fixer restores exactly;
//  (c) mixed text: a fixed-seed 30% of each line's words typed on the other layout, both figures;
// and the throughput of the fixer on the texts. The corpora are built by bench/quality/corpus.sh.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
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

#include "fix/fix_text.h"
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

std::vector<FixedWord> fixWords(const std::string& s, const zemvo::WordJudge& judge) {
  std::vector<FixedWord> words;
  (void)zemvo::fixText(s, judge, &words);
  return words;
}

// (a): words of the text as written that the fixer changes.
struct FalseConversions {
  long words = 0;
  long changed = 0;
  Tally<std::tuple<std::string, std::string, std::string>> offenders;  // word, replacement, step
  Tally<std::string> steps;

  void add(const FixedWord& fixed) {
    ++words;
    if (fixed.replacement == fixed.word) return;
    ++changed;
    ++offenders[{fixed.word, fixed.replacement, fixed.step}];
    ++steps[fixed.step];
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
  }
};

// (b), (c): wrong-layout words and whether the fixer restored them.
struct Recovery {
  static constexpr int buckets = 4;                  // 1, 2, 3, 4+ letters
  std::array<std::array<long, buckets>, 2> total{};  // [capital][length]
  std::array<std::array<long, buckets>, 2> restored{};
  long lettersRestored = 0;  // restored but for punctuation
  // original, typed, out, step; [capital]
  std::array<Tally<std::tuple<std::string, std::string, std::string, std::string>>, 2> misses;
  std::array<Tally<std::string>, 2> missSteps;

  void add(std::string_view original, const WordShape& shape, const FixedWord& fixed) {
    const int bucket = std::min(shape.letters, buckets) - 1;
    ++total[shape.capital][bucket];
    if (fixed.replacement == original) {
      ++restored[shape.capital][bucket];
      ++lettersRestored;
      return;
    }
    if (lettersOf(fixed.replacement) == lettersOf(original)) ++lettersRestored;
    ++misses[shape.capital][{std::string(original), fixed.word, fixed.replacement, fixed.step}];
    ++missSteps[shape.capital][fixed.step];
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
    for (int capital = 0; capital < 2; ++capital) {
      const char* kind = capital ? "with capitals" : "without capitals";
      std::printf("  misses %s by step:", kind);
      printTop(missSteps[capital], 14,
               [](const std::string& step, long n) { std::printf(" %s=%ld", step.c_str(), n); });
      std::printf("\n");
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

void evaluate(const Language& lang, const std::string& corpus, const zemvo::WordJudge& judge) {
  std::printf("\n=== %s: %zu bytes ===\n", lang.name.c_str(), corpus.size());
  const KeyMap keys = keyMap(lang.russian);

  // (a)
  const std::vector<FixedWord> asWritten = fixWords(corpus, judge);
  FalseConversions falseConversions;
  for (const FixedWord& w : asWritten) falseConversions.add(w);
  falseConversions.print("(a) false conversions");

  // (b)
  const std::string typedText = typeOnOtherLayout(corpus, keys);
  const std::vector<FixedWord> typed = fixWords(typedText, judge);
  if (typed.size() != asWritten.size()) {
    std::printf("word counts differ (%zu, %zu)\n", asWritten.size(), typed.size());
    return;
  }
  Recovery recovery;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const WordShape shape = shapeOf(asWritten[i].word, lang.russian);
    if (shape.counted) recovery.add(asWritten[i].word, shape, typed[i]);
  }
  recovery.print("(b) recovery", 25);

  // (c) Per line, round(30% of the counted words) at random (the fraction rounded at random, so the
  // share is 30% on average also for short lines) are typed on the other layout.
  std::mt19937_64 rng(20240601);
  auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  std::string mixed;
  std::vector<bool> wrong;  // per word of the mixed text
  std::vector<std::string_view> originals;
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
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) mixed += ' ';
      mixed += mistype[i] ? typeOnOtherLayout(words[i], keys) : std::string(words[i]);
      wrong.push_back(mistype[i]);
      originals.push_back(words[i]);
    }
    mixed += '\n';
  }
  const std::vector<FixedWord> mixedFixed = fixWords(mixed, judge);
  if (mixedFixed.size() != wrong.size()) {
    std::printf("mixed word counts differ (%zu, %zu)\n", mixedFixed.size(), wrong.size());
    return;
  }
  FalseConversions mixedFalse;
  Recovery mixedRecovery;
  for (std::size_t i = 0; i < mixedFixed.size(); ++i) {
    if (wrong[i]) {
      mixedRecovery.add(originals[i], shapeOf(originals[i], lang.russian), mixedFixed[i]);
    } else {
      mixedFalse.add(mixedFixed[i]);
    }
  }
  mixedFalse.print("(c) mixed text, false conversions of right-layout words");
  mixedRecovery.print("(c) mixed text, recovery", 0);

  // Throughput of the fixer as zemvo-fix runs it (no explanations).
  const zemvo::WordJudge fast = zemvo::swapJudge(zemvo::defaultUserExceptions(), false);
  // CPU time, not wall time: the figure should not depend on what else the machine runs.
  const std::clock_t start = std::clock();
  const std::size_t outBytes = zemvo::fixText(corpus, fast).size() + zemvo::fixText(typedText, fast).size();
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
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(
        stderr, "usage: zemvo-quality {ru|en} TEXT [{ru|en} TEXT]... (texts from bench/quality/corpus.sh)\n");
    return 2;
  }
  const zemvo::WordJudge judge = zemvo::swapJudge(zemvo::defaultUserExceptions(), true);
  for (int i = 1; i + 1 < argc; i += 2) {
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
             judge);
  }
  return 0;
}
