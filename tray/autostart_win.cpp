#include "tray/autostart_win.h"

#include <windows.h>

#include <string>

#include "win/process.h"
#include "win/handles.h"
#include "tray/menu.h"

namespace zemvo {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* wide(std::u16string_view text) {
  return reinterpret_cast<const wchar_t*>(text.data());
}

}  // namespace

bool isAutostartEnabled() noexcept {
  // A longer value makes RegGetValueW answer ERROR_MORE_DATA without writing past
  // `size` bytes; it then reads as off, and the menu's toggle rewrites it.
  wchar_t buffer[autostartReadUnits];
  static_assert(sizeof(buffer) == autostartReadBytes);
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  return RegGetValueW(HKEY_CURRENT_USER, wide(autostartRunKey), wide(autostartValueName), RRF_RT_REG_SZ,
                      &type, buffer, &size) == ERROR_SUCCESS;
}

void setAutostart(bool on) noexcept {
  try {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(autostartRunKey), 0, KEY_SET_VALUE, &opened) != ERROR_SUCCESS) {
      return;
    }
    const win::UniqueKey key(opened);
    if (!on) {
      RegDeleteValueW(key.get(), wide(autostartValueName));
      return;
    }
    const std::wstring& path = win::exePath.native();
    const std::u16string data =
        autostartData(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
    RegSetValueExW(key.get(), wide(autostartValueName), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data.c_str()), registryStringBytes(data));
  } catch (...) {
    // Only building the data can throw (no memory): nothing is written.
  }
}

}  // namespace zemvo
