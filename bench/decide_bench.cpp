// decideSwap over a mix of what people type: everyday words of both languages as typed and on the wrong
// layout, capitalised and punctuated ones, technical tokens and emoticons. Each iteration is one decision,
// so the time column reads as nanoseconds per decision.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert/convert.h"
#include "decide/decide.h"
#include "lang/lang_model.h"

namespace {

struct Typed {
  std::string token;
  std::string previous;
};

std::vector<Typed> typingMix() {
  const char* russian[] = {"привет",  "как",     "дела",  "что",    "это",     "было",    "сегодня",
                           "работа",  "потому",  "можно", "хорошо", "спасибо", "человек", "время",
                           "говорит", "который", "в",     "и",      "не",      "на",      "я",
                           "он",      "мы",      "уже",   "Москва", "Ну,",     "давай!",  "например",
                           "сделать", "понятно", "ещё",   "когда"};
  const char* english[] = {"hello", "the",   "and",    "people", "because", "would",  "there",   "about",
                           "work",  "time",  "is",     "it",     "a",       "I",      "of",      "to",
                           "going", "think", "really", "thanks", "Monday",  "London", "however", "something",
                           "yes,",  "why?",  "great!", "with",   "from",    "what",   "which",   "should"};
  const char* technical[] = {
      "https://example.com", "my_var", "getValue", "json",  "C:\\Windows", "user@mail.ru", ":)", "xD", "2024",
      "12.03.2024",          "iPhone", "e-mail",   "из-за", "~/src",       "v2.1",         "k8s"};
  std::vector<Typed> mix;
  std::string previous;
  const auto add = [&](std::string token) {
    mix.push_back({token, previous});
    previous = std::move(token);
  };
  for (std::size_t i = 0; i < std::size(russian); ++i) {
    add(russian[i]);
    add(english[i]);
    add(zemvo::convertText(russian[i], false));  // typed on the English layout
    add(zemvo::convertText(english[i], true));   // typed on the Russian layout
    if (i % 2 == 0) add(technical[i / 2]);
  }
  return mix;
}

void decideSwapMix(benchmark::State& state) {
  (void)zemvo::getLangData();
  const zemvo::WordSet exceptions = zemvo::toSet({"вк", "тг", "vk", "tg"});
  const std::vector<Typed> mix = typingMix();
  std::size_t i = 0;
  for (auto _ : state) {
    const Typed& t = mix[i];
    benchmark::DoNotOptimize(zemvo::decideSwap(t.token, exceptions, t.previous, false));
    if (++i == mix.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_decision"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::to_string(mix.size()) + " tokens");
}
BENCHMARK(decideSwapMix);

}  // namespace

BENCHMARK_MAIN();
