#pragma once
// The user's settings: one record, persisted as "config.json" in the user's
// configuration directory, read once per run and written through on every
// change; the excluded programs and the user's exceptions are two of its lists.
//
// Thread safety. Readers take an immutable snapshot, replaced atomically on
// each change: once the file has been read, a read takes no lock that is ever
// held across I/O and allocates nothing, so the keyboard hook may read on
// every key. A change runs its edit on a copy of the record under an edit
// mutex that guards no I/O, publishes the new snapshot and only then writes
// the file, under a separate write mutex; each write takes the newest
// snapshot, so the file only ever moves forward and never gets an older state
// over a newer one. The file is written either before the change returns
// (update) or by a writer thread the store owns (post).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "settings/hotkey.h"
#include "words/word_lists.h"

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
  // Shift+Pause and Ctrl+Alt+Shift+F12 convert the selected text. Written last: files from before it
  // lack the key and read it as on.
  bool SelectionHotkey = true;
  // Keys other programs inject (an on-screen keyboard, a key remapper, a password manager's auto-type)
  // are typing only when this is on; otherwise they end the word and count toward no hotkey.
  bool CorrectInjectedKeys = false;
  // The chords of the hotkeys that SecondaryHotkey and SelectionHotkey switch on and off. Stored as
  // readable strings (formatChord); a string that does not parse or that chordRefusal refuses, and a
  // chord another command already uses, leaves the default. Never refused once in the record.
  HotkeyChord SecondaryHotkeyKeys = defaultWordChord;
  HotkeyChord SelectionHotkeyKeys = defaultSelectionChord;
  HotkeyChord SelectionHotkeyAltKeys = defaultSelectionAltChord;

  bool operator==(const AppConfig&) const = default;
};

[[nodiscard]] AppConfig defaultConfig();

// The commands that have a chord, and their fields of the record.
enum class HotkeyCommand { convertWord, convertSelection, convertSelectionAlt };
[[nodiscard]] HotkeyChord& chordOf(AppConfig& config, HotkeyCommand command);
[[nodiscard]] const HotkeyChord& chordOf(const AppConfig& config, HotkeyCommand command);

// Why `chord` may not become the chord of `command` in `config`: chordRefusal's rules, or another
// command of `config` uses it already. Nothing when it may.
[[nodiscard]] std::optional<std::string> hotkeyRefusal(const AppConfig& config, HotkeyCommand command,
                                                       const HotkeyChord& chord);

// The file's content: a JSON object with two-space indentation, each key and list element on its own line,
// no trailing newline, non-ASCII text as UTF-8. Ill-formed UTF-8 in a string is written as U+FFFD.
[[nodiscard]] std::string encodeConfig(const AppConfig& config);

// The record a file holds, decoded over the defaults as decodeConfig does; nothing when the bytes are not
// one well-formed JSON object (the file cannot be read as settings at all).
[[nodiscard]] std::optional<AppConfig> parseConfig(std::string_view bytes);

// Decodes a file over the defaults and never fails: each key present with a value of the right type replaces
// its field (a list replaces the whole default list); a missing key, a value of the wrong type (a list with a
// non-string element, a count that is not a 64-bit signed integer) and unknown keys leave the defaults.
// Bytes that are not one well-formed JSON object, including a file cut short, give the defaults.
[[nodiscard]] AppConfig decodeConfig(std::string_view bytes);

// Where bytes stop being one JSON object, for the person who edits the file: the 1-based line and the
// 1-based column in characters of the last character the parser read when it gave up (the end of the
// unexpected token; a file cut short: just past its end; a NUL byte: the NUL; a well-formed value that
// is no object: its first character). Nothing when parseConfig reads the bytes.
struct ConfigSyntaxError {
  int line = 1;
  int column = 1;
  bool operator==(const ConfigSyntaxError&) const = default;
};
[[nodiscard]] std::optional<ConfigSyntaxError> configSyntaxError(std::string_view bytes);
// The notification shown once for a broken file: the error's place and what Zemvo does meanwhile.
[[nodiscard]] std::string brokenConfigMessage(const ConfigSyntaxError& error);

// What a look at the file found (ConfigStore::reloadIfChanged).
struct ConfigReload {
  enum class Outcome {
    unchanged,  // as Zemvo last read or wrote it (its own write), missing, unreadable, or blank for now
    applied,    // another program changed it: its record is the current one
    broken,     // another program left it unreadable as settings: reported once per content
  };
  Outcome outcome = Outcome::unchanged;
  ConfigSyntaxError error;  // broken: where
};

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
  struct Read {
    enum class Status { read, missing, unreadable };
    Status status = Status::missing;
    std::string bytes;  // the whole file when read
  };
  // The whole file; `unreadable` when something is in its place that cannot be read (a file another
  // program holds locked, one we may not read, a folder).
  virtual Read readFile(const std::filesystem::path& file);
  // Between two attempts to read a file that was unreadable.
  virtual void pause(std::chrono::milliseconds duration);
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

// What readers see: a record and the two lists the hook consults, lower-cased once when the snapshot is
// made. Never changed after it is published; hold the shared_ptr as long as needed.
struct ConfigSnapshot {
  AppConfig config;
  WordSet excluded;           // every entry of ExcludedProcesses, lower-cased, untrimmed
  WordSet userExceptions;     // every entry of UserExceptions, lower-cased
  std::uint64_t version = 0;  // 0 for the record read from the file; each edit adds one

  // True when the name matches an entry of ExcludedProcesses ignoring letter case; an empty name is never
  // excluded. Allocates nothing for an ASCII name of up to 260 bytes.
  [[nodiscard]] bool isExcluded(std::string_view processName) const;
};

// The record and its file. The file is read on first use, and again when the file watcher reports a
// change (reloadIfChanged); otherwise the record in memory is the truth and the file its copy. A file that
// exists but is not one well-formed JSON object is moved aside to
// "<file>.bad" (replacing an older one) before anything can write the file; when that move fails, the file
// is left alone and changes are kept in memory only. A file that cannot be read at all (another program
// holds it locked) is tried again for about a second; if it stays unreadable the run uses the defaults and
// never writes the file, whose content may be perfectly good. `fs` must outlive the store.
class ConfigStore {
 public:
  ConfigStore(std::filesystem::path file, ConfigFileSystem& fs);
  // Writes what post() left unwritten, then ends the writer thread.
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  [[nodiscard]] const std::filesystem::path& filePath() const noexcept { return file_; }

  // The current snapshot. The first call reads the file (and may move it aside), holding the write mutex;
  // every later call takes no mutex and allocates nothing. Any thread.
  [[nodiscard]] std::shared_ptr<const ConfigSnapshot> snapshot();
  // The version of the newest published snapshot; a plain atomic read. Any thread.
  [[nodiscard]] std::uint64_t publishedVersion() const noexcept {
    return publishedVersion_.load(std::memory_order_acquire);
  }
  // A copy of the current record; later edits never change it.
  [[nodiscard]] AppConfig get();
  // Runs `edit` on a copy of the record, publishes it and writes the file (also when nothing changed)
  // before returning the record after the edit; blocks on the disk. A failed write is ignored: the record
  // keeps the edit for the rest of the run. `edit` must not call back into this store.
  AppConfig update(const ConfigEdit& edit);
  // The same edit, published at once; the file is written later by the store's writer thread, which
  // this call starts the first time. Once the file has been read it never waits for the disk: it takes
  // only mutexes that guard no I/O, so the hook may call it. Edits posted and updated reach the file in
  // the order they were made; several posted while a write is under way are written together.
  void post(const ConfigEdit& edit);
  // Blocks until every edit made before the call has been written (or its write has failed), or until
  // `timeout` has passed; true in the first case. Not on the hook's thread.
  bool flush(std::chrono::milliseconds timeout);
  // Reads the file and takes in a change another program made to it since the store last read or wrote
  // it; the file watcher calls it. A record that parses replaces the current one whole (published as a
  // new snapshot, not written back) and ends a pause of the writes. A file that does not parse is left
  // alone, byte for byte: the record stays, and edits are kept in memory without being written until the
  // file parses again (or is deleted). A missing, unreadable or blank file changes nothing (an editor may
  // be between emptying and writing it). Blocks on the disk; not on the hook's thread.
  ConfigReload reloadIfChanged();

 private:
  std::shared_ptr<const ConfigSnapshot> load();
  std::shared_ptr<const ConfigSnapshot> apply(const ConfigEdit& edit);
  void writeNewest();
  [[nodiscard]] bool savedByAnotherProgram();
  bool moveAsideLocked();
  void startWriterLocked();
  void runWriter();

  const std::filesystem::path file_;
  ConfigFileSystem& fs_;

  std::atomic<std::shared_ptr<const ConfigSnapshot>> current_;
  std::atomic<std::uint64_t> publishedVersion_{0};  // stored after current_
  // Serialises edits; held while an edit runs and its snapshot is built and published, never across I/O.
  std::mutex editMu_;
  std::shared_ptr<const ConfigSnapshot> retired_;  // under editMu_: the snapshot the last edit replaced
  // Held across every disk step: the first read, moving an unreadable file aside, each write.
  std::mutex writeMu_;
  bool moveAsidePending_ = false;  // under writeMu_: the unreadable file is still in the file's place
  bool leaveFileAlone_ = false;    // under writeMu_: the file could not be read; this run never writes it
  bool brokenOnDisk_ = false;      // under writeMu_: another program left it unparsable; writes wait
  // Under writeMu_: the bytes the file held when the store last read or wrote it; none when unknown.
  std::optional<std::string> known_;

  // Progress of the writes; never held across I/O.
  std::mutex progressMu_;
  std::condition_variable progress_;  // the writer waits for work on it, flush() for the writes
  std::uint64_t wanted_ = 0;          // the newest version post() and flush() asked the writer for
  std::uint64_t written_ = 0;  // the newest version written or failed to write (changes under writeMu_)
  bool stopping_ = false;
  std::thread writer_;  // started by the first post() or flush(), joined by the destructor
};

// The store's snapshot for one thread that reads it on every key (the hook). std::atomic<shared_ptr> guards
// its pointer with a spin lock that an edit holds while it swaps the pointer; a reader that finds it held
// spins until the editing thread runs again. This reader touches it only when an edit has published a
// newer snapshot, so ordinary keys never meet an edit in progress. One thread only; `store` must outlive it.
class ConfigReader {
 public:
  explicit ConfigReader(ConfigStore& store) : store_(store) {}
  [[nodiscard]] const std::shared_ptr<const ConfigSnapshot>& current();

 private:
  ConfigStore& store_;
  std::shared_ptr<const ConfigSnapshot> held_;
};

// The edit that counts one conversion.
void incrementConversionCount(AppConfig& config);

// Reads over a store's snapshot: see ConfigSnapshot::isExcluded; a copy of the lower-cased exceptions,
// owned by the caller.
[[nodiscard]] bool isProcessExcluded(ConfigStore& store, std::string_view processName);
[[nodiscard]] WordSet userExceptionsMap(ConfigStore& store);
// Stores the word trimmed and lower-cased at the front of UserExceptions unless an entry equals it ignoring
// case; writes the file either way, before returning (add) or on the writer thread (post). A word of white
// space only changes and writes nothing.
void addUserException(ConfigStore& store, std::string_view word);
void postUserException(ConfigStore& store, std::string_view word);
// A user exception as stored: trimmed and lower-cased; empty when there is nothing to store.
[[nodiscard]] std::string normalizedException(std::string_view word);

// The process-wide store, created on first use over configFilePath() and the real disk, never destroyed,
// and the operations on it that the rest of the program calls.
[[nodiscard]] std::filesystem::path configFilePath();
ConfigStore& processConfigStore();
// The hook's read: no lock held across I/O, no allocation, once the file has been read (call it once at
// start-up so that the first key does not read the file).
[[nodiscard]] std::shared_ptr<const ConfigSnapshot> configSnapshot();
[[nodiscard]] AppConfig getConfig();
// Menu commands: the file is written when it returns.
AppConfig updateConfig(const ConfigEdit& edit);
// The hook's changes (a counted conversion, a learned exception): never wait for the disk.
void postConfigUpdate(const ConfigEdit& edit);
void postUserException(std::string_view word);
// At exit and before an update restart: waits until every change made so far is written, at most
// `timeout`; false when it gave up. Not on the hook's thread while the hook is installed.
bool flushConfigWrites(std::chrono::milliseconds timeout = std::chrono::seconds(5));
[[nodiscard]] bool isProcessExcluded(std::string_view processName);
[[nodiscard]] WordSet userExceptionsMap();
void addUserException(std::string_view word);

}  // namespace zemvo
