// The language model on the embedded data: load time by stage against the
// inflate-only floor, the heap the model holds (measured with mallinfo2), and
// the cost of one dictionary lookup and one plausibility call.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "words/word_lists.h"
#include "lang/lang_model.h"

namespace {

using Clock = std::chrono::steady_clock;

// The order is part of the contract: both trigram files come first, then both word lists, Russian
// before English in each pair. printLoadFigures parses entries 0 and 1 as trigram objects and
// entries 2 and 3 as word arrays, so a reordering here must be matched there.
constexpr const char* allFiles[] = {"data/trigrams_ru.json.gz", "data/trigrams_en.json.gz",
                                    "data/words_ru.json.gz", "data/words_en.json.gz"};
constexpr int repeats = 15;

// Heap bytes in use, small blocks and mmapped ones.
std::size_t heapInUse() {
  // Both fields are needed: glibc serves large requests by mmap and counts those in hblkhd, so a
  // big table could be absent from uordblks.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds `work` takes.
template <class Work>
double timed(Work&& work) {
  // The result of `work` is dropped, so callers pass values through DoNotOptimize to keep the
  // compiler from removing the measured work.
  const auto start = Clock::now();
  work();
  return millis(Clock::now() - start);
}

std::string inflated(const char* path) {
  return zemvo::loadGzBytes(path).bytes;
}

// Sizes are UTF-8 bytes, not letters: "привет" adds 12, "hello" adds 5.
std::size_t stringBytes(const zemvo::WordTable& t) {
  std::size_t n = 0;
  for (const std::string_view w : t) n += w.size();
  return n;
}
std::size_t stringBytes(const zemvo::TrigramTable& t) {
  std::size_t n = 0;
  // Only the keys count here; the numbers are summed separately, so the raw figure stays pure
  // string data.
  for (const auto& [key, value] : t) n += key.size();
  return n;
}

// The same content in node-based standard containers, for comparison.
struct StdModel {
  std::unordered_map<std::string, double, zemvo::StringHash, std::equal_to<>> trigramsRu, trigramsEn;
  zemvo::WordSet wordsRu, wordsEn;
};

// Must run before anything else calls getLangData, because the first-load time and the heap
// difference describe the model only if this call is the one that loads it.
void printLoadFigures() {
  // The first load of the process, with the heap it leaves behind.
  const std::size_t heapBefore = heapInUse();
  const auto firstStart = Clock::now();
  const zemvo::LangData& model = zemvo::getLangData();
  const double firstLoad = millis(Clock::now() - firstStart);
  const std::size_t modelHeap = heapInUse() - heapBefore;

  // Each figure is the best of `repeats` rounds; the rounds interleave all measurements so that
  // other load on the machine disturbs them alike.
  std::vector<std::string> json;
  // Inflated once, outside the timed parts, so the parse figure contains no decompression.
  for (const char* path : allFiles) json.push_back(inflated(path));
  std::size_t jsonBytes = 0;
  for (const std::string& j : json) jsonBytes += j.size();

  // Starting values far above a real time, so the first round replaces them.
  double floor = 1e300, wholeLoad = 1e300, parse = 1e300, build = 1e300;
  for (int round = 0; round < repeats; ++round) {
    floor = std::min(floor, timed([] {
                       // The pointer is dereferenced unchecked; main has already returned 1 if a
                       // file is not embedded.
                       for (const char* path : allFiles)
                         benchmark::DoNotOptimize(zemvo::inflateGzip(*zemvo::embeddedLangFile(path)));
                     }));
    // The loaded result is a temporary destroyed inside the timed call, so freeing it is part of
    // this figure.
    wholeLoad = std::min(wholeLoad, timed([] { benchmark::DoNotOptimize(zemvo::loadLangData()); }));

    // Parsing works in place and changes its input, so each round needs a fresh copy, made outside
    // the timing. The parsed views point into these strings, so `work` must stay alive and unmoved
    // until the build stage is done.
    std::vector<std::string> work = json;
    std::optional<std::vector<std::pair<std::string_view, double>>> trigrams[2];
    std::optional<std::vector<std::string_view>> words[2];
    parse = std::min(parse, timed([&] {
                       for (int i = 0; i < 2; ++i) trigrams[i] = zemvo::parseTrigramObject(work[i]);
                       for (int i = 0; i < 2; ++i) words[i] = zemvo::parseWordArray(work[2 + i]);
                     }));
    // Uses the views parsed just above in the same round, so it cannot move ahead of the parse.
    // Destroying each finished table is timed too.
    build = std::min(build, timed([&] {
                       for (int i = 0; i < 2; ++i)
                         benchmark::DoNotOptimize(zemvo::buildTrigramTable(*trigrams[i]));
                       for (int i = 0; i < 2; ++i)
                         benchmark::DoNotOptimize(zemvo::buildWordTable(*words[i], 512));
                     }));
  }

  const std::size_t raw = stringBytes(model.trigramsRu) + stringBytes(model.trigramsEn) +
                          stringBytes(model.wordsRu) + stringBytes(model.wordsEn);
  // Eight bytes per trigram on common platforms, so 1000 trigrams give 8000. Printed beside the
  // raw string size, not added to it.
  const std::size_t values = (model.trigramsRu.size() + model.trigramsEn.size()) * sizeof(double);

  // The node-based layout, measured the same way.
  const std::size_t stdBefore = heapInUse();
  auto stdModel = std::make_unique<StdModel>();
  for (const auto& [k, v] : model.trigramsRu) stdModel->trigramsRu.emplace(k, v);
  for (const auto& [k, v] : model.trigramsEn) stdModel->trigramsEn.emplace(k, v);
  // Reserving sizes the bucket array once for the known count, so no rehashing happens while the
  // words are added. The trigram maps above grow as they fill.
  stdModel->wordsRu.reserve(model.wordsRu.size());
  for (const std::string_view w : model.wordsRu) stdModel->wordsRu.emplace(w);
  stdModel->wordsEn.reserve(model.wordsEn.size());
  for (const std::string_view w : model.wordsEn) stdModel->wordsEn.emplace(w);
  // Has to be read before the reset below, which frees what is being measured.
  const std::size_t stdHeap = heapInUse() - stdBefore;
  stdModel.reset();

  std::printf(
      "language model, embedded data: %zu + %zu words, %zu + %zu trigrams, loaded=%d, %.2f MB of JSON\n",
      model.wordsRu.size(), model.wordsEn.size(), model.trigramsRu.size(), model.trigramsEn.size(),
      model.loaded ? 1 : 0, static_cast<double>(jsonBytes) / 1e6);
  std::printf("  first load (getLangData)      %8.2f ms\n", firstLoad);
  // With a floor of 10 ms and a whole load of 25 ms this prints 2.50.
  std::printf("  whole load (best of %d)       %8.2f ms  = %.2f x the floor (goal <= 3)\n", repeats,
              wholeLoad, wholeLoad / floor);
  std::printf("  its stages, each timed alone (the load fuses parse and build for the word lists):\n");
  std::printf("    inflate, 4 files (floor)    %8.2f ms\n", floor);
  std::printf("    parse JSON into views       %8.2f ms  (UTF-8 check, then RapidJSON in place)\n", parse);
  std::printf("    build tables from views     %8.2f ms\n", build);
  std::printf("  model heap (mallinfo2)        %8zu bytes = %.2f x the raw strings (goal <= 2.5)\n",
              modelHeap, static_cast<double>(modelHeap) / static_cast<double>(raw));
  std::printf("  raw UTF-8 of all strings      %8zu bytes (+ %zu bytes of trigram values)\n", raw, values);
  std::printf("  same in unordered_set/map     %8zu bytes = %.2f x the raw strings\n\n", stdHeap,
              static_cast<double>(stdHeap) / static_cast<double>(raw));
}

// Typical typed words: dictionary words, and the same words typed on the wrong layout.
const std::vector<std::string>& probeWords() {
  // A function-local static is built on the first call only, and callers take the reference before
  // their loop, so building the strings is not timed.
  static const std::vector<std::string> words = {"привет",  "сообщаем",   "написать",     "ghbdtn",
                                                 "rjulf",   "который",    "cjj,oftv",     "ещё",
                                                 "hello",   "руддщ",      "world",        "цщкдв",
                                                 "because", "и",          "the",          "программирование",
                                                 "lj",      "don't",      "здравствуйте", "yfgbcfnm",
                                                 "вчера",   "понедельник"};
  return words;
}

void dictionaryLookup(benchmark::State& state) {
  const zemvo::LangData& model = zemvo::getLangData();
  const auto& words = probeWords();
  std::size_t i = 0;
  for (auto _ : state) {
    // Latin probes are looked up in the Russian list too, so the mean covers every kind of probe
    // word.
    benchmark::DoNotOptimize(model.wordsRu.contains(words[i]));
    // Wraps by comparison, going from index 21 back to 0, which keeps a division out of a very
    // short loop.
    if (++i == words.size()) i = 0;
  }
}
BENCHMARK(dictionaryLookup);

void dictionaryLookupStd(benchmark::State& state) {
  const zemvo::LangData& model = zemvo::getLangData();
  zemvo::WordSet set;
  // The set is filled before the timed loop, from the same Russian words and with the same probes
  // as dictionaryLookup, so the two results differ by container.
  for (const std::string_view w : model.wordsRu) set.emplace(w);
  const auto& words = probeWords();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.contains(std::string_view(words[i])));
    if (++i == words.size()) i = 0;
  }
}
BENCHMARK(dictionaryLookupStd);

void plausibility(benchmark::State& state) {
  const zemvo::LangData& model = zemvo::getLangData();
  const auto& words = probeWords();
  std::size_t i = 0;
  for (auto _ : state) {
    // The flag stays true for every probe, Cyrillic or Latin.
    benchmark::DoNotOptimize(model.plausibility(words[i], true));
    if (++i == words.size()) i = 0;
  }
}
BENCHMARK(plausibility);

}  // namespace

int main(int argc, char** argv) {
  // Checked up front because printLoadFigures dereferences these pointers.
  for (const char* path : allFiles) {
    if (!zemvo::embeddedLangFile(path)) {
      std::fprintf(stderr, "lang_bench: %s is not embedded in this build\n", path);
      return 1;
    }
  }
  // Goes before the benchmarks, which call getLangData themselves and would otherwise take the
  // first load.
  printLoadFigures();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
