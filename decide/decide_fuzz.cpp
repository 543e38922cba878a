// Arbitrary bytes as a token and a previous word: the decision and the conversion must answer without
// crashing, and a conversion must be carried out in the direction decided.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "decide/decide.h"
#include "lang/lang_model.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zemvo::WordSet exceptions = zemvo::toSet({"вк", "тг", "vk", "tg"});
  static const zemvo::LangData& lang = zemvo::getLangData();
  if (size == 0) return 0;
  const bool afterNavigation = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // A NUL splits the previous word from the token.
  const std::size_t split = rest.find('\0');
  const std::string_view previous = split == rest.npos ? std::string_view{} : rest.substr(0, split);
  const std::string_view token = split == rest.npos ? rest : rest.substr(split + 1);

  const zemvo::SwapDecision d = zemvo::explainSwap(token, exceptions, previous, afterNavigation);
  if (d.result != zemvo::decideSwap(token, exceptions, previous, afterNavigation)) __builtin_trap();
  if (d.step.empty()) __builtin_trap();
  if (d.result != zemvo::swapKeep) {
    const bool toCyrillic = d.result == zemvo::swapToRussian;
    const zemvo::KnownWordTest known = [&](std::string_view w) {
      return (toCyrillic ? lang.wordsRu : lang.wordsEn).contains(w);
    };
    const std::string converted = zemvo::smartConvert(token, toCyrillic, known);
    if (zemvo::text::codePointCount(converted) != zemvo::text::codePointCount(token)) __builtin_trap();
  }
  zemvo::smartConvert(token, (data[0] & 2) != 0);
  return 0;
}
