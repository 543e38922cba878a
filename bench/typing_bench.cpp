// The hook's portable path with the real language model, decision and conversion. Settings are read
// through a real ConfigStore (a copy per event, as on Windows); the file write of a counted conversion
// is left out. The time column reads as nanoseconds per key event or per word boundary.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "hook/typing.h"
#include "lang/lang_model.h"
#include "text/text.h"

namespace {

using namespace zemvo;

class NoDisk : public ConfigFileSystem {
 public:
  std::optional<std::string> readFile(const std::filesystem::path&) override { return std::nullopt; }
  void createDirectories(const std::filesystem::path&) override {}
  bool writeNewFile(const std::filesystem::path&, std::string_view) override { return true; }
  bool replaceFile(const std::filesystem::path&, const std::filesystem::path&) override { return true; }
  void removeFile(const std::filesystem::path&) override {}
};

// Each key types the character stored in its scan code.
class BenchEnv : public TypingEnv {
 public:
  bool replacing() override { return false; }
  bool paused() override { return false; }
  bool isKeyDown(std::uint32_t) override { return false; }
  ForegroundProgram foreground() override { return {"notepad.exe", 0x1234}; }
  LayoutHandle layoutOf(WindowHandle) override { return 0x04090409; }
  std::u32string translateKey(std::uint32_t, std::uint32_t scan, LayoutHandle) override {
    return std::u32string(1, static_cast<char32_t>(scan));
  }
  AppConfig config() override { return store.get(); }
  bool isProcessExcluded(std::string_view name) override { return zemvo::isProcessExcluded(store, name); }
  WordSet userExceptions() override { return zemvo::userExceptionsMap(store); }
  void addUserException(std::string_view) override {}
  void incrementConversionCount() override { ++counted; }
  void postReplacement(int, std::string_view, bool, WindowHandle, bool) override { ++posted; }
  void flashTrayIcon() override {}
  void startManualHotkey() override {}

  NoDisk disk;
  ConfigStore store{"/nowhere/config.json", disk};
  long counted = 0;
  long posted = 0;
};

KeyEvent keyDown(char32_t c) {
  return KeyEvent{.code = 0, .message = wmKeyDown, .vk = 0x41, .scan = static_cast<std::uint32_t>(c)};
}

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
  BenchEnv env;
  TypingCore core(env, 1);
  MonoTime now{};
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(core.onKeyEvent(keyDown(U'a' + static_cast<char32_t>(n % 26)), now));
    if (++n % 8 == 0) {
      state.PauseTiming();
      core.clearBuffer();
      state.ResumeTiming();
    }
  }
  state.counters["ns_per_key"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A Space ending a word: the decision, and for wrong-layout words the conversion and the posted job.
void wordBoundary(benchmark::State& state) {
  (void)getLangData();
  BenchEnv env;
  TypingCore core(env, 1);
  MonoTime now{};
  std::size_t i = 0;
  const KeyEvent space{.code = 0, .message = wmKeyDown, .vk = vkKeySpace};
  for (auto _ : state) {
    state.PauseTiming();
    for (const char32_t c : words()[i]) core.onKeyEvent(keyDown(c), now);
    if (++i == words().size()) i = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(core.onKeyEvent(space, now));
  }
  state.counters["ns_per_boundary"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["converted_share"] =
      static_cast<double>(env.posted) / static_cast<double>(state.iterations());
}

// A whole word and its Space, divided by its key events.
void typedText(benchmark::State& state) {
  (void)getLangData();
  BenchEnv env;
  TypingCore core(env, 1);
  MonoTime now{};
  const KeyEvent space{.code = 0, .message = wmKeyDown, .vk = vkKeySpace};
  std::size_t events = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    for (const char32_t c : words()[i]) core.onKeyEvent(keyDown(c), now);
    benchmark::DoNotOptimize(core.onKeyEvent(space, now));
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
