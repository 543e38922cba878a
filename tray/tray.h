#pragma once

// The tray icon's state, tooltip, image choice and icon cache, independent of
// Windows; tray_win.cpp shows them with Shell_NotifyIconW.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zemvo {

// 1 while the flash icon is to be shown: set and cleared by the window thread (a correction shown, its timer).
extern std::atomic<std::uint32_t> flashing;
// The pause switch: false at every start, never saved; inverted by the menu's pause command.
extern std::atomic<bool> paused;

inline constexpr int flashMilliseconds = 650;

struct TrayState {
  std::string_view name;  // "flash", "paused", "update" or "active"
  std::string tooltip;
};

// In order of precedence: flash, paused, update, active.
[[nodiscard]] TrayState chooseTrayState(bool isFlashing, bool isPaused, bool updatePending,
                                        std::string_view version);

// "light" only for a DWORD value equal to 1; "dark" for anything else, a missing value included.
[[nodiscard]] std::string_view themeName(std::optional<std::uint32_t> systemUsesLightTheme) noexcept;
// The small-icon width, or 32 when the system answers zero or less.
[[nodiscard]] int iconSizeFromMetric(int smallIconWidth) noexcept;
// "dark_active_16"
[[nodiscard]] std::string iconKey(std::string_view theme, std::string_view state, int size);
// "icons/dark_active.png"
[[nodiscard]] std::string iconFile(std::string_view theme, std::string_view state);
// 128 UTF-16 units: the text cut to at most 127 units, then zeros.
[[nodiscard]] std::array<char16_t, 128> tooltipUnits(std::string_view utf8);

// An icon handle's bits (HICON); 0 = none.
using IconHandle = std::uintptr_t;

// iconCache and createdIcons under iconMu. The lock is held across the
// creation (the embedded file read and the system call), as the creating call
// is short and a concurrent second creation of the same icon would leak one.
class IconCache {
 public:
  // The cached handle for key, or what `create` makes (then cached and listed), or
  // `fallback()` uncached when `create` answers 0 so that the next call tries again.
  IconHandle load(const std::string& key, const std::function<IconHandle()>& create,
                  const std::function<IconHandle()>& fallback);
  // Destroys every created handle in creation order and empties both.
  void destroyAll(const std::function<void(IconHandle)>& destroy);
  [[nodiscard]] std::vector<std::string> keys() const;

 private:
  mutable std::mutex iconMu;
  std::unordered_map<std::string, IconHandle> iconCache;
  std::vector<IconHandle> createdIcons;
};

}  // namespace zemvo
