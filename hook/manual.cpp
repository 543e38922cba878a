#include "hook/manual.h"

#include "convert/convert.h"
#include "decide/classifiers.h"
#include "text/text.h"

namespace zemvo {

bool ShiftTapDetector::onShiftEvent(bool keyDown, bool keyUp, bool otherModifierDown, MonoTime now) {
  if (keyDown) {
    if (!otherModifierDown) shiftAlone_ = true;
    return false;
  }
  if (!keyUp || !shiftAlone_) return false;
  shiftAlone_ = false;
  if (!lastShiftUpAt_ || now - *lastShiftUpAt_ > doubleShiftWindow) {
    lastShiftUpAt_ = now;
    return false;
  }
  lastShiftUpAt_.reset();
  return true;
}

bool manualToCyrillic(std::u32string_view source) noexcept {
  std::size_t latin = 0;
  std::size_t cyrillic = 0;
  for (const char32_t c : source) {
    if (text::isCyrillic(c)) ++cyrillic;
    if (text::isASCIILetter(c)) ++latin;
  }
  return latin >= cyrillic;
}

std::string undoneWordToLearn(std::string_view original) {
  std::u32string core(letterCore(text::decodeUtf8(original)));
  while (!core.empty() && isTrailingPunct(core.back())) core.pop_back();
  return text::encodeUtf8(core);
}

}  // namespace zemvo
