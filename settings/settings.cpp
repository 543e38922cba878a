#include "settings/settings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "text/text.h"

namespace zemvo {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A file held by another program is read again for about a second before the run gives up on it.
constexpr int unreadableAttempts = 6;
constexpr std::chrono::milliseconds unreadableRetryPause{200};

void takeBool(const Json& object, const char* key, bool& field) {
  auto it = object.find(key);
  if (it != object.end() && it->is_boolean()) field = it->get<bool>();
}

void takeList(const Json& object, const char* key, OptionalStringList& field) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if (it->is_null()) {
    field.reset();
    return;
  }
  if (!it->is_array()) return;
  std::vector<std::string> list;
  list.reserve(it->size());
  for (const Json& element : *it) {
    if (!element.is_string()) return;
    list.push_back(element.get<std::string>());
  }
  field = std::move(list);
}

void takeCount(const Json& object, const char* key, std::int64_t& field) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      field = static_cast<std::int64_t>(value);
    }
  } else if (it->is_number_integer()) {
    field = it->get<std::int64_t>();
  }
}

// A chord the file names that can be read and is allowed on its own, else nothing.
std::optional<HotkeyChord> chordIn(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::optional<HotkeyChord> chord = parseChord(it->get_ref<const std::string&>());
  if (!chord || chordRefusal(*chord)) return std::nullopt;
  return chord;
}

constexpr std::array allHotkeyCommands{HotkeyCommand::convertWord, HotkeyCommand::convertSelection,
                                       HotkeyCommand::convertSelectionAlt};
constexpr std::array<const char*, 3> hotkeyKeys{"secondary_hotkey_keys", "selection_hotkey_keys",
                                                "selection_hotkey_alt_keys"};

// The three chords. One the file gives that equals another command's chord is dropped for its default;
// the defaults differ from one another, so this ends after at most one round per chord.
void takeChords(const Json& object, AppConfig& config) {
  const AppConfig defaults;
  std::array<bool, 3> fromFile{};
  for (std::size_t i = 0; i < allHotkeyCommands.size(); ++i) {
    if (std::optional<HotkeyChord> chord = chordIn(object, hotkeyKeys[i])) {
      chordOf(config, allHotkeyCommands[i]) = *chord;
      fromFile[i] = true;
    }
  }
  // Every chord of a clash is dropped at once, so that the outcome does not depend on the keys' order.
  for (bool changed = true; changed;) {
    std::array<bool, 3> clash{};
    for (std::size_t i = 0; i < allHotkeyCommands.size(); ++i) {
      for (std::size_t j = 0; j < allHotkeyCommands.size(); ++j) {
        clash[i] =
            clash[i] || (i != j && fromFile[i] &&
                         chordOf(config, allHotkeyCommands[i]) == chordOf(config, allHotkeyCommands[j]));
      }
    }
    changed = false;
    for (std::size_t i = 0; i < allHotkeyCommands.size(); ++i) {
      if (!clash[i]) continue;
      chordOf(config, allHotkeyCommands[i]) = chordOf(defaults, allHotkeyCommands[i]);
      fromFile[i] = false;
      changed = true;
    }
  }
}

OrderedJson listJson(const OptionalStringList& list) {
  if (!list) return nullptr;
  OrderedJson array = OrderedJson::array();
  for (const std::string& s : *list) array.push_back(s);
  return array;
}

// Distinguishes the temporary files of concurrent writers, also across processes sharing the folder.
std::string temporarySuffix() {
  static std::atomic<unsigned> counter{0};
  unsigned long long value = 0;
  try {
    std::random_device random;
    value = (static_cast<unsigned long long>(random()) << 32) | random();
  } catch (...) {
    // No random source: the counter alone still separates this process's writers.
  }
  value ^= counter.fetch_add(1, std::memory_order_relaxed);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, ".%016llx.tmp", value);
  return buffer;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  std::u32string foldedA = text::decodeUtf8(a);
  std::u32string foldedB = text::decodeUtf8(b);
  if (foldedA.size() != foldedB.size()) return false;
  for (std::size_t i = 0; i < foldedA.size(); ++i) {
    if (text::foldCase(foldedA[i]) != text::foldCase(foldedB[i])) return false;
  }
  return true;
}

// A file of white space only holds nothing worth keeping.
bool isBlank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

WordSet lowerCased(const OptionalStringList& list) {
  WordSet set;
  if (!list) return set;
  set.reserve(list->size());
  for (const std::string& entry : *list) set.insert(text::toLower(entry));
  return set;
}

std::shared_ptr<const ConfigSnapshot> makeSnapshot(AppConfig config, std::uint64_t version) {
  auto snapshot = std::make_shared<ConfigSnapshot>();
  snapshot->excluded = lowerCased(config.ExcludedProcesses);
  snapshot->userExceptions = lowerCased(config.UserExceptions);
  snapshot->config = std::move(config);
  snapshot->version = version;
  return snapshot;
}

}  // namespace

AppConfig defaultConfig() {
  return AppConfig{};
}

HotkeyChord& chordOf(AppConfig& config, HotkeyCommand command) {
  switch (command) {
    case HotkeyCommand::convertWord:
      return config.SecondaryHotkeyKeys;
    case HotkeyCommand::convertSelection:
      return config.SelectionHotkeyKeys;
    case HotkeyCommand::convertSelectionAlt:
      break;
  }
  return config.SelectionHotkeyAltKeys;
}

const HotkeyChord& chordOf(const AppConfig& config, HotkeyCommand command) {
  return chordOf(const_cast<AppConfig&>(config), command);
}

std::optional<std::string> hotkeyRefusal(const AppConfig& config, HotkeyCommand command,
                                         const HotkeyChord& chord) {
  std::array<HotkeyChord, 2> taken{};
  std::size_t n = 0;
  for (HotkeyCommand other : allHotkeyCommands) {
    if (other != command) taken[n++] = chordOf(config, other);
  }
  return chordRefusal(chord, taken);
}

std::string encodeConfig(const AppConfig& config) {
  OrderedJson object = OrderedJson::object();
  object["auto_switch"] = config.AutoSwitch;
  object["double_shift"] = config.DoubleShift;
  object["secondary_hotkey"] = config.SecondaryHotkey;
  object["esc_undo"] = config.EscUndo;
  object["auto_check_updates"] = config.AutoCheckUpdates;
  object["auto_install_updates"] = config.AutoInstallUpdates;
  object["excluded_processes"] = listJson(config.ExcludedProcesses);
  object["user_exceptions"] = listJson(config.UserExceptions);
  object["total_conversions"] = config.TotalConversions;
  object["selection_hotkey"] = config.SelectionHotkey;
  object["correct_injected_keys"] = config.CorrectInjectedKeys;
  for (std::size_t i = 0; i < allHotkeyCommands.size(); ++i) {
    object[hotkeyKeys[i]] = formatChord(chordOf(config, allHotkeyCommands[i]));
  }
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<AppConfig> parseConfig(std::string_view bytes) {
  // The parser takes a NUL byte for the end of the text; JSON text never holds one.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  const Json object = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  AppConfig config;
  takeBool(object, "auto_switch", config.AutoSwitch);
  takeBool(object, "double_shift", config.DoubleShift);
  takeBool(object, "secondary_hotkey", config.SecondaryHotkey);
  takeBool(object, "esc_undo", config.EscUndo);
  takeBool(object, "auto_check_updates", config.AutoCheckUpdates);
  takeBool(object, "auto_install_updates", config.AutoInstallUpdates);
  takeList(object, "excluded_processes", config.ExcludedProcesses);
  takeList(object, "user_exceptions", config.UserExceptions);
  takeCount(object, "total_conversions", config.TotalConversions);
  takeBool(object, "selection_hotkey", config.SelectionHotkey);
  takeBool(object, "correct_injected_keys", config.CorrectInjectedKeys);
  takeChords(object, config);
  return config;
}

AppConfig decodeConfig(std::string_view bytes) {
  return parseConfig(bytes).value_or(AppConfig{});
}

std::optional<ConfigSyntaxError> configSyntaxError(std::string_view bytes) {
  if (parseConfig(bytes)) return std::nullopt;
  // A byte order mark is no character the person sees.
  const std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // The byte the parser stopped at: a NUL, which it takes for the end, or where it reported the error.
  std::size_t offset = bytes.find('\0');
  if (offset == std::string_view::npos) {
    try {
      const Json value = Json::parse(bytes.begin(), bytes.end());
      (void)value;
      // Well-formed, but no object: where the value starts.
      offset = std::min(bytes.find_first_not_of(" \t\r\n", start), bytes.size());
    } catch (const Json::parse_error& error) {
      offset = error.byte > 0 ? std::min<std::size_t>(error.byte - 1, bytes.size()) : 0;
    }
  }
  const std::string_view before = bytes.substr(0, std::max(offset, start));
  const std::size_t lastBreak = before.rfind('\n');
  const std::string_view line =
      lastBreak == std::string_view::npos ? before.substr(start) : before.substr(lastBreak + 1);
  ConfigSyntaxError where;
  where.line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  // Characters, not bytes: count the first byte of each.
  where.column = 1 + static_cast<int>(std::count_if(line.begin(), line.end(), [](char c) {
                   return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                 }));
  return where;
}

std::string brokenConfigMessage(const ConfigSyntaxError& error) {
  return "Ошибка в config.json: строка " + std::to_string(error.line) + ", столбец " +
         std::to_string(error.column) +
         ". Zemvo оставляет файл как есть и работает с прежними настройками, пока файл не исправлен.";
}

fs::path configFilePathFor(const fs::path& configDir, const fs::path& tempDir) {
  const fs::path& base = configDir.empty() ? tempDir : configDir;
  return base / "Zemvo" / "config.json";
}

ConfigFileSystem::Read ConfigFileSystem::readFile(const fs::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (!in.bad()) return {Read::Status::read, std::move(bytes)};
    }
  } catch (const std::ios_base::failure&) {
    // libstdc++ reports a failed read (a folder in the file's place) by throwing from the stream buffer.
  }
  std::error_code error;
  const bool missing = fs::status(file, error).type() == fs::file_type::not_found;
  return {missing ? Read::Status::missing : Read::Status::unreadable, {}};
}

void ConfigFileSystem::pause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void ConfigFileSystem::removeFile(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

bool writeFileAtomically(ConfigFileSystem& fs, const fs::path& file, std::string_view bytes) {
  fs::path temporary = file;
  temporary += temporarySuffix();
  if (!fs.writeNewFile(temporary, bytes) || !fs.replaceFile(temporary, file)) {
    fs.removeFile(temporary);
    return false;
  }
  return true;
}

bool ConfigSnapshot::isExcluded(std::string_view processName) const {
  if (processName.empty()) return false;
  // Process names are ASCII almost always; lowering them in place spares the hook an allocation. For
  // ASCII, Unicode lower-casing is exactly A-Z to a-z.
  constexpr std::size_t shortName = 260;
  if (processName.size() <= shortName) {
    char lower[shortName];
    bool ascii = true;
    for (std::size_t i = 0; ascii && i < processName.size(); ++i) {
      const auto c = static_cast<unsigned char>(processName[i]);
      ascii = c < 0x80;
      lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (ascii) return excluded.contains(std::string_view(lower, processName.size()));
  }
  return excluded.contains(text::toLower(processName));
}

ConfigStore::ConfigStore(fs::path file, ConfigFileSystem& fs) : file_(std::move(file)), fs_(fs) {}

ConfigStore::~ConfigStore() {
  {
    std::lock_guard lock(progressMu_);
    stopping_ = true;
  }
  progress_.notify_all();
  if (writer_.joinable()) writer_.join();
}

std::shared_ptr<const ConfigSnapshot> ConfigStore::snapshot() {
  if (auto current = current_.load(std::memory_order_acquire)) return current;
  return load();
}

std::shared_ptr<const ConfigSnapshot> ConfigStore::load() {
  std::lock_guard lock(writeMu_);
  if (auto current = current_.load(std::memory_order_acquire)) return current;
  AppConfig config;
  ConfigFileSystem::Read file = fs_.readFile(file_);
  // A virus scanner or a sync tool may hold the file for a moment, typically when Windows starts.
  for (int attempt = 1;
       file.status == ConfigFileSystem::Read::Status::unreadable && attempt < unreadableAttempts; ++attempt) {
    fs_.pause(unreadableRetryPause);
    file = fs_.readFile(file_);
  }
  if (file.status == ConfigFileSystem::Read::Status::unreadable) {
    leaveFileAlone_ = true;
  } else if (file.status == ConfigFileSystem::Read::Status::read) {
    if (std::optional<AppConfig> parsed = parseConfig(file.bytes)) {
      config = std::move(*parsed);
      known_ = std::move(file.bytes);
    } else if (!isBlank(file.bytes)) {
      // The user's hand edit went wrong: keep it where the next write cannot reach it.
      moveAsidePending_ = !moveAsideLocked();
      if (moveAsidePending_) known_ = std::move(file.bytes);
    }
  }
  auto loaded = makeSnapshot(std::move(config), 0);
  current_.store(loaded, std::memory_order_release);
  return loaded;
}

bool ConfigStore::moveAsideLocked() {
  fs::path bad = file_;
  bad += ".bad";
  return fs_.replaceFile(file_, bad);
}

const std::shared_ptr<const ConfigSnapshot>& ConfigReader::current() {
  // Before the first load the published version reads 0 as well: an empty held_ always loads.
  if (!held_ || held_->version != store_.publishedVersion()) held_ = store_.snapshot();
  return held_;
}

AppConfig ConfigStore::get() {
  return snapshot()->config;
}

std::shared_ptr<const ConfigSnapshot> ConfigStore::apply(const ConfigEdit& edit) {
  (void)snapshot();  // loaded before the edit mutex is taken: the load reads the disk
  std::lock_guard lock(editMu_);
  const auto current = current_.load(std::memory_order_acquire);
  AppConfig next = current->config;
  edit(next);
  auto published = makeSnapshot(std::move(next), current->version + 1);
  current_.store(published, std::memory_order_release);
  publishedVersion_.store(published->version, std::memory_order_release);
  // A reader that loaded the replaced snapshot just now lets go of it within a key; by the next edit it
  // has, and the snapshot is freed here instead of in the middle of a key.
  retired_ = current;
  return published;
}

// Writes the newest snapshot unless a version at least as new was already written. Since every write
// takes the newest snapshot under writeMu_, the versions reaching the file only ever grow.
void ConfigStore::writeNewest() {
  std::lock_guard lock(writeMu_);
  const auto newest = current_.load(std::memory_order_acquire);
  {
    std::lock_guard progress(progressMu_);
    if (newest->version <= written_) return;
  }
  if (moveAsidePending_) moveAsidePending_ = !moveAsideLocked();
  if (!moveAsidePending_ && !leaveFileAlone_ && !brokenOnDisk_ && !savedByAnotherProgram()) {
    fs_.createDirectories(file_.parent_path());
    std::string bytes = encodeConfig(newest->config);
    if (writeFileAtomically(fs_, file_, bytes)) known_ = std::move(bytes);
  }
  {
    std::lock_guard progress(progressMu_);
    written_ = newest->version;
  }
  progress_.notify_all();
}

// Another program saved the file since Zemvo last read or wrote it, and the watcher has not taken the
// save in yet: writing now would overwrite it. Its save wins; the watcher loads it. Under writeMu_.
bool ConfigStore::savedByAnotherProgram() {
  if (!known_) return false;
  const ConfigFileSystem::Read file = fs_.readFile(file_);
  return file.status == ConfigFileSystem::Read::Status::read && file.bytes != *known_;
}

ConfigReload ConfigStore::reloadIfChanged() {
  (void)snapshot();  // loaded before writeMu_ is taken: the load takes it
  std::lock_guard lock(writeMu_);
  ConfigFileSystem::Read file = fs_.readFile(file_);
  if (file.status == ConfigFileSystem::Read::Status::missing) {
    // Deleted: the next change writes it afresh.
    known_.reset();
    brokenOnDisk_ = false;
    return {};
  }
  if (file.status != ConfigFileSystem::Read::Status::read || file.bytes == known_ || isBlank(file.bytes))
    return {};
  std::optional<AppConfig> parsed = parseConfig(file.bytes);
  known_ = std::move(file.bytes);
  if (!parsed) {
    brokenOnDisk_ = true;
    return {ConfigReload::Outcome::broken, configSyntaxError(*known_).value_or(ConfigSyntaxError{})};
  }
  brokenOnDisk_ = false;
  leaveFileAlone_ = false;
  moveAsidePending_ = false;
  const std::uint64_t version = apply([&parsed](AppConfig& config) { config = std::move(*parsed); })->version;
  {
    // The file holds this version already: the writer has nothing to write for it.
    std::lock_guard progress(progressMu_);
    written_ = std::max(written_, version);
  }
  progress_.notify_all();
  return {ConfigReload::Outcome::applied, {}};
}

AppConfig ConfigStore::update(const ConfigEdit& edit) {
  auto published = apply(edit);
  writeNewest();
  return published->config;
}

void ConfigStore::post(const ConfigEdit& edit) {
  const std::uint64_t version = apply(edit)->version;
  {
    std::lock_guard lock(progressMu_);
    wanted_ = std::max(wanted_, version);
    startWriterLocked();
  }
  progress_.notify_all();
}

bool ConfigStore::flush(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::uint64_t version = snapshot()->version;
  std::unique_lock lock(progressMu_);
  if (written_ >= version) return true;
  wanted_ = std::max(wanted_, version);
  startWriterLocked();
  progress_.notify_all();
  return progress_.wait_until(lock, deadline, [&] { return written_ >= version; });
}

void ConfigStore::startWriterLocked() {
  if (!writer_.joinable() && !stopping_) writer_ = std::thread([this] { runWriter(); });
}

void ConfigStore::runWriter() {
  std::unique_lock lock(progressMu_);
  for (;;) {
    progress_.wait(lock, [this] { return stopping_ || wanted_ > written_; });
    if (wanted_ <= written_) return;  // stopping with nothing left to write
    lock.unlock();
    writeNewest();
    lock.lock();
  }
}

void incrementConversionCount(AppConfig& config) {
  ++config.TotalConversions;
}

bool isProcessExcluded(ConfigStore& store, std::string_view processName) {
  return store.snapshot()->isExcluded(processName);
}

WordSet userExceptionsMap(ConfigStore& store) {
  return store.snapshot()->userExceptions;
}

std::string normalizedException(std::string_view word) {
  return text::toLower(text::trimWhiteSpace(word));
}

namespace {

// Puts the word first unless an entry equals it ignoring case. The list is replaced, not changed in
// place, so that records copied earlier keep theirs.
void putException(AppConfig& config, const std::string& word) {
  static const std::vector<std::string> none;
  const std::vector<std::string>& previous = config.UserExceptions ? *config.UserExceptions : none;
  for (const std::string& entry : previous) {
    if (equalIgnoringCase(entry, word)) return;
  }
  std::vector<std::string> list;
  list.reserve(previous.size() + 1);
  list.push_back(word);
  list.insert(list.end(), previous.begin(), previous.end());
  config.UserExceptions = std::move(list);
}

}  // namespace

void addUserException(ConfigStore& store, std::string_view word) {
  const std::string normalized = normalizedException(word);
  if (!normalized.empty())
    store.update([&normalized](AppConfig& config) { putException(config, normalized); });
}

void postUserException(ConfigStore& store, std::string_view word) {
  const std::string normalized = normalizedException(word);
  if (!normalized.empty()) store.post([&normalized](AppConfig& config) { putException(config, normalized); });
}

fs::path configFilePath() {
  std::error_code error;
  fs::path tempDir = fs::temp_directory_path(error);
  if (error) tempDir.clear();
  return configFilePathFor(userConfigDir(), tempDir);
}

// Never destroyed: threads still running while the process exits may go on using it.
ConfigStore& processConfigStore() {
  static ConfigFileSystem* const disk = new ConfigFileSystem;
  static ConfigStore* const store = new ConfigStore(configFilePath(), *disk);
  return *store;
}

std::shared_ptr<const ConfigSnapshot> configSnapshot() {
  return processConfigStore().snapshot();
}

AppConfig getConfig() {
  return processConfigStore().get();
}

AppConfig updateConfig(const ConfigEdit& edit) {
  return processConfigStore().update(edit);
}

void postConfigUpdate(const ConfigEdit& edit) {
  processConfigStore().post(edit);
}

void postUserException(std::string_view word) {
  postUserException(processConfigStore(), word);
}

bool flushConfigWrites(std::chrono::milliseconds timeout) {
  return processConfigStore().flush(timeout);
}

bool isProcessExcluded(std::string_view processName) {
  return isProcessExcluded(processConfigStore(), processName);
}

WordSet userExceptionsMap() {
  return userExceptionsMap(processConfigStore());
}

void addUserException(std::string_view word) {
  addUserException(processConfigStore(), word);
}

}  // namespace zemvo
