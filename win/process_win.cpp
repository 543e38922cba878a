/*
 * Defines the process-wide values and reads the executable's path with a buffer that grows until
 * the path fits.
 */
#include "win/process.h"

#include <string>

namespace zemvo::win {

std::atomic<HWND> hiddenWindow{nullptr};
std::filesystem::path exePath;

std::filesystem::path currentExePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  // Eight tries double 260 up to 33,280 characters, beyond the roughly 32,767 a Windows path can
  // hold.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // cut short: try a larger buffer
  }
  return {};
}

}  // namespace zemvo::win
