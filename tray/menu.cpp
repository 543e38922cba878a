/*
 * Holds the logic of the tray menu apart from the system calls. menuItems turns the current state
 * into rows that carry ids, menuCommandFor turns a chosen id into a command that describes what to
 * do, and applyToConfig carries out the two kinds of command that change the settings. Small
 * helpers decide which program can be excluded, recognise windows of the shell, and build the data
 * and byte count for the autostart registry value.
 */
#include "tray/menu.h"

#include <algorithm>
#include <string>
#include <utility>

#include "text/text.h"

namespace zemvo {

namespace {

MenuItem separator() {
  return {"", menuIdNone, menuFlagSeparator};
}

MenuItem checkItem(std::string text, std::uint32_t id, bool on) {
  return {std::move(text), id, on ? menuFlagChecked : menuFlagString};
}

// Ignores case by lower-casing both sides, beyond ASCII too, so "Notepad.EXE" equals
// "notepad.exe". Nothing is trimmed and no path is removed: both must be bare file names.
bool sameProgram(std::string_view a, std::string_view b) {
  return text::toLower(a) == text::toLower(b);
}

// The list is optional; without one, no program counts as excluded.
bool isExcluded(const AppConfig& config, std::string_view program) {
  return config.ExcludedProcesses &&
         std::any_of(config.ExcludedProcesses->begin(), config.ExcludedProcesses->end(),
                     [&](const std::string& entry) { return sameProgram(entry, program); });
}

}  // namespace

// An empty result means there is nothing to offer: the name is blank or is the program's own.
// Trimming is only for the test, and the name itself is returned unchanged.
std::string programToOffer(std::string_view focusProgram, std::string_view ownName) {
  if (text::trimWhiteSpace(focusProgram).empty() || sameProgram(focusProgram, ownName)) return {};
  return std::string(focusProgram);
}

// Accepts both kinds of slash. A path without one is returned whole, and a path that ends in one
// gives an empty name.
std::string fileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The taskbar classes count whoever owns the window. Other classes count only if the window
// belongs to the shell, except the two of Explorer's folder windows, in which the user works as in
// any program.
bool isShellWindow(std::u16string_view windowClass, bool ofShell) {
  using namespace std::string_view_literals;
  for (const std::u16string_view taskbar :
       {u"Shell_TrayWnd"sv, u"Shell_SecondaryTrayWnd"sv, u"NotifyIconOverflowWindow"sv,
        u"TopLevelWindowForOverflowXamlIsland"sv}) {
    if (windowClass == taskbar) return true;
  }
  return ofShell && windowClass != u"CabinetWClass"sv && windowClass != u"ExploreWClass"sv;
}

std::vector<MenuItem> menuItems(const MenuState& state, std::string_view version) {
  const AppConfig& c = state.config;
  std::vector<MenuItem> items;
  items.reserve(13);
  // An enabled item with a check mark, not a greyed one: choosing it yields id 0.
  items.push_back({"Zemvo v" + std::string(version) + " · исправлений: " + std::to_string(c.TotalConversions),
                   menuIdNone, menuFlagChecked});
  items.push_back(separator());
  items.push_back(checkItem("Автопереключение", menuIdAutoSwitch, c.AutoSwitch));
  // Without a program in focus the row is left out; menuCommandFor likewise ignores its id when no
  // program is offered.
  if (!state.focusProgram.empty()) {
    items.push_back(checkItem("Не исправлять в " + state.focusProgram, menuIdExcludeProgram,
                              isExcluded(c, state.focusProgram)));
  }
  items.push_back(checkItem("Двойной Shift (⇧⇧)", menuIdDoubleShift, c.DoubleShift));
  items.push_back(checkItem("Запускать при старте Windows", menuIdAutostart, state.autostartEnabled));
  items.push_back(checkItem("Автообновление в простое", menuIdAutoInstallUpdates, c.AutoInstallUpdates));
  items.push_back(separator());
  // One of the two rows is shown, depending on whether an update is waiting.
  if (state.pendingUpdate) {
    items.push_back(
        {"Установить обновление v" + state.pendingUpdate->Version, menuIdInstallUpdate, menuFlagString});
  } else {
    items.push_back({"Проверить обновления", menuIdCheckUpdate, menuFlagString});
  }
  items.push_back({"Страница загрузки…", menuIdDownloadPage, menuFlagString});
  items.push_back(separator());
  items.push_back({state.paused ? "Включить обратно" : "Пауза", menuIdPause, menuFlagString});
  items.push_back({"Настройки…", menuIdSettings, menuFlagString});
  items.push_back({"Выход", menuIdExit, menuFlagString});
  return items;
}

// Adds the scheme and the path itself, so the host must come without either.
std::string downloadPageURL(std::string_view host) {
  return "https://" + std::string(host) + "/zemvo/";
}

// Only describes the action; nothing is changed here. An unknown id, like the id of the header and
// separators, returns the command in its default state.
MenuCommand menuCommandFor(std::uint32_t id, bool pausedNow, const std::function<bool()>& isAutostartEnabled,
                           std::string_view offeredProgram) {
  MenuCommand command;
  switch (id) {
    case menuIdAutoSwitch:
      command.action = MenuAction::toggleSetting;
      // A pointer to the member, not a value: applyToConfig later flips the field in whichever
      // config it is given.
      command.setting = &AppConfig::AutoSwitch;
      break;
    case menuIdDoubleShift:
      command.action = MenuAction::toggleSetting;
      command.setting = &AppConfig::DoubleShift;
      break;
    case menuIdAutostart:
      command.action = MenuAction::setAutostart;
      // The callback is asked only for this id, at the moment of the choice, so the command is the
      // opposite of the present state and not of what the menu showed when it opened. It must not
      // be empty.
      command.autostartOn = !isAutostartEnabled();
      break;
    case menuIdAutoInstallUpdates:
      command.action = MenuAction::toggleSetting;
      command.setting = &AppConfig::AutoInstallUpdates;
      break;
    case menuIdCheckUpdate:
      command.action = MenuAction::checkUpdate;
      break;
    case menuIdInstallUpdate:
      command.action = MenuAction::installUpdate;
      break;
    case menuIdDownloadPage:
      command.action = MenuAction::openPage;
      command.url = downloadPageURL();
      break;
    case menuIdPause:
      command.action = MenuAction::setPaused;
      command.pausedOn = !pausedNow;
      break;
    case menuIdSettings:
      command.action = MenuAction::openSettings;
      break;
    case menuIdExit:
      command.action = MenuAction::exit;
      break;
    case menuIdExcludeProgram:
      if (!offeredProgram.empty()) {
        command.action = MenuAction::toggleExcluded;
        command.program = std::string(offeredProgram);
      }
      break;
    default:
      break;
  }
  return command;
}

// Commands of other kinds leave the config as it is.
void applyToConfig(const MenuCommand& command, AppConfig& config) {
  if (command.action == MenuAction::toggleSetting && command.setting != nullptr) {
    config.*command.setting = !(config.*command.setting);
  }
  if (command.action == MenuAction::toggleExcluded && !command.program.empty()) {
    // A new list, not an edit in place: records copied earlier keep theirs.
    std::vector<std::string> list = config.ExcludedProcesses.value_or(std::vector<std::string>{});
    // Drops every entry that matches regardless of case, so duplicates go in one step: from
    // "A.exe", "b.exe", "a.EXE", choosing "a.exe" leaves "b.exe".
    const auto removed = std::remove_if(list.begin(), list.end(), [&](const std::string& entry) {
      return sameProgram(entry, command.program);
    });
    // Nothing matched, so the program was not excluded and is added, in lower case. This also
    // covers an empty or absent list.
    if (removed == list.end()) {
      list.push_back(text::toLower(command.program));
    } else {
      list.erase(removed, list.end());
    }
    // Removing the last entry leaves an empty list, not an absent one; isExcluded answers the same
    // for both.
    config.ExcludedProcesses = std::move(list);
  }
}

// The quotes keep a path with spaces together as one program name when the value is run as a
// command line.
std::u16string autostartData(std::u16string_view exePath) {
  std::u16string data;
  data.reserve(exePath.size() + 2);
  data += u'"';
  data += exePath;
  data += u'"';
  return data;
}

// Counts the terminating zero, which the view does not include, so a zero unit must really follow
// the data. A quoted path of 20 units gives 21 * 2 = 42 bytes.
std::uint32_t registryStringBytes(std::u16string_view data) noexcept {
  return static_cast<std::uint32_t>((data.size() + 1) * sizeof(char16_t));
}

}  // namespace zemvo
