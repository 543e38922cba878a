/*
 * Times plain conversion of one word in each direction, and smartConvert when it is given a
 * known-word test.
 */
#include <benchmark/benchmark.h>

#include "convert/convert.h"

namespace {

void convertWord(benchmark::State& state) {
  const bool toCyrillic = state.range(0) != 0;
  const std::string word = toCyrillic ? "ghbdtnbrb" : "руддщцщкдв";
  for (auto _ : state) benchmark::DoNotOptimize(zemvo::convertText(word, toCyrillic));
}
BENCHMARK(convertWord)->Arg(1)->Arg(0);

void smartConvertWithTest(benchmark::State& state) {
  // Key by key on the Russian layout, "k.,k." gives «люблю», the one word this test accepts.
  const zemvo::KnownWordTest knows = [](std::string_view w) { return w == "люблю"; };
  for (auto _ : state) benchmark::DoNotOptimize(zemvo::smartConvert("k.,k.", true, knows));
}
BENCHMARK(smartConvertWithTest);

}  // namespace

BENCHMARK_MAIN();
