#pragma once

// Process-wide values of the Windows program, shared by its parts.

#include <windows.h>

#include <atomic>
#include <filesystem>

#include "win/messages.h"

namespace zemvo::win {

// The hidden window: set once on the window thread before the tray icon exists;
// any thread may post to it, only the window thread touches it otherwise.
extern std::atomic<HWND> hiddenWindow;

// Full path of the running executable, read once at start before any task
// runs (empty when it cannot be determined); read-only afterwards.
extern std::filesystem::path exePath;

// GetModuleFileNameW of this executable, or empty.
[[nodiscard]] std::filesystem::path currentExePath();

}  // namespace zemvo::win
