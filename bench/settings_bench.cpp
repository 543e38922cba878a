// The settings read the keyboard hook makes on every key (is the foreground program excluded, is the
// word an exception) while another thread rewrites the settings file, with a flush to disk, as fast as
// it can. The hook must never wait for that write, so what matters is the worst key, not the average:
// each key is timed on its own with steady_clock and the run reports the median, the 99.9th percentile
// and the maximum in nanoseconds (the two clock reads, some 20–40 ns, are included).
//
// On a busy machine the maximum is the scheduler's: a key during which the thread was preempted takes a
// time slice of someone else. So each key also reads the thread's context switches (getrusage, outside
// the timed part): `waited_keys` counts keys during which the thread gave up the processor itself — it
// blocked on a lock, the disk or a page — and must be 0; `preempted_keys` those during which the
// scheduler took it off the processor; `max_running_ns` is the maximum over the keys during which the
// thread was never switched out, the figure the hook's own code is responsible for.
// The file lives in a fresh folder under the temporary directory, which must be on a real disk for the
// figures to mean anything (TMPDIR picks another).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "bench/bench_typing_env.h"
#include "settings/settings.h"

namespace {

using namespace zemvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kProcess = "Notepad.exe";  // not excluded: the whole list is consulted
constexpr std::string_view kWord = "ghbdtn";          // not an exception

// A store over a fresh folder, and a thread that rewrites its file in a loop until destroyed.
class RewrittenStore {
 public:
  RewrittenStore() {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("zemvo-settings-bench-" + std::to_string(random()));
    store_.emplace(dir_ / "Zemvo" / "config.json", disk_);
    store_->update([](AppConfig&) {});  // loaded, and the file exists
    writer_ = std::jthread([this](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        store_->update(incrementConversionCount);
        writes_.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  RewrittenStore(const RewrittenStore&) = delete;
  RewrittenStore& operator=(const RewrittenStore&) = delete;
  ~RewrittenStore() {
    writer_.request_stop();
    writer_.join();
    store_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  ConfigStore& store() { return *store_; }
  [[nodiscard]] long writes() const { return writes_.load(std::memory_order_relaxed); }

 private:
  fs::path dir_;
  ConfigFileSystem disk_;
  std::optional<ConfigStore> store_;
  std::atomic<long> writes_{0};
  std::jthread writer_;
};

// Keys arrive far apart compared with the read; a short pause between them lets the writer run as it
// would between real key presses.
void pauseBetweenKeys() {
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(20);
  while (Clock::now() < until) {
  }
}

struct ContextSwitches {
  long voluntary = 0;
  long involuntary = 0;
};

ContextSwitches contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// Times `key(n)` for each iteration; `between(n)` runs after it, untimed.
template <typename Key, typename Between>
void perKey(benchmark::State& state, const RewrittenStore& rewritten, Key key, Between between) {
  std::vector<std::int64_t> samples;
  std::vector<std::int64_t> running;  // keys during which the thread was never switched out
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  running.reserve(static_cast<std::size_t>(state.max_iterations));
  long waited = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const ContextSwitches before = contextSwitches();
    const Clock::time_point start = Clock::now();
    key(n);
    const Clock::time_point end = Clock::now();
    const ContextSwitches after = contextSwitches();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    samples.push_back(ns);
    if (after.voluntary != before.voluntary) ++waited;
    if (after.voluntary == before.voluntary && after.involuntary == before.involuntary) running.push_back(ns);
    between(n++);
    pauseBetweenKeys();
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&samples](double share) {
    return static_cast<double>(
        samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1))]);
  };
  state.counters["median_ns"] = at(0.5);
  state.counters["p999_ns"] = at(0.999);
  state.counters["max_ns"] = static_cast<double>(samples.back());
  state.counters["max_running_ns"] =
      running.empty() ? 0.0 : static_cast<double>(*std::max_element(running.begin(), running.end()));
  state.counters["preempted_keys"] = static_cast<double>(samples.size() - running.size()) - static_cast<double>(waited);
  state.counters["waited_keys"] = static_cast<double>(waited);
  state.counters["file_writes"] = static_cast<double>(rewritten.writes());
}

template <typename Read>
void perKey(benchmark::State& state, Read read) {
  RewrittenStore rewritten;
  ConfigStore& store = rewritten.store();
  perKey(
      state, rewritten, [&](std::size_t) { benchmark::DoNotOptimize(read(store)); }, [](std::size_t) {});
}

// What the hook did before snapshots, and what getConfig, isProcessExcluded and userExceptionsMap still do: a
// copy of the whole record, a lower-cased scan of the excluded list over another copy, and a freshly built
// exceptions set.
void copyPerKey(benchmark::State& state) {
  perKey(state, [](ConfigStore& store) {
    const AppConfig config = store.get();
    const bool excluded = isProcessExcluded(store, kProcess);
    const WordSet exceptions = userExceptionsMap(store);
    return config.AutoSwitch && !excluded && !exceptions.contains(kWord);
  });
}

// The hook's read: one snapshot, the excluded set and the exceptions set it already holds.
void snapshotPerKey(benchmark::State& state) {
  perKey(state, [](ConfigStore& store) {
    const std::shared_ptr<const ConfigSnapshot> snapshot = store.snapshot();
    return snapshot->config.AutoSwitch && !snapshot->isExcluded(kProcess) &&
           !snapshot->userExceptions.contains(kWord);
  });
}

// No read at all: the two clock reads and whatever the machine does to the thread meanwhile (preemption
// by the writer or other programs), the floor under the two figures above.
void nothingPerKey(benchmark::State& state) {
  perKey(state, [](ConfigStore&) { return true; });
}

// The whole hook path of an ordinary key (the typing core with the snapshot read) under the same
// rewriting; the word is emptied every 8 keys outside the timed part.
void hookKeyPerKey(benchmark::State& state) {
  RewrittenStore rewritten;
  bench::BenchTypingEnv env(rewritten.store());
  TypingCore core(env, 1);
  MonoTime now{};
  core.onFocusChange({.window = 0x1234, .processName = std::string(kProcess)}, now);
  perKey(
      state, rewritten,
      [&](std::size_t n) {
        benchmark::DoNotOptimize(core.onKeyEvent(bench::charKeyDown(U'a' + static_cast<char32_t>(n % 26)), now));
      },
      [&](std::size_t n) {
        if ((n + 1) % 8 == 0) core.clearBuffer();
      });
}

BENCHMARK(nothingPerKey)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(hookKeyPerKey)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshotPerKey)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(copyPerKey)->Iterations(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
