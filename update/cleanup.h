#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace zemvo {

// The argument a restarted program is given after an update: delete the replaced executable.
inline constexpr std::string_view afterUpdateArg = "--after-update";

enum class RemoveResult { removed, missing, failed };

// Deletes a file; the default asks the file system.
using FileRemover = std::function<RemoveResult(const std::filesystem::path&)>;
// Waits on the calling thread; the default really sleeps.
using Sleeper = std::function<void(int milliseconds)>;

[[nodiscard]] RemoveResult removeFile(const std::filesystem::path& file);
void sleepMilliseconds(int milliseconds);

// The executable's path with ".old" appended.
[[nodiscard]] std::filesystem::path oldExePath(const std::filesystem::path& exe);

// Deletes "<exe>.old", which the previous process may still hold for a moment:
// up to 10 attempts, each failed one followed by 300 ms. Runs on a task of its
// own; blocks up to about 3 s. An empty exe path does nothing.
void cleanupOldExe(const std::filesystem::path& exe, const FileRemover& remove = removeFile,
                   const Sleeper& sleep = sleepMilliseconds);

}  // namespace zemvo
