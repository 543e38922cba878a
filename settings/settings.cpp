#include "settings/settings.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <utility>

#include "text/text.h"

namespace zemvo {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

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

std::string trimWhiteSpace(std::string_view word) {
  std::u32string cps = text::decodeUtf8(word);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && text::isWhiteSpace(cps[begin])) ++begin;
  while (end > begin && text::isWhiteSpace(cps[end - 1])) --end;
  return text::encodeUtf8(std::u32string_view(cps).substr(begin, end - begin));
}

}  // namespace

AppConfig defaultConfig() {
  return AppConfig{};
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
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

AppConfig decodeConfig(std::string_view bytes) {
  AppConfig config;
  // The parser takes a NUL byte for the end of the text; JSON text never holds one.
  if (bytes.find('\0') != std::string_view::npos) return config;
  const Json object = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return config;
  takeBool(object, "auto_switch", config.AutoSwitch);
  takeBool(object, "double_shift", config.DoubleShift);
  takeBool(object, "secondary_hotkey", config.SecondaryHotkey);
  takeBool(object, "esc_undo", config.EscUndo);
  takeBool(object, "auto_check_updates", config.AutoCheckUpdates);
  takeBool(object, "auto_install_updates", config.AutoInstallUpdates);
  takeList(object, "excluded_processes", config.ExcludedProcesses);
  takeList(object, "user_exceptions", config.UserExceptions);
  takeCount(object, "total_conversions", config.TotalConversions);
  return config;
}

fs::path configFilePathFor(const fs::path& configDir, const fs::path& tempDir) {
  const fs::path& base = configDir.empty() ? tempDir : configDir;
  return base / "Zemvo" / "config.json";
}

std::optional<std::string> ConfigFileSystem::readFile(const fs::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::ios_base::failure&) {
    // libstdc++ reports a failed read (a folder in the file's place) by throwing from the stream buffer.
    return std::nullopt;
  }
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

ConfigStore::ConfigStore(fs::path file, ConfigFileSystem& fs) : file_(std::move(file)), fs_(fs) {}

AppConfig& ConfigStore::loadedLocked() {
  if (!cached_) {
    std::optional<std::string> bytes = fs_.readFile(file_);
    cached_ = bytes ? decodeConfig(*bytes) : defaultConfig();
  }
  return *cached_;
}

AppConfig ConfigStore::get() {
  std::lock_guard lock(mu_);
  return loadedLocked();
}

AppConfig ConfigStore::update(const ConfigEdit& edit) {
  std::lock_guard lock(mu_);
  AppConfig& config = loadedLocked();
  edit(config);
  fs_.createDirectories(file_.parent_path());
  writeFileAtomically(fs_, file_, encodeConfig(config));
  return config;
}

void incrementConversionCount(AppConfig& config) {
  ++config.TotalConversions;
}

bool isProcessExcluded(ConfigStore& store, std::string_view processName) {
  if (processName.empty()) return false;
  const std::string name = text::toLower(processName);
  const AppConfig config = store.get();
  if (!config.ExcludedProcesses) return false;
  for (const std::string& entry : *config.ExcludedProcesses) {
    if (text::toLower(entry) == name) return true;
  }
  return false;
}

WordSet userExceptionsMap(ConfigStore& store) {
  const AppConfig config = store.get();
  WordSet set;
  if (!config.UserExceptions) return set;
  set.reserve(config.UserExceptions->size());
  for (const std::string& entry : *config.UserExceptions) set.insert(text::toLower(entry));
  return set;
}

void addUserException(ConfigStore& store, std::string_view word) {
  std::string normalized = text::toLower(trimWhiteSpace(word));
  if (normalized.empty()) return;
  store.update([&normalized](AppConfig& config) {
    static const std::vector<std::string> none;
    const std::vector<std::string>& previous = config.UserExceptions ? *config.UserExceptions : none;
    for (const std::string& entry : previous) {
      if (equalIgnoringCase(entry, normalized)) return;
    }
    std::vector<std::string> list;
    list.reserve(previous.size() + 1);
    list.push_back(normalized);
    list.insert(list.end(), previous.begin(), previous.end());
    config.UserExceptions = std::move(list);
  });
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

AppConfig getConfig() {
  return processConfigStore().get();
}

AppConfig updateConfig(const ConfigEdit& edit) {
  return processConfigStore().update(edit);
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
