#pragma once
// Hotkey chords: modifiers and one key, as the settings file stores them ("Ctrl+Shift+L") and as the
// settings window captures them, and the rules that refuse a chord Zemvo must not take.
//
// Portable: the key is a Windows virtual-key code (the values of <windows.h>, which this file does not
// include). Everything here is a pure function of its arguments; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zemvo {

// Modifiers plus one key. `vk` is a Windows virtual-key code and never a modifier key itself; 0 means
// modifiers alone (what a hotkey control holds while only Ctrl+Shift is down), which is never accepted.
// Left and right modifier keys are not told apart.
struct HotkeyChord {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool win = false;
  std::uint32_t vk = 0;

  bool operator==(const HotkeyChord&) const = default;
};

// The defaults: Ctrl+Shift+L converts the last word; Shift+Pause, or Ctrl+Alt+Shift+F12 on keyboards
// without a Pause key, converts the selection.
inline constexpr HotkeyChord defaultWordChord{.control = true, .shift = true, .vk = 0x4C};
inline constexpr HotkeyChord defaultSelectionChord{.shift = true, .vk = 0x13};
inline constexpr HotkeyChord defaultSelectionAltChord{
    .control = true, .alt = true, .shift = true, .vk = 0x7B};

// The readable name of a key as chords print it ("L", "7", "F12", "Pause", "PageUp", "Num5", ";"); empty
// for a code without a name (such a key cannot be stored in the settings).
[[nodiscard]] std::string hotkeyKeyName(std::uint32_t vk);

// "Ctrl+Alt+Shift+Win+<key>", modifiers always in this order and only those held, e.g. "Ctrl+Shift+L",
// "Shift+Pause", "Ctrl+Alt+Shift+F12". Modifiers alone print without a key ("Ctrl+Shift"); a key without
// a name prints as "VK_<two hex digits>" and is not read back.
[[nodiscard]] std::string formatChord(const HotkeyChord& chord);

// Reads what formatChord writes, and a little more as people type it: names ignore letter case and the
// spaces around each '+', the modifiers come in any order, "Control" is Ctrl, "Windows" is Win. The key
// name comes last; a string of modifiers alone ("Ctrl+Shift") gives vk 0. Nothing for an unknown name, a
// repeated modifier, two keys, or an empty string. parseChord(formatChord(c)) == c for every chord whose
// key has a name.
[[nodiscard]] std::optional<HotkeyChord> parseChord(std::string_view text);

// Why Zemvo refuses to take this chord, as one Russian line for the settings window; nothing when the
// chord is acceptable on its own. The rules, first match wins:
//   - a key is needed: modifiers alone, or a key without a name (Alt+Shift and Ctrl+Shift alone get
//     their own reason: they switch the keyboard layout);
//   - Win chords belong to the system;
//   - a character key (letters, digits, punctuation, space, the numeric keypad) or an editing key
//     (Enter, Tab, Backspace, Esc, the arrows and the navigation block) without Ctrl or Alt would type or
//     edit text. Keys that never type (F1–F24, Pause, Scroll Lock, Print Screen) are fine with Shift alone;
//   - any key without a modifier at all would stop working everywhere else;
//   - Ctrl+Alt with a character key is AltGr, which types characters on many layouts.
[[nodiscard]] std::optional<std::string> chordRefusal(const HotkeyChord& chord);

// chordRefusal, then: the chord equals one of `taken` (the chords of Zemvo's other commands).
[[nodiscard]] std::optional<std::string> chordRefusal(const HotkeyChord& chord,
                                                      std::span<const HotkeyChord> taken);

// The value of a Windows hotkey control (HKM_GETHOTKEY / HKM_SETHOTKEY): the virtual-key code in the low
// byte, HOTKEYF_SHIFT 0x01, HOTKEYF_CONTROL 0x02, HOTKEYF_ALT 0x04 and HOTKEYF_EXT 0x08 in the high byte.
// The control cannot hold Win; the extended-key flag is ignored when read and set for the keys that
// have it (the navigation block, the arrows, Num/ ...) when written.
[[nodiscard]] HotkeyChord chordFromHotkeyControl(std::uint16_t value);
[[nodiscard]] std::uint16_t hotkeyControlValue(const HotkeyChord& chord);

}  // namespace zemvo
