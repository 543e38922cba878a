// The hook's portable path with the real language model, decision and conversion. Settings are read
// from a real ConfigStore's snapshot, as on Windows; the file write of a counted conversion is left
// out. The time column reads as nanoseconds per key event or per word boundary.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "bench/bench_typing_env.h"
#include "hook/typing.h"
#include "hook/typing_test_support.h"
#include "lang/lang_model.h"
#include "text/text.h"

namespace {

using namespace zemvo;

// A core with its environment, focused on an ordinary program.
struct Bench {
  Bench() { core.onFocusChange({.window = 0x1234, .processName = "notepad.exe"}, now); }
  test::MemoryConfigFs disk;  // the settings never touch the disk
  ConfigStore store{"/nowhere/config.json", disk};
  bench::BenchTypingEnv env{store};
  TypingCore core{env, 1};
  MonoTime now{};
};

using bench::charKeyDown;

const std::vector<std::u32string>& words() {
  static const std::vector<std::u32string> list = [] {
    const char* mix[] = {"ghbdtn", "hello",   "руддщ",   "привет",   "rfr",    "дела",    "the",
                         "xnj",    "because", "сегодня", "vjcrdf",   "работа", "people",  "ltkf",
                         "rjulf",  "спасибо", "time",    "yfdthyjt", "json",   "getValue"};
    std::vector<std::u32string> out;
    for (const char* w : mix) out.push_back(text::decodeUtf8(w));
    return out;
  }();
  return list;
}

// An ordinary character key-down, in the middle of a word (the buffer is emptied now and then so that
// it stays word-sized).
void ordinaryKey(benchmark::State& state) {
  (void)getLangData();
  Bench b;
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.core.onKeyEvent(charKeyDown(U'a' + static_cast<char32_t>(n % 26)), b.now));
    if (++n % 8 == 0) {
      state.PauseTiming();
      b.core.clearBuffer();
      state.ResumeTiming();
    }
  }
  state.counters["ns_per_key"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A Space ending a word: the decision, and for wrong-layout words the conversion and the posted job.
void wordBoundary(benchmark::State& state) {
  (void)getLangData();
  Bench b;
  std::size_t i = 0;
  const KeyEvent space{.code = 0, .message = wmKeyDown, .vk = vk::space};
  for (auto _ : state) {
    state.PauseTiming();
    b.env.deliver(b.core, b.now);
    for (const char32_t c : words()[i]) (void)b.core.onKeyEvent(charKeyDown(c), b.now);
    if (++i == words().size()) i = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.core.onKeyEvent(space, b.now));
  }
  state.counters["ns_per_boundary"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["converted_share"] =
      static_cast<double>(b.env.posted) / static_cast<double>(state.iterations());
}

// A whole word and its Space, divided by its key events.
// Delivering the corrections (feeding their events back through the hook) is part of the time.
void typedText(benchmark::State& state) {
  (void)getLangData();
  Bench b;
  const KeyEvent space{.code = 0, .message = wmKeyDown, .vk = vk::space};
  std::size_t events = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    for (const char32_t c : words()[i]) (void)b.core.onKeyEvent(charKeyDown(c), b.now);
    benchmark::DoNotOptimize(b.core.onKeyEvent(space, b.now));
    b.env.deliver(b.core, b.now);
    events += words()[i].size() + 1;
    if (++i == words().size()) i = 0;
  }
  state.counters["ns_per_event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(ordinaryKey);
BENCHMARK(wordBoundary);
BENCHMARK(typedText);

}  // namespace

BENCHMARK_MAIN();
