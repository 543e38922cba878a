/*
 * Pairs Shift taps by time, picks a conversion direction from letter counts and trims an undone
 * word for learning; only the tap detector keeps state between calls.
 */
#include "hook/manual.h"

#include "convert/convert.h"
#include "decide/classifiers.h"
#include "text/text.h"
#include "text/wiped.h"

namespace zemvo {

bool ShiftTapDetector::onShiftEvent(bool keyDown, bool keyUp, bool otherModifierDown, MonoTime now) {
  if (keyDown) {
    if (!otherModifierDown) shiftAlone_ = true;
    return false;
  }
  if (!keyUp || !shiftAlone_) return false;
  // Each release uses up its press, so a second key-up without a new key-down cannot complete a
  // pair.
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
  // Text without letters of either kind compares 0 with 0 and goes to Cyrillic.
  return latin >= cyrillic;
}

text::WipedString undoneWordToLearn(std::string_view original) {
  const text::WipedU32String decoded = text::decodeUtf8Wiped(original);
  std::u32string_view core = letterCore(decoded);
  while (!core.empty() && isTrailingPunct(core.back())) core.remove_suffix(1);
  // Marks inside the word stay: "k.,k." gives "k.,k".
  return text::encodeUtf8Wiped(core);
}

}  // namespace zemvo
