/*
 * Turns what is typed or picked in the settings window into changes of an AppConfig, and the
 * record back into text and choices to show. Two constant tables tie control ids to settings and
 * hotkey commands, so lookups, display and changes go through the same rows. The functions that
 * can reject input check it first and return a Refusal, which is empty when nothing was refused;
 * on a refusal the record stays as it was. The module holds no mutable state: callers pass the
 * record in each time.
 */
#include "settings_ui/pages.h"

#include <algorithm>
#include <array>

#include "settings_ui/control_ids.h"
#include "text/text.h"

namespace zemvo {

namespace {

// Each row pairs a check box with a bool member of AppConfig. Autostart has no such member, so its
// pointer is null and code that uses a row must test for that before dereferencing.
constexpr std::array<SwitchControl, 9> switches{{
    {ZEMVO_IDC_AUTO_SWITCH, &AppConfig::AutoSwitch},
    {ZEMVO_IDC_DOUBLE_SHIFT, &AppConfig::DoubleShift},
    {ZEMVO_IDC_WORD_HOTKEY, &AppConfig::SecondaryHotkey},
    {ZEMVO_IDC_ESC_UNDO, &AppConfig::EscUndo},
    {ZEMVO_IDC_SELECTION_HOTKEY, &AppConfig::SelectionHotkey},
    {ZEMVO_IDC_AUTO_CHECK_UPDATES, &AppConfig::AutoCheckUpdates},
    {ZEMVO_IDC_AUTO_INSTALL_UPDATES, &AppConfig::AutoInstallUpdates},
    {ZEMVO_IDC_CORRECT_INJECTED, &AppConfig::CorrectInjectedKeys},
    {ZEMVO_IDC_AUTOSTART, nullptr},
}};

constexpr std::array<HotkeyControl, 3> hotkeys{{
    {ZEMVO_IDC_KEY_WORD, ZEMVO_IDC_KEY_WORD_REFUSAL, ZEMVO_IDC_KEY_WORD_NOW, HotkeyCommand::convertWord},
    {ZEMVO_IDC_KEY_SELECTION, ZEMVO_IDC_KEY_SELECTION_REFUSAL, ZEMVO_IDC_KEY_SELECTION_NOW,
     HotkeyCommand::convertSelection},
    {ZEMVO_IDC_KEY_SELECTION2, ZEMVO_IDC_KEY_SELECTION2_REFUSAL, ZEMVO_IDC_KEY_SELECTION2_NOW,
     HotkeyCommand::convertSelectionAlt},
}};

// An unset list reads as empty. The shared static vector keeps the returned reference valid in
// that case; otherwise it points into the caller's optional and lasts only until that list is
// replaced.
const std::vector<std::string>& listOrEmpty(const OptionalStringList& list) {
  static const std::vector<std::string> none;
  return list ? *list : none;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return text::toLower(a) == text::toLower(b);
}

// Decoded first because white space outside ASCII takes several bytes in UTF-8 and cannot be
// recognised byte by byte.
bool holdsWhiteSpace(std::string_view utf8) {
  const std::u32string codePoints = text::decodeUtf8(utf8);
  return std::any_of(codePoints.begin(), codePoints.end(), [](char32_t c) { return text::isWhiteSpace(c); });
}

// The word as it would be stored, or the reason it cannot be.
Refusal exceptionRefusal(const std::vector<std::string>& list, const std::string& word,
                         std::string_view keep) {
  if (word.empty()) return "Введите слово.";
  if (holdsWhiteSpace(word)) return "Исключение — одно слово, без пробелов.";
  for (const std::string& entry : list) {
    // The entry being replaced does not count as its own duplicate, so "word" can become "Word"
    // while a different entry spelled "WORD" still refuses it.
    if (entry != keep && sameIgnoringCase(entry, word)) return "Это слово уже есть в списке.";
  }
  return {};
}

// Lists are replaced, not changed in place, so that records copied earlier keep theirs.
void removeEntry(OptionalStringList& list, std::string_view entry) {
  if (!list) return;
  std::vector<std::string> changed = *list;
  // Matches the exact spelling, unlike the duplicate checks, and drops every equal entry. Removing
  // the last one leaves a set but empty list, not an unset one.
  std::erase(changed, entry);
  list = std::move(changed);
}

}  // namespace

std::span<const SwitchControl> switchControls() {
  return switches;
}

std::optional<SwitchControl> switchControl(int controlId) {
  for (const SwitchControl& control : switches) {
    if (control.controlId == controlId) return control;
  }
  return std::nullopt;
}

bool switchShown(const SwitchControl& control, const AppConfig& config, bool autostartOn) {
  // For the row without a member the caller supplies the state; the record knows nothing of it.
  return control.setting != nullptr ? config.*control.setting : autostartOn;
}

void setSwitch(AppConfig& config, const SwitchControl& control, bool on) {
  // Does nothing for autostart, whose change the caller has to carry out itself.
  if (control.setting != nullptr) config.*control.setting = on;
}

std::string correctionCountText(std::int64_t count) {
  return "Исправлено слов: " + std::to_string(count);
}

std::vector<std::string> filteredExceptions(const AppConfig& config, std::string_view filter) {
  const std::string needle = text::toLower(text::trimWhiteSpace(filter));
  std::vector<std::string> shown;
  for (const std::string& entry : listOrEmpty(config.UserExceptions)) {
    // An empty needle is found at position 0 of every entry, so a blank filter shows the whole
    // list in stored order.
    if (text::toLower(entry).find(needle) != std::string::npos) shown.push_back(entry);
  }
  return shown;
}

Refusal addException(AppConfig& config, std::string_view typed) {
  const std::string word = normalizedException(typed);
  const std::vector<std::string>& list = listOrEmpty(config.UserExceptions);
  Refusal refusal = exceptionRefusal(list, word, {});
  if (!refusal.empty()) return refusal;
  // Built apart from the stored list, which `list` may still refer to; the new word goes first.
  std::vector<std::string> changed;
  changed.reserve(list.size() + 1);
  changed.push_back(word);
  changed.insert(changed.end(), list.begin(), list.end());
  config.UserExceptions = std::move(changed);
  return {};
}

Refusal replaceException(AppConfig& config, std::string_view entry, std::string_view typed) {
  const std::string word = normalizedException(typed);
  // A working copy: a refusal further down leaves the record alone, and a successful replacement
  // keeps the entry's position.
  std::vector<std::string> list = listOrEmpty(config.UserExceptions);
  const auto place = std::find(list.begin(), list.end(), entry);
  if (place == list.end()) return "Этого слова уже нет в списке.";
  Refusal refusal = exceptionRefusal(list, word, entry);
  if (!refusal.empty()) return refusal;
  *place = word;
  config.UserExceptions = std::move(list);
  return {};
}

void removeException(AppConfig& config, std::string_view entry) {
  removeEntry(config.UserExceptions, entry);
}

std::vector<std::string> excludedPrograms(const AppConfig& config) {
  return listOrEmpty(config.ExcludedProcesses);
}

std::optional<std::string> programFileName(std::string_view typedOrPath) {
  std::string name = text::trimWhiteSpace(typedOrPath);
  // A path pasted from Explorer comes in double quotes.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  // With either kind of slash only the last part stays: "C:\Tools\Notepad" gives "Notepad", while
  // a path ending in a slash gives an empty name, refused below.
  if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
    name.erase(0, slash + 1);
  name = text::trimWhiteSpace(name);
  if (name.empty() || name == "." || name == ".." || name.find_first_of(":*?\"<>|") != std::string::npos) {
    return std::nullopt;
  }
  // Only a name without any dot gets the extension: "Notepad" becomes "notepad.exe", but "my.tool"
  // stays as it is.
  if (name.find('.') == std::string::npos) name += ".exe";
  return text::toLower(name);
}

Refusal addExcludedProgram(AppConfig& config, std::string_view typedOrPath) {
  const std::optional<std::string> name = programFileName(typedOrPath);
  if (!name) return "Введите имя файла программы, например notepad.exe.";
  const std::vector<std::string>& list = listOrEmpty(config.ExcludedProcesses);
  for (const std::string& entry : list) {
    if (sameIgnoringCase(entry, *name)) return "Эта программа уже в списке.";
  }
  // New programs go to the end, whereas new exceptions go to the front.
  std::vector<std::string> changed = list;
  changed.push_back(*name);
  config.ExcludedProcesses = std::move(changed);
  return {};
}

void removeExcludedProgram(AppConfig& config, std::string_view entry) {
  removeEntry(config.ExcludedProcesses, entry);
}

void restoreDefaultPrograms(AppConfig& config) {
  // Replaces the whole list, so programs the user added are dropped too.
  config.ExcludedProcesses = AppConfig{}.ExcludedProcesses;
}

std::vector<std::string> runningProgramChoices(const std::vector<std::string>& running,
                                               const AppConfig& config, std::string_view ownName) {
  const std::string own = text::toLower(ownName);
  std::vector<std::string> choices;
  for (const std::string& name : running) {
    const std::string lower = text::toLower(name);
    // Both sides are lowercased, so the program's own name is left out whatever its case.
    if (lower.empty() || lower == own) continue;
    const std::vector<std::string>& excluded = listOrEmpty(config.ExcludedProcesses);
    if (std::any_of(excluded.begin(), excluded.end(),
                    [&lower](const std::string& entry) { return text::toLower(entry) == lower; })) {
      continue;
    }
    choices.push_back(lower);
  }
  // unique() removes only neighbouring equals, so the sort must come first; several running copies
  // of one program then give one choice.
  std::sort(choices.begin(), choices.end());
  choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
  return choices;
}

std::span<const HotkeyControl> hotkeyControls() {
  return hotkeys;
}

std::optional<HotkeyControl> hotkeyControl(int controlId) {
  for (const HotkeyControl& control : hotkeys) {
    if (control.controlId == controlId) return control;
  }
  return std::nullopt;
}

std::string hotkeyInForceText(const AppConfig& config, HotkeyCommand command) {
  return "Сейчас: " + formatChord(chordOf(config, command));
}

Refusal setHotkey(AppConfig& config, HotkeyCommand command, std::uint16_t controlValue) {
  // Zero, an empty hotkey control, keeps the current chord and is not a refusal.
  if (controlValue == 0) return {};
  const HotkeyChord chord = chordFromHotkeyControl(controlValue);
  if (std::optional<std::string> refusal = hotkeyRefusal(config, command, chord)) return *refusal;
  // Reached only after the chord passed the check against the current record; chordOf gives access
  // to the stored chord itself, so this assignment changes the record.
  chordOf(config, command) = chord;
  return {};
}

void restoreDefaultHotkeys(AppConfig& config) {
  // Only the chords in the table are reset; the switches that turn hotkeys on or off keep their
  // values.
  const AppConfig defaults;
  for (const HotkeyControl& control : hotkeys)
    chordOf(config, control.command) = chordOf(defaults, control.command);
}

}  // namespace zemvo
