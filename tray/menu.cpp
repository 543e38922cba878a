#include "tray/menu.h"

#include <string>
#include <utility>

namespace zemvo {

namespace {

MenuItem separator() {
  return {"", menuIdNone, menuFlagSeparator};
}

MenuItem checkItem(std::string text, std::uint32_t id, bool on) {
  return {std::move(text), id, on ? menuFlagChecked : menuFlagString};
}

}  // namespace

std::vector<MenuItem> menuItems(const MenuState& state, std::string_view version) {
  const AppConfig& c = state.config;
  std::vector<MenuItem> items;
  items.reserve(13);
  // An enabled item with a check mark, not a greyed one: choosing it yields id 0.
  items.push_back({"Zemvo v" + std::string(version) + " · исправлений: " + std::to_string(c.TotalConversions),
                   menuIdNone, menuFlagChecked});
  items.push_back(separator());
  items.push_back(checkItem("Автопереключение", menuIdAutoSwitch, c.AutoSwitch));
  items.push_back(checkItem("Двойной Shift (⇧⇧)", menuIdDoubleShift, c.DoubleShift));
  items.push_back(checkItem("Запускать при старте Windows", menuIdAutostart, state.autostartEnabled));
  items.push_back(checkItem("Автообновление в простое", menuIdAutoInstallUpdates, c.AutoInstallUpdates));
  items.push_back(separator());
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

std::string downloadPageURL(std::string_view host) {
  return "https://" + std::string(host) + "/zemvo/";
}

MenuCommand menuCommandFor(std::uint32_t id, bool pausedNow,
                           const std::function<bool()>& isAutostartEnabled) {
  MenuCommand command;
  switch (id) {
    case menuIdAutoSwitch:
      command.action = MenuAction::toggleSetting;
      command.setting = &AppConfig::AutoSwitch;
      break;
    case menuIdDoubleShift:
      command.action = MenuAction::toggleSetting;
      command.setting = &AppConfig::DoubleShift;
      break;
    case menuIdAutostart:
      command.action = MenuAction::setAutostart;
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
    default:
      break;
  }
  return command;
}

void applyToConfig(const MenuCommand& command, AppConfig& config) {
  if (command.action == MenuAction::toggleSetting && command.setting != nullptr) {
    config.*command.setting = !(config.*command.setting);
  }
}

std::u16string autostartData(std::u16string_view exePath) {
  std::u16string data;
  data.reserve(exePath.size() + 2);
  data += u'"';
  data += exePath;
  data += u'"';
  return data;
}

std::uint32_t registryStringBytes(std::u16string_view data) noexcept {
  return static_cast<std::uint32_t>((data.size() + 1) * sizeof(char16_t));
}

}  // namespace zemvo
