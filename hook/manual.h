#pragma once

// The manual triggers and the undo rules that need no typing state: the Shift-tap detector, the
// Ctrl+Shift+L test, the direction of a manual conversion and the word an undo teaches.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/wiped.h"

namespace zemvo {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// Release to release, inclusive.
inline constexpr std::chrono::milliseconds doubleShiftWindow{380};
// From the conversion to the Esc, inclusive.
inline constexpr std::chrono::nanoseconds escUndoWindow{3'500'000'000};

// Two clean Shift taps in a row. Used on the hook thread only, so it has no lock.
class ShiftTapDetector {
 public:
  // A Shift key event (either Shift key). `otherModifierDown`: Ctrl, Alt or a Windows key is down.
  // True when the release completes a double tap: start the manual conversion.
  bool onShiftEvent(bool keyDown, bool keyUp, bool otherModifierDown, MonoTime now);
  // Any other key went down: a Shift held meanwhile is not a tap.
  void onOtherKeyDown() noexcept { shiftAlone_ = false; }
  // Forgets a first tap too: what came between the taps was not seen or not the user's.
  void reset() noexcept {
    shiftAlone_ = false;
    lastShiftUpAt_.reset();
  }

 private:
  bool shiftAlone_ = false;
  std::optional<MonoTime> lastShiftUpAt_;
};

// Into Russian unless the text has more Cyrillic (U+0400–U+04FF) than ASCII letters.
[[nodiscard]] bool manualToCyrillic(std::u32string_view source) noexcept;

// What an undo adds to the user exceptions: the word's letter core without the trailing punctuation
// (! , . : ; ? …) at its end; addUserException trims and lower-cases it.
[[nodiscard]] text::WipedString undoneWordToLearn(std::string_view original);

}  // namespace zemvo
