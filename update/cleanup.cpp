/*
 * Deletes the executable an update has replaced, trying again while the deletion fails.
 * cleanupOldExe receives the deletion and the wait as functions, so its loop can run without a
 * disk or a clock.
 */
#include "update/cleanup.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace zemvo {

RemoveResult removeFile(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::remove(file, error)) {
    return RemoveResult::removed;
  }
  // std::filesystem::remove answers false both for a missing file and for an error; only the error
  // code tells them apart.
  return error ? RemoveResult::failed : RemoveResult::missing;
}

void sleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::filesystem::path oldExePath(const std::filesystem::path& exe) {
  std::filesystem::path old = exe;
  old += ".old";
  return old;
}

void cleanupOldExe(const std::filesystem::path& exe, const FileRemover& remove, const Sleeper& sleep) {
  if (exe.empty()) {
    return;
  }
  const std::filesystem::path old = oldExePath(exe);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (remove(old) != RemoveResult::failed) {
      return;
    }
    sleep(300);
  }
}

}  // namespace zemvo
