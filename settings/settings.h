#pragma once
// The user's settings: one record, persisted as "config.json" in the user's
// configuration directory, read once per run and written through on every
// change; the excluded programs and the user's exceptions are two of its lists.
//
// Thread safety: a ConfigStore guards its record with one non-recursive mutex.
// Every read returns a copy; every change runs an edit under that mutex and
// writes the file before releasing it, so the file is always written in the
// order of the edits. No other lock is taken while the mutex is held.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decide/word_lists.h"

namespace zemvo {

// A list read from the file as null is absent: every reader treats it as empty, and it is written back as
// null, distinct from an empty list.
using OptionalStringList = std::optional<std::vector<std::string>>;

// Fields in the order of the file. A default-constructed record holds the defaults, each record its own
// copy of the default lists.
struct AppConfig {
  bool AutoSwitch = true;
  bool DoubleShift = true;
  bool SecondaryHotkey = true;
  bool EscUndo = true;
  bool AutoCheckUpdates = true;
  bool AutoInstallUpdates = true;
  OptionalStringList ExcludedProcesses = std::vector<std::string>{
      "cmd.exe",    "powershell.exe", "pwsh.exe",      "windowsterminal.exe", "code.exe",     "cursor.exe",
      "idea64.exe", "pycharm64.exe",  "1password.exe", "keepassxc.exe",       "bitwarden.exe"};
  OptionalStringList UserExceptions = std::vector<std::string>{"вк", "тг", "vk", "tg"};
  std::int64_t TotalConversions = 0;

  bool operator==(const AppConfig&) const = default;
};

[[nodiscard]] AppConfig defaultConfig();

// The file's content: a JSON object with two-space indentation, each key and list element on its own line,
// no trailing newline, non-ASCII text as UTF-8. Ill-formed UTF-8 in a string is written as U+FFFD.
[[nodiscard]] std::string encodeConfig(const AppConfig& config);

// Decodes a file over the defaults and never fails: each key present with a value of the right type replaces
// its field (a list replaces the whole default list); a missing key, a value of the wrong type (a list with a
// non-string element, a count that is not a 64-bit signed integer) and unknown keys leave the defaults.
// Bytes that are not one well-formed JSON object, including a file cut short, give the defaults.
[[nodiscard]] AppConfig decodeConfig(std::string_view bytes);

// <configDir>/Zemvo/config.json, or <tempDir>/Zemvo/config.json when configDir is empty.
[[nodiscard]] std::filesystem::path configFilePathFor(const std::filesystem::path& configDir,
                                                      const std::filesystem::path& tempDir);

// The per-user roaming configuration directory (%AppData% on Windows, $XDG_CONFIG_HOME or ~/.config
// elsewhere); empty when it cannot be determined.
[[nodiscard]] std::filesystem::path userConfigDir();

// The disk as the store uses it. The methods are the real file system; tests override them to count,
// keep files in memory or fail a step.
class ConfigFileSystem {
 public:
  virtual ~ConfigFileSystem() = default;
  // The whole file, or nothing when it cannot be read.
  virtual std::optional<std::string> readFile(const std::filesystem::path& file);
  // Creates a folder and its missing parents (permission bits 0755); failures are left to the write.
  virtual void createDirectories(const std::filesystem::path& dir);
  // Creates a file that must not exist yet (permission bits 0644) with these bytes, and returns only once
  // they are on the disk.
  virtual bool writeNewFile(const std::filesystem::path& file, std::string_view bytes);
  // Puts `from` in the place of `to` in one step: a crash leaves one or the other, never a mix.
  virtual bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual void removeFile(const std::filesystem::path& file);
};

// Writes a temporary file beside `file` and replaces `file` with it, so that `file` always holds either its
// old or its new complete content. The temporary file is removed when a step fails.
bool writeFileAtomically(ConfigFileSystem& fs, const std::filesystem::path& file, std::string_view bytes);

using ConfigEdit = std::function<void(AppConfig&)>;

// The record and its file. The file is read on first use only; afterwards the record in memory is the
// truth and the file its copy. `fs` must outlive the store.
class ConfigStore {
 public:
  ConfigStore(std::filesystem::path file, ConfigFileSystem& fs);
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  [[nodiscard]] const std::filesystem::path& filePath() const noexcept { return file_; }

  // A snapshot; later edits never change it. Reads the disk on first use only.
  [[nodiscard]] AppConfig get();
  // Runs `edit` on the record under the lock, writes the file (also when nothing changed) and returns a
  // snapshot after the edit. A failed write is ignored: the record keeps the edit for the rest of the run.
  // `edit` must not call back into this store.
  AppConfig update(const ConfigEdit& edit);

 private:
  AppConfig& loadedLocked();

  const std::filesystem::path file_;
  ConfigFileSystem& fs_;
  std::mutex mu_;
  std::optional<AppConfig> cached_;
};

// The edit that counts one conversion.
void incrementConversionCount(AppConfig& config);

// True when the name matches an entry of ExcludedProcesses ignoring letter case. Entries are compared as
// the file holds them, untrimmed; an empty name is never excluded.
[[nodiscard]] bool isProcessExcluded(ConfigStore& store, std::string_view processName);
// Every entry of UserExceptions, lower-cased; the caller owns the set.
[[nodiscard]] WordSet userExceptionsMap(ConfigStore& store);
// Stores the word trimmed and lower-cased at the front of UserExceptions unless an entry equals it ignoring
// case; writes the file either way. A word of white space only changes and writes nothing.
void addUserException(ConfigStore& store, std::string_view word);

// The process-wide store, created on first use over configFilePath() and the real disk, and the operations
// on it that the rest of the program calls.
[[nodiscard]] std::filesystem::path configFilePath();
ConfigStore& processConfigStore();
[[nodiscard]] AppConfig getConfig();
AppConfig updateConfig(const ConfigEdit& edit);
[[nodiscard]] bool isProcessExcluded(std::string_view processName);
[[nodiscard]] WordSet userExceptionsMap();
void addUserException(std::string_view word);

}  // namespace zemvo
