#pragma once
// The pages of the settings window, independent of Windows: what each control shows for a settings
// record, what a change made in a control does to the record, and the one-line refusal a bad entry
// gets. The dialog code only moves values between the controls and these functions; every edit here
// runs inside the settings store's update, so it sees the newest record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace zemvo {

// «Основные»: a check box and the switch it shows. `setting` is null for the autostart check box,
// which shows the registry's Run value rather than a field of the record.
struct SwitchControl {
  int controlId = 0;
  bool AppConfig::*setting = nullptr;
};

// Every check box of the page, top to bottom.
[[nodiscard]] std::span<const SwitchControl> switchControls();
// The check box with this id; nothing for another control.
[[nodiscard]] std::optional<SwitchControl> switchControl(int controlId);
// Whether the check box shows a tick.
[[nodiscard]] bool switchShown(const SwitchControl& control, const AppConfig& config, bool autostartOn);
// The edit a click on a settings check box makes: the field takes the box's new state.
void setSwitch(AppConfig& config, const SwitchControl& control, bool on);
// The line under the switches.
[[nodiscard]] std::string correctionCountText(std::int64_t count);

// The line shown under the controls of a page after a change; empty when the change was made.
using Refusal = std::string;
// For a button that works on the entry selected in a list when none is.
inline constexpr std::string_view chooseEntryRefusal = "Выберите строку в списке.";

// «Исключения»: the words Zemvo never converts (`UserExceptions`), as stored: trimmed, lower-case.
// The entries that contain `filter` ignoring letter case and white space at its ends, in list order.
[[nodiscard]] std::vector<std::string> filteredExceptions(const AppConfig& config, std::string_view filter);
// Puts the typed word at the front of the list; refused when it is empty, holds a space, or is there.
[[nodiscard]] Refusal addException(AppConfig& config, std::string_view typed);
// Puts the typed word in the place of `entry`; refused like add (the entry itself aside), or when
// `entry` has gone meanwhile.
[[nodiscard]] Refusal replaceException(AppConfig& config, std::string_view entry, std::string_view typed);
void removeException(AppConfig& config, std::string_view entry);

// «Программы»: the programs Zemvo leaves alone (`ExcludedProcesses`), by their executable's file name.
// The list as shown; a null list shows empty.
[[nodiscard]] std::vector<std::string> excludedPrograms(const AppConfig& config);
// The file name Zemvo compares, from what was typed or chosen: a full path gives its last part, a name
// without an extension gets ".exe"; nothing when no file name can be read from it.
[[nodiscard]] std::optional<std::string> programFileName(std::string_view typedOrPath);
// Adds the program, lower-case, at the end of the list; refused when no file name can be read from the
// entry or the program is already excluded.
[[nodiscard]] Refusal addExcludedProgram(AppConfig& config, std::string_view typedOrPath);
void removeExcludedProgram(AppConfig& config, std::string_view entry);
void restoreDefaultPrograms(AppConfig& config);
// The choices of "programs now showing windows": the file names of the running programs' windows, once
// each ignoring case, sorted, without the ones already excluded and without Zemvo itself (`ownName`).
[[nodiscard]] std::vector<std::string> runningProgramChoices(const std::vector<std::string>& running,
                                                             const AppConfig& config,
                                                             std::string_view ownName);

// «Клавиши»: a hotkey control per chord, the line under it for a refusal and the line that says in
// words which chord is in force.
struct HotkeyControl {
  int controlId = 0;
  int refusalId = 0;
  int currentId = 0;
  HotkeyCommand command = HotkeyCommand::convertWord;
};
[[nodiscard]] std::span<const HotkeyControl> hotkeyControls();
[[nodiscard]] std::optional<HotkeyControl> hotkeyControl(int controlId);
// What the line under a control says of the chord in force: "Сейчас: Ctrl+Shift+L".
[[nodiscard]] std::string hotkeyInForceText(const AppConfig& config, HotkeyCommand command);
// A hotkey control's new value (HKM_GETHOTKEY) becomes the command's chord unless it is refused. An empty
// control (nothing pressed yet, or cleared) changes nothing and refuses nothing.
[[nodiscard]] Refusal setHotkey(AppConfig& config, HotkeyCommand command, std::uint16_t controlValue);
// Every chord back to its default.
void restoreDefaultHotkeys(AppConfig& config);

}  // namespace zemvo
