/*
 * Turns chords into text and back, converts them to and from the 16-bit value of a Windows hotkey
 * control, and decides which chords are refused. What is known about keys sits in one place: code
 * ranges for letters, digits, function keys and keypad digits, and one table for the rest. Reading
 * matches against the names that printing produces, plus a few aliases, so the two directions stay
 * in step. Refusal weighs the key's kind against the modifiers held, and its checks run in a fixed
 * order because later ones rely on what earlier ones ruled out.
 */
#include "settings/hotkey.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace zemvo {
namespace {

// What a key does when pressed without Ctrl or Alt.
enum class KeyKind {
  character,  // types a character: letters, digits, punctuation, space, the numeric keypad
  editing,    // changes the text or moves the caret: Enter, Tab, Backspace, Esc, the navigation block
  silent,     // types nothing on its own: the function keys, Pause, Break, Scroll Lock, Print Screen
};

// One row serves printing, reading, the refusal rules and the control's value. Lookups by code
// stop at the first match, so a code needs a single row.
struct NamedKey {
  std::uint32_t vk;
  const char* name;
  KeyKind kind;
  bool extended;  // the hotkey control's HOTKEYF_EXT
};

// The keys that have no run of codes of their own below (letters, digits, F-keys, keypad digits).
constexpr std::array namedKeys{
    NamedKey{0x03, "Break", KeyKind::silent, false},  // Pause pressed with Ctrl
    NamedKey{0x08, "Backspace", KeyKind::editing, false},
    NamedKey{0x09, "Tab", KeyKind::editing, false},
    NamedKey{0x0D, "Enter", KeyKind::editing, false},
    NamedKey{0x13, "Pause", KeyKind::silent, false},
    NamedKey{0x1B, "Esc", KeyKind::editing, false},
    NamedKey{0x20, "Space", KeyKind::character, false},
    NamedKey{0x21, "PageUp", KeyKind::editing, true},
    NamedKey{0x22, "PageDown", KeyKind::editing, true},
    NamedKey{0x23, "End", KeyKind::editing, true},
    NamedKey{0x24, "Home", KeyKind::editing, true},
    NamedKey{0x25, "Left", KeyKind::editing, true},
    NamedKey{0x26, "Up", KeyKind::editing, true},
    NamedKey{0x27, "Right", KeyKind::editing, true},
    NamedKey{0x28, "Down", KeyKind::editing, true},
    NamedKey{0x2C, "PrintScreen", KeyKind::silent, true},
    NamedKey{0x2D, "Insert", KeyKind::editing, true},
    NamedKey{0x2E, "Delete", KeyKind::editing, true},
    NamedKey{0x6A, "Num*", KeyKind::character, false},
    NamedKey{0x6B, "Num+", KeyKind::character, false},
    NamedKey{0x6D, "Num-", KeyKind::character, false},
    NamedKey{0x6E, "Num.", KeyKind::character, false},
    NamedKey{0x6F, "Num/", KeyKind::character, true},
    NamedKey{0x91, "ScrollLock", KeyKind::silent, false},
    // The punctuation keys by what they type on the US layout.
    NamedKey{0xBA, ";", KeyKind::character, false},
    NamedKey{0xBB, "=", KeyKind::character, false},
    NamedKey{0xBC, ",", KeyKind::character, false},
    NamedKey{0xBD, "-", KeyKind::character, false},
    NamedKey{0xBE, ".", KeyKind::character, false},
    NamedKey{0xBF, "/", KeyKind::character, false},
    NamedKey{0xC0, "`", KeyKind::character, false},
    NamedKey{0xDB, "[", KeyKind::character, false},
    NamedKey{0xDC, "\\", KeyKind::character, false},
    NamedKey{0xDD, "]", KeyKind::character, false},
    NamedKey{0xDE, "'", KeyKind::character, false},
};

// Other spellings people write; read, never printed.
struct Alias {
  const char* name;
  std::uint32_t vk;
};
// keyByName tries these last. Their letter case does not matter, since sameName folds both sides.
constexpr std::array keyAliases{Alias{"escape", 0x1B}, Alias{"return", 0x0D}, Alias{"del", 0x2E},
                                Alias{"ins", 0x2D},    Alias{"pgup", 0x21},   Alias{"pgdn", 0x22},
                                Alias{"prtsc", 0x2C}};

// The loops and range checks below rely on each run of codes being unbroken: 0x70 to 0x87 is 24
// codes, F1 to F24.
constexpr std::uint32_t vkF1 = 0x70;
constexpr std::uint32_t vkF24 = 0x87;
constexpr std::uint32_t vkNumpad0 = 0x60;
constexpr std::uint32_t vkNumpad9 = 0x69;

// Covers the same codes as hotkeyKeyName, so an empty result means the key has no name either. A
// new range has to go into both.
std::optional<KeyKind> kindOf(std::uint32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || (vk >= vkNumpad0 && vk <= vkNumpad9)) {
    return KeyKind::character;
  }
  if (vk >= vkF1 && vk <= vkF24) return KeyKind::silent;
  for (const NamedKey& key : namedKeys) {
    if (key.vk == vk) return key.kind;
  }
  return std::nullopt;
}

// Changes A to Z only and ignores the locale. The bytes of a letter such as Ж pass through as they
// are and match no key name.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The lengths are compared first because this form of std::equal reads as many characters from b
// as a has, which would run past the end of a shorter b.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The result is a view into `s`, valid only as long as the caller's text.
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  // With nothing but blanks, substr would throw std::out_of_range for this position.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Never yields 0, which parseChord relies on to tell that no key has been read yet.
std::optional<std::uint32_t> keyByName(std::string_view name) {
  if (name.size() == 1) {
    // Letter and digit codes equal their ASCII capitals and digits, so "l" gives 0x4C. Other
    // single characters, such as ";", fall through to the table.
    const char c = lowerAscii(name[0]);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
  }
  // Comparing with the printed names, instead of reading a number, leaves "F0", "F05" and "F25"
  // without a match.
  for (std::uint32_t vk = vkF1; vk <= vkF24; ++vk) {
    if (sameName(name, hotkeyKeyName(vk))) return vk;
  }
  for (std::uint32_t vk = vkNumpad0; vk <= vkNumpad9; ++vk) {
    if (sameName(name, hotkeyKeyName(vk))) return vk;
  }
  for (const NamedKey& key : namedKeys) {
    if (sameName(name, key.name)) return key.vk;
  }
  for (const Alias& alias : keyAliases) {
    if (sameName(name, alias.name)) return alias.vk;
  }
  return std::nullopt;
}

// Chords Windows handles itself before any program sees them, or that every user relies on.
bool isSystemChord(const HotkeyChord& c) {
  constexpr std::uint32_t tab = 0x09, esc = 0x1B, del = 0x2E;
  // Compares the complete chord, so one more modifier makes a different chord. That is why Alt+Tab
  // and Alt+Shift+Tab are listed separately.
  const auto is = [&](bool control, bool alt, bool shift, std::uint32_t vk) {
    return c == HotkeyChord{.control = control, .alt = alt, .shift = shift, .vk = vk};
  };
  return is(false, true, false, tab) || is(false, true, true, tab) || is(true, true, false, tab) ||
         is(false, true, false, esc) || is(true, false, false, esc) || is(true, false, true, esc) ||
         is(true, true, false, del) || is(false, true, false, 0x73 /* F4 */);
}

}  // namespace

std::string hotkeyKeyName(std::uint32_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  char numbered[8];
  if (vk >= vkF1 && vk <= vkF24) {
    // 0x7B gives 0x7B - 0x70 + 1 = 12, hence "F12".
    std::snprintf(numbered, sizeof numbered, "F%u", static_cast<unsigned>(vk - vkF1 + 1));
    return numbered;
  }
  if (vk >= vkNumpad0 && vk <= vkNumpad9) {
    std::snprintf(numbered, sizeof numbered, "Num%u", static_cast<unsigned>(vk - vkNumpad0));
    return numbered;
  }
  for (const NamedKey& key : namedKeys) {
    if (key.vk == vk) return key.name;
  }
  return {};
}

std::string formatChord(const HotkeyChord& chord) {
  std::string text;
  // The '+' goes only between parts. Ctrl with 0x6B gives "Ctrl+Num+", where the final '+' belongs
  // to the key's name.
  const auto add = [&text](std::string_view part) {
    if (!text.empty()) text += '+';
    text += part;
  };
  if (chord.control) add("Ctrl");
  if (chord.alt) add("Alt");
  if (chord.shift) add("Shift");
  if (chord.win) add("Win");
  if (chord.vk != 0) {
    std::string name = hotkeyKeyName(chord.vk);
    if (name.empty()) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "VK_%02X", static_cast<unsigned>(chord.vk & 0xFF));
      name = buffer;
    }
    add(name);
  }
  return text;
}

// Splits the text first, then reads the parts in order into one chord. Whether the chord may be
// used is not decided here: "Win+L" parses, and chordRefusal turns it down.
std::optional<HotkeyChord> parseChord(std::string_view text) {
  const std::string_view body = trimmed(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // A '+' separates names, except as the last character: that one ends the key's name ("Ctrl+Num+").
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    // "Ctrl+Num+" splits at index 4 only; the '+' at index 8 is not examined, which leaves "Ctrl"
    // and "Num+".
    if (body[i] != '+') continue;
    parts.push_back(trimmed(body.substr(start, i - start)));
    start = i + 1;
  }
  // Added even when empty, so that blank text yields one empty part and is refused below instead
  // of becoming a chord with nothing in it.
  parts.push_back(trimmed(body.substr(start)));
  HotkeyChord chord;
  for (const std::string_view part : parts) {
    if (part.empty()) return std::nullopt;
    bool* modifier = nullptr;
    if (sameName(part, "ctrl") || sameName(part, "control")) {
      modifier = &chord.control;
    } else if (sameName(part, "alt")) {
      modifier = &chord.alt;
    } else if (sameName(part, "shift")) {
      modifier = &chord.shift;
    } else if (sameName(part, "win") || sameName(part, "windows")) {
      modifier = &chord.win;
    }
    if (modifier != nullptr) {
      if (*modifier || chord.vk != 0) return std::nullopt;  // repeated, or after the key
      *modifier = true;
      continue;
    }
    const std::optional<std::uint32_t> key = keyByName(part);
    // A code other than 0 means a key was read already, so "Ctrl+L+K" fails at "K".
    if (!key || chord.vk != 0) return std::nullopt;
    chord.vk = *key;
  }
  return chord;
}

std::optional<std::string> chordRefusal(const HotkeyChord& chord) {
  const bool anyModifier = chord.control || chord.alt || chord.shift || chord.win;
  if (chord.vk == 0) {
    // True for Shift with exactly one of Ctrl and Alt. Ctrl+Alt+Shift has both and gets the
    // general reason.
    if (!chord.win && chord.shift && chord.control != chord.alt) {
      return formatChord(chord) + " переключает раскладку клавиатуры";
    }
    return std::string("Нужна клавиша кроме Ctrl, Alt, Shift и Win");
  }
  const std::optional<KeyKind> kind = kindOf(chord.vk);
  if (!kind) return std::string("Эту клавишу нельзя назначить");
  // Past this check Win is not held, so the rest looks at Ctrl, Alt and Shift alone.
  if (chord.win) return std::string("Сочетания с Win заняты Windows");
  if (!anyModifier) return std::string("Без Ctrl, Alt или Shift клавиша перестанет работать в программах");
  // Only Shift can be held here, as a bare key and Win were refused above. A silent key such as
  // Pause passes both tests.
  if (!chord.control && !chord.alt) {
    if (*kind == KeyKind::character) return std::string("Без Ctrl или Alt эта клавиша печатает");
    if (*kind == KeyKind::editing) return std::string("Без Ctrl или Alt эта клавиша правит текст");
  }
  // Shift is not consulted, so Ctrl+Alt+Shift+E is refused like Ctrl+Alt+E. Ctrl+Alt+Left goes on,
  // being an editing key.
  if (chord.control && chord.alt && *kind == KeyKind::character) {
    return std::string("Ctrl+Alt — это AltGr: с этой клавишей он печатает символы на многих раскладках");
  }
  if (isSystemChord(chord)) return std::string("Это сочетание занято Windows");
  return std::nullopt;
}

// `taken` has to leave out the present chord of the command being set, or keeping it would be
// refused; hotkeyRefusal builds the list that way.
std::optional<std::string> chordRefusal(const HotkeyChord& chord, std::span<const HotkeyChord> taken) {
  if (auto refusal = chordRefusal(chord)) return refusal;
  if (std::find(taken.begin(), taken.end(), chord) != taken.end()) {
    return std::string("Это сочетание уже занято другой командой Zemvo");
  }
  return std::nullopt;
}

// For 0x034C the high byte 0x03 means Ctrl and Shift, and the low byte 0x4C is L.
HotkeyChord chordFromHotkeyControl(std::uint16_t value) {
  const unsigned flags = value >> 8;
  return HotkeyChord{.control = (flags & 0x02) != 0,
                     .alt = (flags & 0x04) != 0,
                     .shift = (flags & 0x01) != 0,
                     .vk = static_cast<std::uint32_t>(value & 0xFF)};
}

// Ctrl+Alt+Left gives 0x06 | 0x08 = 0x0E, so the value is 0x0E25. Win has no bit here, so a chord
// holding it reads back without it.
std::uint16_t hotkeyControlValue(const HotkeyChord& chord) {
  unsigned flags = (chord.shift ? 0x01 : 0) | (chord.control ? 0x02 : 0) | (chord.alt ? 0x04 : 0);
  // Modifiers alone have code 0, which is in no row, so they get no extended flag.
  for (const NamedKey& key : namedKeys) {
    if (key.vk == chord.vk && key.extended) flags |= 0x08;
  }
  return static_cast<std::uint16_t>((flags << 8) | (chord.vk & 0xFF));
}

}  // namespace zemvo
