/*
 * Chooses what the tray icon shows and keeps the icon handles made for it. A state and a theme
 * name give the picture's file name, and with the size the cache key. IconCache creates an icon on
 * first use, returns the same handle afterwards and owns it until destroyAll.
 */
#include "tray/tray.h"

#include <algorithm>

#include "text/text.h"

namespace zemvo {

std::atomic<std::uint32_t> flashing{0};
std::atomic<bool> paused{false};

// First match wins: flashing, paused, update, active. A flash keeps the active tooltip, even while
// paused.
TrayState chooseTrayState(bool isFlashing, bool isPaused, bool updatePending, std::string_view version) {
  const std::string active = "Zemvo v" + std::string(version) + " — активен";
  if (isFlashing) {
    return {"flash", active};
  }
  if (isPaused) {
    return {"paused", "Zemvo — на паузе"};
  }
  if (updatePending) {
    return {"update", "Zemvo — доступно обновление"};
  }
  return {"active", active};
}

std::string_view themeName(std::optional<std::uint32_t> systemUsesLightTheme) noexcept {
  // A missing value, 0 or anything but 1 gives dark.
  return systemUsesLightTheme == 1u ? "light" : "dark";
}

int iconSizeFromMetric(int smallIconWidth) noexcept {
  return smallIconWidth > 0 ? smallIconWidth : 32;
}

std::string iconKey(std::string_view theme, std::string_view state, int size) {
  return std::string(theme) + "_" + std::string(state) + "_" + std::to_string(size);
}

std::string iconFile(std::string_view theme, std::string_view state) {
  return "icons/" + std::string(theme) + "_" + std::string(state) + ".png";
}

std::array<char16_t, 128> tooltipUnits(std::string_view utf8) {
  std::array<char16_t, 128> units{};
  const std::u16string text = text::utf8ToUtf16(utf8);
  // Copies at most 127 units, so the zero-filled array always ends in a terminator.
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), units.size() - 1), units.begin());
  return units;
}

IconHandle IconCache::load(const std::string& key, const std::function<IconHandle()>& create,
                           const std::function<IconHandle()>& fallback) {
  // Held while the callbacks run, so two threads can't both create one key's icon.
  std::lock_guard lock(iconMu);
  if (const auto found = iconCache.find(key); found != iconCache.end() && found->second != 0) {
    return found->second;
  }
  if (const IconHandle created = create(); created != 0) {
    iconCache[key] = created;
    createdIcons.push_back(created);
    return created;
  }
  // Not stored: the next load tries create again, and destroyAll leaves this handle alone.
  return fallback();
}

void IconCache::destroyAll(const std::function<void(IconHandle)>& destroy) {
  std::lock_guard lock(iconMu);
  for (const IconHandle icon : createdIcons) {
    if (icon != 0) {
      destroy(icon);
    }
  }
  createdIcons.clear();
  iconCache.clear();
}

std::vector<std::string> IconCache::keys() const {
  std::lock_guard lock(iconMu);
  std::vector<std::string> result;
  for (const auto& [key, icon] : iconCache) {
    result.push_back(key);
  }
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace zemvo
