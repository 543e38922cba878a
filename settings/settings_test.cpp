/*
 * Checks the settings from the text format up to a store shared by threads. The format tests call
 * the encoder and decoder directly; the store tests run a ConfigStore over a ConfigFileSystem,
 * either the real one in a fresh folder or a subclass that fails chosen steps, keeps files in
 * memory or holds writes at a gate. An update is on the file system when it returns, but a posted
 * edit is written later, so tests call flush or end the store before they look at the file. The
 * file system has to outlive its store, which still writes through it while ending, and so it is
 * declared first.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#endif

namespace zemvo {

// gtest looks this name up to print a record.
void PrintTo(const AppConfig& config, std::ostream* out) {  // NOLINT(readability-identifier-naming)
  *out << encodeConfig(config);
}

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Builds an expected record from a default-constructed AppConfig, so a test names just the fields
// that differ from the defaults.
AppConfig edited(const std::function<void(AppConfig&)>& edit) {
  AppConfig config;
  edit(config);
  return config;
}

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons need. A file that
// cannot be opened reads as an empty string.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the part of another program or a hand edit: it makes the folders and overwrites the file
// in place, without the store knowing.
void writeBytes(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sorted because directory iteration has no defined order. Comparing the whole listing also
// reveals a temporary file left beside config.json.
std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Counts completed writes and can fail one step of the atomic write.
class ScriptedFileSystem : public ConfigFileSystem {
 public:
  // cutShort leaves half of the temporary file on the disk and reports failure; replace lets the
  // temporary file be written in full and then refuses the rename.
  enum class Failure { none, cutShort, replace };
  Failure failure = Failure::none;
  // Turns removeFile into a no-op, so the temporary file stays behind as it would if the process
  // had died before cleaning up.
  bool crashBeforeCleanup = false;
  int writes = 0;

  bool writeNewFile(const fs::path& file, std::string_view bytes) override {
    if (failure == Failure::cutShort) {
      // Half of the bytes really reach the disk, so the test meets a truncated temporary file and
      // not merely an error code.
      ConfigFileSystem::writeNewFile(file, bytes.substr(0, bytes.size() / 2));
      return false;
    }
    return ConfigFileSystem::writeNewFile(file, bytes);
  }
  bool replaceFile(const fs::path& from, const fs::path& to) override {
    if (failure == Failure::replace) return false;
    bool ok = ConfigFileSystem::replaceFile(from, to);
    // Counted after the rename has succeeded, so a refused or failed replacement does not add to
    // the count.
    writes += ok ? 1 : 0;
    return ok;
  }
  void removeFile(const fs::path& file) override {
    if (!crashBeforeCleanup) ConfigFileSystem::removeFile(file);
  }
};

// Keeps the files in memory; the store calls it under its lock only.
class MemoryFileSystem : public ConfigFileSystem {
 public:
  // Tests read and change this map directly and it has no lock of its own. After posting an edit,
  // call flush before touching it, or the access races with the background write.
  std::map<fs::path, std::string> files;

  Read readFile(const fs::path& file) override {
    auto it = files.find(file);
    // A default Read stands for a file that does not exist, as opposed to the unreadable status
    // that other tests return on purpose.
    if (it == files.end()) return {};
    return {Read::Status::read, it->second};
  }
  void createDirectories(const fs::path&) override {}
  bool writeNewFile(const fs::path& file, std::string_view bytes) override {
    // emplace does not overwrite: if the name is taken it returns false, the same result O_EXCL
    // gives on a real disk.
    return files.emplace(file, std::string(bytes)).second;
  }
  bool replaceFile(const fs::path& from, const fs::path& to) override {
    // Taking the node out removes the old name, so after a successful replacement only the target
    // is left. A missing source is a failure and leaves the target untouched.
    auto node = files.extract(from);
    if (node.empty()) return false;
    files[to] = std::move(node.mapped());
    return true;
  }
  void removeFile(const fs::path& file) override { files.erase(file); }
};

// Files in memory behind a gate: while it is closed, every write of a temporary file stops before it
// starts. Records the count of each record that reaches "config.json", in order.
class GatedFileSystem : public MemoryFileSystem {
 public:
  explicit GatedFileSystem(bool closed) : closed_(closed) {}

  bool writeNewFile(const fs::path& file, std::string_view bytes) override {
    std::unique_lock lock(mu_);
    // The arrival is counted before the wait, so waitForAWrite can return while this write is
    // still held. The wait releases mu_, which lets the test open the gate or read the counts
    // meanwhile.
    ++arrived_;
    // One condition variable serves two conditions, an arrival and the opening of the gate, so
    // every waiter is woken and checks its own.
    changed_.notify_all();
    changed_.wait(lock, [this] { return !closed_; });
    return MemoryFileSystem::writeNewFile(file, bytes);
  }
  bool replaceFile(const fs::path& from, const fs::path& to) override {
    // Held while the map changes, because countOnDisk reads the same map from a test thread.
    std::lock_guard lock(mu_);
    const bool ok = MemoryFileSystem::replaceFile(from, to);
    // Decodes what has just landed under the final name, so counts_ shows the successive contents
    // of the file and not the edits that were asked for.
    if (ok && to == "config.json") counts_.push_back(decodeConfig(files[to]).TotalConversions);
    return ok;
  }

  // arrived_ is not reset, so this waits for the first write only; later calls return at once.
  void waitForAWrite() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return arrived_ > 0; });
  }
  // Opens the gate for good: the held write goes on and later ones pass straight through.
  void open() {
    std::lock_guard lock(mu_);
    closed_ = false;
    changed_.notify_all();
  }
  std::vector<std::int64_t> writtenCounts() {
    std::lock_guard lock(mu_);
    return counts_;
  }
  // A missing file would be added as an empty entry here, and that decodes to the default count of
  // 0.
  std::int64_t countOnDisk() {
    std::lock_guard lock(mu_);
    return decodeConfig(files["config.json"]).TotalConversions;
  }

 private:
  // Guards closed_, arrived_ and counts_, and also the inherited map during the calls overridden
  // here.
  std::mutex mu_;
  std::condition_variable changed_;
  bool closed_;
  int arrived_ = 0;
  std::vector<std::int64_t> counts_;
};

// A fresh folder per test, removed afterwards.
class SettingsDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random number keeps test processes running at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("zemvo-settings-test-" + std::to_string(random()));
    fs::create_directories(dir_);
    // The Zemvo folder is named but not made, so tests can see whether the store creates it and
    // when.
    file_ = dir_ / "Zemvo" / "config.json";
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot fail a test that
    // has passed.
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  fs::path file_;
};

// ---- The file format ----

TEST(EncodeConfig, WritesTheDefaultsByteForByte) {
  // вк, тг: VK and Telegram
  const char* expected =
      "{\n"
      "  \"auto_switch\": true,\n"
      "  \"double_shift\": true,\n"
      "  \"secondary_hotkey\": true,\n"
      "  \"esc_undo\": true,\n"
      "  \"auto_check_updates\": true,\n"
      "  \"auto_install_updates\": true,\n"
      "  \"excluded_processes\": [\n"
      "    \"cmd.exe\",\n"
      "    \"powershell.exe\",\n"
      "    \"pwsh.exe\",\n"
      "    \"windowsterminal.exe\",\n"
      "    \"code.exe\",\n"
      "    \"cursor.exe\",\n"
      "    \"idea64.exe\",\n"
      "    \"pycharm64.exe\",\n"
      "    \"1password.exe\",\n"
      "    \"keepassxc.exe\",\n"
      "    \"bitwarden.exe\"\n"
      "  ],\n"
      "  \"user_exceptions\": [\n"
      "    \"вк\",\n"
      "    \"тг\",\n"
      "    \"vk\",\n"
      "    \"tg\"\n"
      "  ],\n"
      "  \"total_conversions\": 0,\n"
      "  \"selection_hotkey\": true,\n"
      "  \"correct_injected_keys\": false,\n"
      "  \"secondary_hotkey_keys\": \"Ctrl+Shift+L\",\n"
      "  \"selection_hotkey_keys\": \"Shift+Pause\",\n"
      "  \"selection_hotkey_alt_keys\": \"Ctrl+Alt+Shift+F12\"\n"
      "}";
  // Fixes the key order, the two-space indent, the unescaped Cyrillic and the missing line end
  // after the last brace. Adding a field or changing a default has to change this text as well.
  EXPECT_EQ(encodeConfig(defaultConfig()), expected);
}

// An empty list is written as [] and an absent one as null. The decoder tells them apart too, so
// neither turns into the default list on the next start. The count is the largest 64-bit signed
// value and must come out in plain digits.
TEST(EncodeConfig, WritesEmptyAndAbsentListsDistinctly) {
  AppConfig config = edited([](AppConfig& c) {
    c.AutoSwitch = false;
    c.AutoInstallUpdates = false;
    c.ExcludedProcesses = Strings{};
    c.UserExceptions = std::nullopt;
    c.TotalConversions = 9223372036854775807;
  });
  EXPECT_EQ(encodeConfig(config),
            "{\n"
            "  \"auto_switch\": false,\n"
            "  \"double_shift\": true,\n"
            "  \"secondary_hotkey\": true,\n"
            "  \"esc_undo\": true,\n"
            "  \"auto_check_updates\": true,\n"
            "  \"auto_install_updates\": false,\n"
            "  \"excluded_processes\": [],\n"
            "  \"user_exceptions\": null,\n"
            "  \"total_conversions\": 9223372036854775807,\n"
            "  \"selection_hotkey\": true,\n"
            "  \"correct_injected_keys\": false,\n"
            "  \"secondary_hotkey_keys\": \"Ctrl+Shift+L\",\n"
            "  \"selection_hotkey_keys\": \"Shift+Pause\",\n"
            "  \"selection_hotkey_alt_keys\": \"Ctrl+Alt+Shift+F12\"\n"
            "}");
}

TEST(EncodeConfig, RoundTripsThroughTheDecoder) {
  // The first record is the defaults, the second moves flags, lists and chords away from them, and
  // the third holds strings that need escaping and the lowest possible count.
  const AppConfig configs[] = {
      defaultConfig(),
      edited([](AppConfig& c) {
        c.DoubleShift = false;
        c.SecondaryHotkey = false;
        c.EscUndo = false;
        c.AutoCheckUpdates = false;
        c.ExcludedProcesses = std::nullopt;
        c.UserExceptions = Strings{};
        c.TotalConversions = -42;
        c.SelectionHotkey = false;
        c.CorrectInjectedKeys = true;
        // Fields left out of the braces stay at their defaults, so a chord names just the
        // modifiers it has.
        c.SecondaryHotkeyKeys = HotkeyChord{.alt = true, .shift = true, .vk = 0x7A};  // Alt+Shift+F11
        c.SelectionHotkeyKeys = HotkeyChord{.control = true, .vk = 0x6B};             // Ctrl+Num+
        // Here 0x13 is the Pause key, the same code the decoding cases below expect for \"Pause\".
        c.SelectionHotkeyAltKeys = HotkeyChord{.control = true, .shift = true, .vk = 0x13};
      }),
      edited([](AppConfig& c) {
        // «привет» (hello), a quote, a backslash, a control character and an embedded NUL
        c.UserExceptions = Strings{"привет", "a\"b\\c", "tab\there", std::string("nul\0x", 5), ""};
        // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit
        // literal, so the minus sign cannot simply be put in front of it.
        c.TotalConversions = -9223372036854775807 - 1;
      }),
  };
  for (const AppConfig& config : configs) EXPECT_EQ(decodeConfig(encodeConfig(config)), config);
}

// The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose UTF-8 form is EF BF BD, so
// the file stays valid JSON; written raw, it would make the decoder reject the whole file and lose
// the other settings.
TEST(EncodeConfig, RepairsIllFormedUtf8) {
  AppConfig config = edited([](AppConfig& c) { c.UserExceptions = Strings{"a\xff"}; });
  EXPECT_EQ(decodeConfig(encodeConfig(config)).UserExceptions, Strings{"a\xEF\xBF\xBD"});
}

struct DecodeCase {
  const char* name;
  // A std::string rather than a C string, because some cases contain a NUL byte and need an
  // explicit length.
  std::string file;
  std::function<void(AppConfig&)> expected;  // applied to the defaults
};

// Two levels of failure are kept apart: a bad value costs its own field, while text that is not
// one well-formed object costs the whole record.
TEST(DecodeConfig, TakesWhatItCanAndDefaultsTheRest) {
  // For cases where nothing usable is read and the result must equal the defaults.
  const auto same = [](AppConfig&) {};
  const DecodeCase cases[] = {
      {"empty object", "{}", same},
      {"one flag", R"({"auto_switch": false})", [](AppConfig& c) { c.AutoSwitch = false; }},
      {"every field",
       R"({"auto_switch":false,"double_shift":false,"secondary_hotkey":false,"esc_undo":false,
           "auto_check_updates":false,"auto_install_updates":false,"excluded_processes":["a.exe"],
           "user_exceptions":["ЙЦУ"],"total_conversions":77,"selection_hotkey":false})",
       [](AppConfig& c) {
         // Positional, so the values follow the order in which AppConfig declares its fields. The
         // members after the tenth, injected keys and the three chords, keep their defaults, just
         // as the JSON leaves them out.
         c = AppConfig{false, false, false, false, false, false, Strings{"a.exe"}, Strings{"ЙЦУ"}, 77, false};
       }},
      {"a list replaces the default list", R"({"excluded_processes": ["far.exe"]})",
       [](AppConfig& c) { c.ExcludedProcesses = Strings{"far.exe"}; }},
      {"an empty list stays empty", R"({"excluded_processes": []})",
       [](AppConfig& c) { c.ExcludedProcesses = Strings{}; }},
      {"a null list is absent", R"({"user_exceptions": null})",
       [](AppConfig& c) { c.UserExceptions = std::nullopt; }},
      {"entries are taken as written", R"({"excluded_processes": [" Code.EXE", "", "code"]})",
       [](AppConfig& c) {
         // The decoder neither trims, lowers nor drops entries, so a rewrite returns the user's
         // list as typed. Ignoring case is left to the lookup.
         c.ExcludedProcesses = Strings{" Code.EXE", "", "code"};
       }},
      {"unknown keys are ignored", R"({"theme": "dark", "AUTO_SWITCH": false, "esc_undo": false})",
       [](AppConfig& c) { c.EscUndo = false; }},
      {"a negative count", R"({"total_conversions": -3})", [](AppConfig& c) { c.TotalConversions = -3; }},
      {"the largest count", R"({"total_conversions": 9223372036854775807})",
       [](AppConfig& c) { c.TotalConversions = 9223372036854775807; }},
      {"a byte order mark", "\xEF\xBB\xBF{\"double_shift\": false}",
       [](AppConfig& c) { c.DoubleShift = false; }},
      {"the last of duplicate keys", R"({"esc_undo": true, "esc_undo": false})",
       [](AppConfig& c) { c.EscUndo = false; }},
      // A wrong type leaves its own field at the default; the other fields are still taken.
      {"a flag as a string", R"({"auto_switch": "false", "double_shift": false})",
       [](AppConfig& c) { c.DoubleShift = false; }},
      {"a flag as a number", R"({"auto_switch": 0, "total_conversions": 5})",
       [](AppConfig& c) { c.TotalConversions = 5; }},
      {"a null flag", R"({"esc_undo": null})", same},
      // Files written before the selection hotkey existed lack its key: it reads as on.
      {"a file without the selection key",
       R"({"auto_switch":true,"double_shift":true,"secondary_hotkey":true,"esc_undo":true,
           "auto_check_updates":true,"auto_install_updates":true,"total_conversions":3})",
       [](AppConfig& c) { c.TotalConversions = 3; }},
      {"the selection key off", R"({"selection_hotkey": false})",
       [](AppConfig& c) { c.SelectionHotkey = false; }},
      {"injected keys on", R"({"correct_injected_keys": true})",
       [](AppConfig& c) { c.CorrectInjectedKeys = true; }},
      // The chords: readable strings; one that cannot be read or is refused leaves its default alone.
      {"chords as written",
       R"({"secondary_hotkey_keys": "Alt+Shift+F11", "selection_hotkey_keys": "ctrl + alt + Pause",
           "selection_hotkey_alt_keys": "Ctrl+Num+"})",
       [](AppConfig& c) {
         c.SecondaryHotkeyKeys = HotkeyChord{.alt = true, .shift = true, .vk = 0x7A};
         // Spaces around the plus signs and lower-case modifier names are accepted.
         c.SelectionHotkeyKeys = HotkeyChord{.control = true, .alt = true, .vk = 0x13};
         // In \"Ctrl+Num+\" the last plus belongs to the key's name and is not a separator, so the
         // result is Control with 0x6B.
         c.SelectionHotkeyAltKeys = HotkeyChord{.control = true, .vk = 0x6B};
       }},
      {"a chord that cannot be read", R"({"secondary_hotkey_keys": "Ctrl+Shift+Ж", "esc_undo": false})",
       [](AppConfig& c) { c.EscUndo = false; }},
      {"a chord of the wrong type",
       R"({"secondary_hotkey_keys": 76, "selection_hotkey_keys": ["Shift", "F9"]})", same},
      {"a chord that would type", R"({"secondary_hotkey_keys": "Shift+K"})", same},
      {"a chord that switches the layout", R"({"selection_hotkey_keys": "Alt+Shift"})", same},
      {"a Win chord", R"({"selection_hotkey_alt_keys": "Win+F12"})", same},
      {"an AltGr chord", R"({"secondary_hotkey_keys": "Ctrl+Alt+E"})", same},
      {"a chord another command has by default", R"({"secondary_hotkey_keys": "Shift+Pause"})", same},
      {"two commands given one chord: both keep their defaults",
       R"({"secondary_hotkey_keys": "Ctrl+F9", "selection_hotkey_keys": "Ctrl+F9"})", same},
      {"a chord freed by another command's new chord",
       R"({"secondary_hotkey_keys": "Shift+Pause", "selection_hotkey_keys": "Shift+F9"})",
       [](AppConfig& c) {
         // Clashes are judged on the final set of chords. Selection moves to Shift+F9, which frees
         // its default Shift+Pause for the secondary command. Without that move the same request
         // is refused, as an earlier case shows.
         c.SecondaryHotkeyKeys = defaultSelectionChord;
         c.SelectionHotkeyKeys = HotkeyChord{.shift = true, .vk = 0x78};
       }},
      {"a dropped chord's default taken by another command",
       R"({"secondary_hotkey_keys": "Shift+Pause", "selection_hotkey_alt_keys": "Ctrl+Shift+L"})", same},
      {"a list as a string", R"({"excluded_processes": "cmd.exe", "user_exceptions": ["x"]})",
       [](AppConfig& c) { c.UserExceptions = Strings{"x"}; }},
      {"a list with a number", R"({"user_exceptions": ["x", 1]})", same},
      {"a list of lists", R"({"excluded_processes": [["cmd.exe"]]})", same},
      {"a list as an object", R"({"user_exceptions": {"x": "y"}})", same},
      {"a fractional count", R"({"total_conversions": 3.5, "auto_switch": false})",
       [](AppConfig& c) { c.AutoSwitch = false; }},
      {"a count in exponent form", R"({"total_conversions": 1e3})", same},
      {"a count as a string", R"({"total_conversions": "12"})", same},
      {"a count beyond 64 bits", R"({"total_conversions": 9223372036854775808})", same},
      {"a count far beyond 64 bits", R"({"total_conversions": 123456789012345678901234567890})", same},
      // Anything that is not one well-formed object gives the defaults.
      {"an empty file", "", same},
      {"white space", " \n\t", same},
      {"text", "auto_switch = false", same},
      {"a cut file", R"({"auto_switch": false, "user_exceptions": ["a")", same},
      {"a trailing comma", R"({"auto_switch": false,})", same},
      {"a comment", "// hand edit\n{\"auto_switch\": false}", same},
      {"two objects", R"({"auto_switch": false} {})", same},
      {"an array", R"([{"auto_switch": false}])", same},
      {"null", "null", same},
      {"a number", "42", same},
      {"ill-formed UTF-8 in a string", "{\"auto_switch\": false, \"user_exceptions\": [\"\xff\"]}", same},
      {"a NUL byte after the object", std::string("{\"auto_switch\": false}\0", 23), same},
      {"a NUL byte in a string", std::string("{\"user_exceptions\": [\"a\0b\"]}", 28), same},
      {"deep nesting", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", same},
  };
  // The decoder must also survive the extreme cases: 100000 nested arrays must not exhaust the
  // stack, and 9223372036854775808, one above the largest count, must give the default and not
  // wrap to a negative number.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeConfig(c.file), edited(c.expected));
  }
}

// Changing the lists of one default record must not show in the next one, which would happen if
// records shared their lists.
TEST(DefaultConfig, EachRecordOwnsItsLists) {
  AppConfig first = defaultConfig();
  first.ExcludedProcesses->clear();
  first.UserExceptions->push_back("x");
  // Eleven is the number of processes in the default list spelled out in the first encoding test.
  EXPECT_EQ(defaultConfig().ExcludedProcesses->size(), 11u);
  EXPECT_EQ(defaultConfig().UserExceptions, (Strings{"вк", "тг", "vk", "tg"}));
}

// ---- The file's place ----

TEST(ConfigFilePath, UsesTheTemporaryDirectoryWhenThereIsNoConfigurationDirectory) {
  // Takes both directories as arguments, so the fallback can be tested without touching the
  // environment.
  EXPECT_EQ(configFilePathFor("/home/u/.config", "/tmp"),
            fs::path("/home/u/.config") / "Zemvo" / "config.json");
  EXPECT_EQ(configFilePathFor("", "/tmp"), fs::path("/tmp") / "Zemvo" / "config.json");
}

// Runs with the real environment of the machine, so it checks the shape of the path and not its
// beginning.
TEST(ConfigFilePath, IsAnAbsolutePathInAZemvoFolder) {
  fs::path path = configFilePath();
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ(path.filename(), "config.json");
  EXPECT_EQ(path.parent_path().filename(), "Zemvo");
}

#ifndef _WIN32
TEST(UserConfigDir, FollowsXdgConfigHomeThenHome) {
  // A null pointer stands for an unset variable, which is a different case from one set to the
  // empty string.
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf"},
      {"", "/home/u", "/home/u/.config"},
      {"relative", "/home/u", "/home/u/.config"},
      {nullptr, "/home/u", "/home/u/.config"},
      {nullptr, nullptr, ""},
  };
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied into strings because setenv and unsetenv may invalidate the pointers getenv returned,
  // and the old values are needed at the end.
  const std::optional<std::string> xdgBefore = savedXdg ? std::optional<std::string>(savedXdg) : std::nullopt;
  const std::optional<std::string> homeBefore =
      savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
  // Null removes the variable, so the same helper both sets up a case and restores a variable that
  // was not set before the test.
  const auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& c : cases) {
    set("XDG_CONFIG_HOME", c.xdg);
    set("HOME", c.home);
    // EXPECT and not ASSERT: a failure must not leave the function before the environment is
    // restored, since later tests in this process share it.
    EXPECT_EQ(userConfigDir(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
  }
  set("XDG_CONFIG_HOME", xdgBefore ? xdgBefore->c_str() : nullptr);
  set("HOME", homeBefore ? homeBefore->c_str() : nullptr);
}
#endif

// ---- The store ----

TEST_F(SettingsDiskTest, WithoutAFileGivesTheDefaultsAndWritesNothing) {
  ConfigFileSystem disk;
  ConfigStore store(file_, disk);
  EXPECT_EQ(store.get(), defaultConfig());
  // Even the folder must not appear: merely starting the program leaves no trace on the disk.
  EXPECT_FALSE(fs::exists(file_.parent_path()));
}

TEST_F(SettingsDiskTest, AnUnreadableFileGivesTheDefaultsAndIsNeverWritten) {
  fs::create_directories(file_);  // a folder where the file should be
  // Counts the reads and skips the waiting between them, so the retries cost no time.
  struct NoPause : ConfigFileSystem {
    int reads = 0;
    Read readFile(const fs::path& file) override {
      ++reads;
      return ConfigFileSystem::readFile(file);
    }
    void pause(std::chrono::milliseconds) override {}
  } disk;
  ConfigStore store(file_, disk);
  EXPECT_EQ(store.get(), defaultConfig());
  EXPECT_GT(disk.reads, 1) << "read once more before giving up";
  // The update still works in memory: the default count of 0 becomes 1 although nothing can be
  // saved.
  EXPECT_EQ(store.update(incrementConversionCount).TotalConversions, 1);
  EXPECT_TRUE(fs::is_directory(file_));
  // The listing would show a temporary file or a .bad copy if the store had tried to write or to
  // move the folder aside.
  EXPECT_EQ(folderEntries(file_.parent_path()), Strings{"config.json"});
}

// A file another program holds for a moment (a virus scanner at sign-in) is read once it lets go; one
// it keeps is never overwritten with the defaults.
TEST(UnreadableSettingsFile, IsReadAgainAndLeftAloneWhileLocked) {
  // One and three refused reads stand for a brief lock that the retries outlast; a thousand stands
  // for a lock that outlasts them.
  for (const int lockedReads : {1, 3, 1000}) {
    SCOPED_TRACE(lockedReads);
    struct Locked : MemoryFileSystem {
      int lockedReads = 0;
      int pauses = 0;
      Read readFile(const fs::path& file) override {
        if (lockedReads > 0) {
          // Each refused read uses up one of the lock, so with 3 the fourth read succeeds after
          // three pauses.
          --lockedReads;
          return {Read::Status::unreadable, {}};
        }
        return MemoryFileSystem::readFile(file);
      }
      void pause(std::chrono::milliseconds) override { ++pauses; }
    } memory;
    memory.lockedReads = lockedReads;
    const std::string mine = R"({"auto_switch": false})";
    memory.files["config.json"] = mine;
    ConfigStore store("config.json", memory);
    // The store pauses at most five times. Changing the number of retries means changing this
    // bound and the 5 expected below.
    const bool released = lockedReads < 5;
    // The file says false and the default is true, so the flag shows which of the two the store is
    // using.
    EXPECT_EQ(store.get().AutoSwitch, !released);
    EXPECT_EQ(memory.pauses, released ? lockedReads : 5);
    store.update(incrementConversionCount);
    postUserException(store, "word");
    // The word was only posted, so without this the check of the file could run before a wrong
    // write had happened.
    EXPECT_TRUE(store.flush(std::chrono::minutes(1)));
    EXPECT_EQ(store.get().TotalConversions, 1);
    // Once released, the file is rewritten with the edits and differs from the original; while
    // locked it must stay byte for byte the same.
    EXPECT_EQ(memory.files["config.json"] == mine, !released);
    EXPECT_EQ(memory.files.count("config.json.bad"), 0u);
  }
}

// Three folder levels are missing under dir_, so creating just the last one would not be enough.
TEST_F(SettingsDiskTest, FirstUpdateCreatesTheFoldersAndTheFile) {
  const fs::path file = dir_ / "a" / "b" / "Zemvo" / "config.json";
  ConfigFileSystem disk;
  ConfigStore store(file, disk);
  AppConfig after = store.update(incrementConversionCount);
  AppConfig expected = edited([](AppConfig& c) { c.TotalConversions = 1; });
  EXPECT_EQ(after, expected);
  EXPECT_EQ(readBytes(file), encodeConfig(expected));
  EXPECT_EQ(folderEntries(file.parent_path()), Strings{"config.json"});
}

#ifndef _WIN32
TEST_F(SettingsDiskTest, CreatesTheFolderAs0755AndTheFileAs0644) {
  const fs::path file = dir_ / "a" / "Zemvo" / "config.json";
  // The mask is fixed because it is taken off the requested modes: under 077 the folder would end
  // up as 0700. It applies to the whole process, so it is put back before the checks, which may
  // leave the test early.
  mode_t saved = umask(022);
  ConfigFileSystem disk;
  ConfigStore store(file, disk);
  store.update(incrementConversionCount);
  umask(saved);
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "a").c_str(), &info), 0);
  // st_mode holds the file type as well; the mask keeps the permission bits only.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}
#endif

// A hand edit is taken in by the watcher's reload, never overwritten by a change made before it.
TEST_F(SettingsDiskTest, ReadsTheFileOnceAndLeavesHandEditsToTheReload) {
  writeBytes(file_, R"({"total_conversions": 5})");
  ConfigFileSystem disk;
  ConfigStore store(file_, disk);
  EXPECT_EQ(store.get().TotalConversions, 5);

  const std::string handEdit = R"({"total_conversions": 100, "auto_switch": false})";
  writeBytes(file_, handEdit);
  // The store answers from memory: it still gives 5 although the file now says 100.
  EXPECT_EQ(store.get(), edited([](AppConfig& c) { c.TotalConversions = 5; }));

  AppConfig after = store.update(incrementConversionCount);
  // 5 becomes 6 in memory, yet the file keeps the hand edit because its content is no longer what
  // the store last read or wrote.
  EXPECT_EQ(after, edited([](AppConfig& c) { c.TotalConversions = 6; }));
  EXPECT_EQ(readBytes(file_), handEdit);
  EXPECT_EQ(store.reloadIfChanged().outcome, ConfigReload::Outcome::applied);
  // After the reload the count goes on from the file's 100 to 101. The 6 held in memory is given
  // up.
  after = store.update(incrementConversionCount);
  EXPECT_EQ(after, edited([](AppConfig& c) {
              c.TotalConversions = 101;
              c.AutoSwitch = false;
            }));
  EXPECT_EQ(readBytes(file_), encodeConfig(after));
}

TEST_F(SettingsDiskTest, MovesAFileThatIsNotJsonAsideBeforeReplacingIt) {
  // The comma before the closing brace makes the text invalid JSON, although a person would still
  // see the settings in it.
  const std::string handEdit = "{\"auto_switch\": false,\n  \"user_exceptions\": [\"мой\"],}";
  writeBytes(file_, handEdit);
  ConfigFileSystem disk;
  ConfigStore store(file_, disk);
  EXPECT_EQ(store.get(), defaultConfig());
  store.update([](AppConfig& c) { c.DoubleShift = false; });
  EXPECT_EQ(readBytes(file_), encodeConfig(edited([](AppConfig& c) { c.DoubleShift = false; })));
  // The user's text must survive in full, as it is the only copy from which the settings could be
  // mended by hand.
  EXPECT_EQ(readBytes(dir_ / "Zemvo" / "config.json.bad"), handEdit);
  EXPECT_EQ(folderEntries(file_.parent_path()), (Strings{"config.json", "config.json.bad"}));
}

TEST(UnreadableSettingsFile, IsMovedAsideOnlyWhenItCannotBeReadAsSettings) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    // The content of config.json.bad before the store starts, or nothing if there is no such file.
    std::optional<std::string> olderBad;
    bool moveRefused;
    bool movedAside;
  };
  const Case cases[] = {
      {"not JSON", "auto_switch = false", std::nullopt, false, true},
      {"cut short", R"({"auto_switch": false, "user_exceptions": ["мой", ")", std::nullopt, false, true},
      {"not an object", R"(["cmd.exe"])", std::nullopt, false, true},
      {"an older .bad is replaced", R"({"auto_switch": fals})", "older", false, true},
      {"values of the wrong type are read, not moved", R"({"auto_switch": "no", "user_exceptions": ["мой"]})",
       std::nullopt, false, false},
      {"a readable file leaves an older .bad alone", "{}", "older", false, false},
      {"no file", std::nullopt, std::nullopt, false, false},
      {"white space only: nothing to keep", " \n", std::nullopt, false, false},
      {"a refused move leaves the file alone", "auto_switch = false", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refuses only the move to the .bad name. An ordinary write would still succeed, so an
    // unchanged config.json shows that the store chose not to write.
    struct Refusing : MemoryFileSystem {
      bool refuse = false;
      bool replaceFile(const fs::path& from, const fs::path& to) override {
        return !(refuse && to == "config.json.bad") && MemoryFileSystem::replaceFile(from, to);
      }
    } memory;
    memory.refuse = c.moveRefused;
    if (c.file) memory.files["config.json"] = *c.file;
    if (c.olderBad) memory.files["config.json.bad"] = *c.olderBad;
    ConfigStore store("config.json", memory);
    const AppConfig loaded = store.get();
    // Uses find because operator[] would create the entry and make an absent file look like an
    // empty one.
    const auto badFile = [&]() -> std::optional<std::string> {
      auto it = memory.files.find("config.json.bad");
      return it == memory.files.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Checked before any edit: the file is moved aside when it is loaded, not at the first write.
    EXPECT_EQ(badFile(), c.movedAside ? c.file : c.olderBad);

    const AppConfig after = store.update(incrementConversionCount);
    EXPECT_EQ(after.TotalConversions, loaded.TotalConversions + 1);
    EXPECT_EQ(store.get(), after);
    // Checked again after a write, which must neither touch the saved copy nor make a new one.
    EXPECT_EQ(badFile(), c.movedAside ? c.file : c.olderBad);
    // A file that could be neither read nor moved keeps the user's text; the change lives in memory.
    EXPECT_EQ(memory.files.count("config.json") ? memory.files["config.json"] : "(none)",
              c.moveRefused ? *c.file : encodeConfig(after));
  }
}

// The second inversion brings the record back to the defaults, and it must still be written;
// skipping it would leave the first inversion on the disk.
TEST_F(SettingsDiskTest, InvertingAFlagTwiceRestoresItAndWritesBothTimes) {
  ScriptedFileSystem disk;
  ConfigStore store(file_, disk);
  const auto invert = [](AppConfig& c) { c.AutoSwitch = !c.AutoSwitch; };
  EXPECT_FALSE(store.update(invert).AutoSwitch);
  EXPECT_TRUE(store.update(invert).AutoSwitch);
  EXPECT_EQ(disk.writes, 2);
  EXPECT_EQ(readBytes(file_), encodeConfig(defaultConfig()));
}

TEST_F(SettingsDiskTest, KeepsANullListAbsentAndWritesItBackAsNull) {
  writeBytes(file_, R"({"excluded_processes": null, "user_exceptions": []})");
  ConfigFileSystem disk;
  ConfigStore store(file_, disk);
  // cmd.exe is in the default list, so a match here would mean that null had been read as the
  // defaults.
  EXPECT_FALSE(isProcessExcluded(store, "cmd.exe"));
  store.update(incrementConversionCount);
  const std::string written = readBytes(file_);
  EXPECT_NE(written.find("\n  \"excluded_processes\": null,\n  \"user_exceptions\": [],\n"),
            std::string::npos)
      << written;
}

TEST_F(SettingsDiskTest, SnapshotsDoNotChangeWithLaterEdits) {
  ConfigFileSystem disk;
  ConfigStore store(file_, disk);
  const AppConfig before = store.get();
  const std::shared_ptr<const ConfigSnapshot> snapshot = store.snapshot();
  // A full copy taken before the edits. Without it, a change inside the shared snapshot could not
  // be noticed, as there would be nothing old to compare with.
  const ConfigSnapshot copy = *snapshot;

  // Four edits follow, two synchronous and two posted, and each adds one to the version, which
  // gives the 4 expected below.
  addUserException(store, "word");
  store.update([](AppConfig& c) { c.ExcludedProcesses->push_back("far.exe"); });
  store.post([](AppConfig& c) { c.AutoSwitch = false; });
  postUserException(store, "Other");

  EXPECT_EQ(before, defaultConfig());
  EXPECT_EQ(snapshot->config, defaultConfig());
  EXPECT_EQ(snapshot->excluded, copy.excluded);
  EXPECT_EQ(snapshot->userExceptions, copy.userExceptions);
  // The state loaded at the start has version 0; only edits raise it.
  EXPECT_EQ(snapshot->version, 0u);
  EXPECT_FALSE(snapshot->isExcluded("FAR.EXE"));

  const std::shared_ptr<const ConfigSnapshot> now = store.snapshot();
  EXPECT_EQ(now->version, 4u);
  EXPECT_FALSE(now->config.AutoSwitch);
  EXPECT_TRUE(now->isExcluded("FAR.EXE"));
  EXPECT_TRUE(now->userExceptions.contains("other"));
  EXPECT_TRUE(now->userExceptions.contains("word"));
  EXPECT_TRUE(store.flush(std::chrono::minutes(1)));
  // A second store reads the file afresh, so this compares what was saved with what the first
  // store held. It needs the flush before it because two of the edits were posted.
  EXPECT_EQ(ConfigStore(file_, disk).get(), now->config);
}

TEST(ConfigReader, KeepsItsSnapshotUntilAnEditPublishesANewerOne) {
  MemoryFileSystem memory;
  ConfigStore store("config.json", memory);
  ConfigReader reader(store);
  // The plain address is enough to tell whether the reader still holds the same snapshot. It is
  // not used after the first edit, since nothing in this test keeps that snapshot alive.
  const ConfigSnapshot* first = reader.current().get();
  EXPECT_EQ(reader.current().get(), first);
  // The reader shares the store's own snapshot and does not copy it.
  EXPECT_EQ(first, store.snapshot().get());

  store.post([](AppConfig& c) { c.AutoSwitch = false; });
  // A posted edit is visible to the next read at once, without waiting for the disk.
  EXPECT_FALSE(reader.current()->config.AutoSwitch);
  store.update(incrementConversionCount);
  EXPECT_EQ(reader.current()->version, 2u);
  EXPECT_EQ(reader.current().get(), store.snapshot().get());
  EXPECT_TRUE(store.flush(std::chrono::minutes(1)));
}

TEST_F(SettingsDiskTest, AFailedWriteKeepsTheEditInMemory) {
  ScriptedFileSystem disk;
  disk.failure = ScriptedFileSystem::Failure::replace;
  ConfigStore store(file_, disk);
  // A failed save is not reported through the return value: update still gives the edited record,
  // and the session goes on with it.
  EXPECT_FALSE(store.update([](AppConfig& c) { c.EscUndo = false; }).EscUndo);
  EXPECT_FALSE(store.get().EscUndo);
  EXPECT_FALSE(fs::exists(file_));
}

// ---- Changes made by other programs ----

TEST(ConfigSyntaxError, LineAndColumnOfTheFirstByteTheParserCannotTake) {
  const struct {
    const char* what;
    std::string file;
    std::optional<ConfigSyntaxError> error;
  } cases[] = {
      {"valid", R"({"auto_switch": false})", std::nullopt},
      {"a missing comma", "{\n  \"auto_switch\": false\n  \"esc_undo\": true\n}", ConfigSyntaxError{3, 12}},
      {"columns count characters", "{\"user_exceptions\": [\"привет\" \"x\"]}", ConfigSyntaxError{1, 33}},
      {"a trailing comma", "{\n\"a\": 1,\n}", ConfigSyntaxError{3, 1}},
      {"cut short", "{\n\"a\": [", ConfigSyntaxError{2, 7}},
      {"no object", "  [1]", ConfigSyntaxError{1, 3}},
      {"a byte order mark is no column", "\xEF\xBB\xBF{,}", ConfigSyntaxError{1, 2}},
      {"a NUL byte", std::string("{\"a\":\0}", 7), ConfigSyntaxError{1, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(configSyntaxError(c.file), c.error);
  }
  // Users see this sentence, so its wording is fixed here, with the line first and the column
  // second.
  EXPECT_EQ(brokenConfigMessage({3, 14}),
            "Ошибка в config.json: строка 3, столбец 14. Zemvo оставляет файл как есть и работает с прежними "
            "настройками, пока файл не исправлен.");
}

// A store over files in memory that other programs change behind its back.
class ConfigReloadTest : public ::testing::Test {
 protected:
  using Outcome = ConfigReload::Outcome;
  // Gives a reference for both reading and overwriting. If the file is missing, the call itself
  // creates an empty one, so a test about a deleted file must not use it before the reload.
  std::string& file() { return memory_.files["config.json"]; }
  ConfigReload::Outcome reload() { return store_.reloadIfChanged().outcome; }

  MemoryFileSystem memory_;
  // Declared after memory_, so it is built later and destroyed first, while the files it writes to
  // still exist.
  ConfigStore store_{"config.json", memory_};
};

TEST_F(ConfigReloadTest, ValidChangesApplyAndOwnWritesAreNotReloaded) {
  store_.update([](AppConfig& c) { c.EscUndo = false; });
  // Remembered to show that looking at its own write publishes nothing, which would make readers
  // fetch a new snapshot for no reason.
  const std::uint64_t written = store_.publishedVersion();
  EXPECT_EQ(reload(), Outcome::unchanged);  // its own write
  EXPECT_EQ(store_.publishedVersion(), written);

  file() = R"({"auto_switch": false, "secondary_hotkey_keys": "Alt+F9"})";
  // A copy, because file() refers to the live entry and comparing that with itself would prove
  // nothing.
  const std::string edited = file();
  EXPECT_EQ(reload(), Outcome::applied);
  EXPECT_FALSE(store_.get().AutoSwitch);
  EXPECT_TRUE(store_.get().EscUndo);  // the file's record replaces the whole record
  EXPECT_EQ(store_.get().SecondaryHotkeyKeys, parseChord("Alt+F9"));
  EXPECT_GT(store_.publishedVersion(), written);
  // Lets a pending write finish, so that an unwanted write-back would be seen by the next check.
  EXPECT_TRUE(store_.flush(std::chrono::seconds(30)));
  EXPECT_EQ(file(), edited);  // taken in, not written back
  EXPECT_EQ(reload(), Outcome::unchanged);

  // The next change is written over the file's record.
  store_.update([](AppConfig& c) { c.DoubleShift = false; });
  // AutoSwitch came from the other program and DoubleShift from the store; both in the file show
  // that the edit was made on top of the loaded record.
  EXPECT_FALSE(decodeConfig(file()).AutoSwitch);
  EXPECT_FALSE(decodeConfig(file()).DoubleShift);
  EXPECT_EQ(reload(), Outcome::unchanged);
}

// A change made in the moment between another program's save and the watcher's look does not
// overwrite that save: the save is loaded and wins.
TEST_F(ConfigReloadTest, AnotherProgramsSaveIsNotOverwrittenBeforeItIsLoaded) {
  // Makes the store write the file itself, so that it has content of its own to compare the other
  // program's save with.
  store_.update([](AppConfig& c) { c.EscUndo = false; });
  file() = R"({"auto_switch": false})";
  const std::string saved = file();
  // The edit goes into memory, but the write is held back because the file no longer holds what
  // the store left there.
  store_.update([](AppConfig& c) { c.DoubleShift = false; });
  store_.post(incrementConversionCount);
  EXPECT_TRUE(store_.flush(std::chrono::seconds(30)));
  EXPECT_EQ(file(), saved);
  EXPECT_EQ(reload(), Outcome::applied);
  EXPECT_FALSE(store_.get().AutoSwitch);
  // The edit made before the reload is lost: the loaded record lacks this key, so the default true
  // returns.
  EXPECT_TRUE(store_.get().DoubleShift);
  // Taken in: later changes are written again.
  store_.update([](AppConfig& c) { c.EscUndo = false; });
  // Taking the file in makes its content the known one again, which ends the block on writing.
  EXPECT_EQ(decodeConfig(file()), store_.get());
}

TEST_F(ConfigReloadTest, ABrokenFileIsLeftAloneUntilItParsesAgain) {
  store_.update([](AppConfig& c) { c.EscUndo = false; });
  const std::string broken = "{\n  \"auto_switch\": false,\n}";
  file() = broken;
  const ConfigReload found = store_.reloadIfChanged();
  EXPECT_EQ(found.outcome, Outcome::broken);
  EXPECT_EQ(found.error, (ConfigSyntaxError{3, 1}));
  EXPECT_FALSE(store_.get().EscUndo);  // the settings it had
  EXPECT_TRUE(store_.get().AutoSwitch);
  EXPECT_EQ(reload(), Outcome::unchanged);  // reported once

  // Changes stay in memory; nothing is written, nothing moved aside.
  store_.update([](AppConfig& c) { c.DoubleShift = false; });
  store_.post(incrementConversionCount);
  EXPECT_TRUE(store_.flush(std::chrono::seconds(30)));
  EXPECT_FALSE(store_.get().DoubleShift);
  EXPECT_EQ(file(), broken);
  // One file means neither a .bad copy nor a leftover temporary file. A running store leaves a
  // broken file in place, unlike a store that meets one while loading.
  EXPECT_EQ(memory_.files.size(), 1u);

  // Broken another way: reported again, with its own place.
  file() = "{\"auto_switch\" false}";
  // The colon is missing after the key. The word false takes columns 16 to 20, and its end is
  // reported.
  EXPECT_EQ(store_.reloadIfChanged().error, (ConfigSyntaxError{1, 20}));

  // Emptied for a moment: nothing happens.
  file() = "";
  // Some programs empty a file before they write it, so an empty file is neither an error nor a
  // reason to return to the defaults.
  EXPECT_EQ(reload(), Outcome::unchanged);

  // Mended: loaded, and written again from then on.
  file() = R"({"auto_switch": false})";
  EXPECT_EQ(reload(), Outcome::applied);
  EXPECT_FALSE(store_.get().AutoSwitch);
  // The change made while the file was broken is dropped: the mended file replaces the whole
  // record.
  EXPECT_TRUE(store_.get().DoubleShift);
  store_.update([](AppConfig& c) { c.EscUndo = false; });
  EXPECT_EQ(decodeConfig(file()), store_.get());
}

TEST_F(ConfigReloadTest, ADeletedFileIsWrittenAfreshByTheNextChange) {
  store_.update([](AppConfig& c) { c.AutoSwitch = false; });
  file() = "{oops";
  EXPECT_EQ(reload(), Outcome::broken);
  memory_.files.clear();
  // A missing file is no change and keeps the settings in memory, but it ends the block that the
  // broken text had put on writing.
  EXPECT_EQ(reload(), Outcome::unchanged);
  store_.update([](AppConfig& c) { c.EscUndo = false; });
  // Also fails if the file was not written: file() would then create an empty one, which decodes
  // to the default true.
  EXPECT_FALSE(decodeConfig(file()).EscUndo);
}

// ---- The atomic write ----

TEST_F(SettingsDiskTest, AWriteThatFailsMidwayLeavesTheOldFile) {
  struct Case {
    const char* name;
    ScriptedFileSystem::Failure failure;
    // Whether the temporary file is left behind, as if the process had ended at the point of
    // failure.
    bool crashBeforeCleanup;
  };
  const Case cases[] = {
      {"temporary file cut short", ScriptedFileSystem::Failure::cutShort, false},
      {"temporary file cut short, no clean-up", ScriptedFileSystem::Failure::cutShort, true},
      {"replacement refused", ScriptedFileSystem::Failure::replace, false},
      {"replacement refused, no clean-up", ScriptedFileSystem::Failure::replace, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left, since two of the cases keep a temporary file that would
    // spoil the count below.
    fs::remove_all(file_.parent_path());
    ConfigFileSystem disk;
    // The temporary store writes before update returns and is gone at the end of the statement, so
    // the file holds 41 before the failing store opens it.
    ConfigStore(file_, disk).update([](AppConfig& config) { config.TotalConversions = 41; });
    const std::string old = readBytes(file_);

    ScriptedFileSystem failing;
    failing.failure = c.failure;
    failing.crashBeforeCleanup = c.crashBeforeCleanup;
    ConfigStore(file_, failing).update([](AppConfig& config) {
      config.TotalConversions = 42;
      config.UserExceptions = std::nullopt;
    });

    EXPECT_EQ(readBytes(file_), old);
    // A new store must load the old count even with a half-written temporary file lying beside it.
    EXPECT_EQ(ConfigStore(file_, disk).get().TotalConversions, 41);
    // Two entries are config.json and the temporary file that was not removed; one means the
    // clean-up ran.
    EXPECT_EQ(folderEntries(file_.parent_path()).size(), c.crashBeforeCleanup ? 2u : 1u);
  }
}

#ifndef _WIN32
// A writer killed at arbitrary moments of rewriting a large file never leaves a file that fails to load.
TEST_F(SettingsDiskTest, AWriterKilledMidWriteLeavesALoadableFile) {
  // Large enough for a write to take a while, so that the kill has a fair chance of landing inside
  // it.
  constexpr std::size_t kWords = 40000;
  // Both texts have the same length and differ in the first letter of each word, so a mixture
  // would have the right size but match neither.
  const auto filled = [](char letter) {
    Strings words;
    words.reserve(kWords);
    for (std::size_t i = 0; i < kWords; ++i) words.push_back(std::string(1, letter) + std::to_string(i));
    return encodeConfig(edited([&](AppConfig& c) { c.UserExceptions = std::move(words); }));
  };
  const std::string versions[] = {filled('a'), filled('b')};
  ConfigFileSystem disk;
  disk.createDirectories(file_.parent_path());
  // Starts with a complete file, so that even a child killed before its first replacement leaves
  // something to compare.
  ASSERT_TRUE(writeFileAtomically(disk, file_, versions[0]));

  for (int round = 0; round < 10; ++round) {
    // This test writes through writeFileAtomically without a store, so no store thread is running
    // when the process is copied.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child loops until it is killed and so never returns into the test runner, where it would
    // run the remaining tests a second time.
    if (child == 0) {
      for (int i = 1;; ++i) writeFileAtomically(disk, file_, versions[i % 2]);
    }
    // The delay grows from 3 to 48 milliseconds over the ten rounds, which spreads the kills over
    // different stages of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 5 * round));
    // SIGKILL cannot be caught, so no destructor or clean-up runs in the child.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone; otherwise it could still replace the file during the
    // read.
    waitpid(child, &status, 0);

    const std::string bytes = readBytes(file_);
    EXPECT_TRUE(bytes == versions[0] || bytes == versions[1])
        << "round " << round << ", " << bytes.size() << " bytes";
  }
}
#endif

// ---- Concurrency ----

TEST(ConfigStoreConcurrency, ManyThreadsLoseNoIncrement) {
  constexpr int kThreads = 8;
  constexpr int kIncrements = 500;
  MemoryFileSystem memory;
  ConfigStore store("Zemvo/config.json", memory);
  // One list per thread, all made before the threads start, so each thread appends to its own
  // without a lock.
  std::vector<std::vector<std::int64_t>> seen(kThreads);
  {
    // A jthread joins when destroyed, so the inner block ends only after all increments, and
    // reading the lists below is free of races.
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop variable changes while the thread is starting.
      threads.emplace_back([&store, &seen, t] {
        for (int i = 0; i < kIncrements; ++i) {
          seen[t].push_back(store.update(incrementConversionCount).TotalConversions);
          // Reads run between the updates so that snapshots are taken while other threads publish
          // new ones. The answers do not depend on the count and must stay the same throughout.
          EXPECT_TRUE(isProcessExcluded(store, "CMD.EXE"));
          EXPECT_EQ(userExceptionsMap(store).size(), 4u);
        }
      });
    }
  }
  // Each update returned its own count: together they are 1..N with none repeated.
  std::set<std::int64_t> counts;
  for (const auto& perThread : seen) counts.insert(perThread.begin(), perThread.end());
  // 4000 different values with 1 as the lowest and 4000 as the highest can only be the full
  // sequence, so no increment was lost or returned twice.
  EXPECT_EQ(counts.size(), static_cast<std::size_t>(kThreads) * kIncrements);
  EXPECT_EQ(*counts.begin(), 1);
  EXPECT_EQ(*counts.rbegin(), kThreads * kIncrements);
  EXPECT_EQ(store.get().TotalConversions, kThreads * kIncrements);
  // No flush is needed: each update returned after its own edit had been written, and all the
  // threads have ended.
  EXPECT_EQ(decodeConfig(memory.files.at("Zemvo/config.json")).TotalConversions, kThreads * kIncrements);
  EXPECT_EQ(memory.files.size(), 1u);
}

// The same race on real files, with 4 times 25 edits, because each write here goes through the
// disk.
TEST_F(SettingsDiskTest, ConcurrentWritersLeaveTheLastCountOnDisk) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 25;
  ConfigFileSystem disk;
  ConfigStore store(file_, disk);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&store] {
        for (int i = 0; i < kIncrements; ++i) store.update(incrementConversionCount);
      });
    }
  }
  EXPECT_EQ(ConfigStore(file_, disk).get().TotalConversions, kThreads * kIncrements);
  // Writers that got in each other's way could leave a temporary file behind, and it would show
  // here.
  EXPECT_EQ(folderEntries(file_.parent_path()), Strings{"config.json"});
}

// A write stuck on the disk holds up nobody but the writers: readers and posted edits on other threads
// complete while it is stuck, and see the edit whose write is stuck.
TEST(ConfigStoreConcurrency, ReadersAndPostedEditsNeverWaitForAStuckWrite) {
  GatedFileSystem disk(/*closed=*/true);
  disk.files["config.json"] = "{}";
  ConfigStore store("config.json", disk);
  (void)store.snapshot();
  // Stands for a thread that may wait for the disk: its update stays at the gate until the test
  // opens it.
  std::thread menu([&store] { store.update([](AppConfig& c) { c.AutoSwitch = false; }); });
  // Without this the readers could run before the write is stuck, and the test would pass without
  // proving anything.
  disk.waitForAWrite();

  // Runs on its own thread so that a blocked reader shows as a timeout and does not hang the test
  // itself.
  auto hook = std::async(std::launch::async, [&store] {
    const std::shared_ptr<const ConfigSnapshot> snapshot = store.snapshot();
    EXPECT_FALSE(snapshot->config.AutoSwitch);
    EXPECT_TRUE(snapshot->isExcluded("CMD.EXE"));
    EXPECT_TRUE(isProcessExcluded(store, "Code.exe"));
    EXPECT_EQ(userExceptionsMap(store).size(), 4u);
    store.post(incrementConversionCount);
    postUserException(store, "Ghbdtn");
    // The returned record must already contain the two edits just posted, although nothing has
    // reached the file.
    return store.get();
  });
  // Generous: a reader that waits for the gate never gets past it, whatever the machine's load.
  const bool finished = hook.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  // Not an ASSERT: leaving here would destroy a thread that has not been joined, which ends the
  // whole program.
  EXPECT_TRUE(finished) << "a reader waited for the stuck write";
  EXPECT_TRUE(disk.writtenCounts().empty());
  // The gate is still closed, so the flush must run out of time and say so, which keeps an exiting
  // program from waiting forever.
  EXPECT_FALSE(store.flush(std::chrono::milliseconds(1)));  // a flush gives up on a stuck disk
  // Opened before the future is read, so even a reader that wrongly waited can finish and the test
  // ends with a failure.
  disk.open();
  menu.join();
  const AppConfig seen = hook.get();
  EXPECT_EQ(seen.TotalConversions, 1);
  EXPECT_EQ(seen.UserExceptions, (Strings{"ghbdtn", "вк", "тг", "vk", "tg"}));
  // The update is written by now, but the posted count and word may not be, and the next line
  // reads the file directly.
  EXPECT_TRUE(store.flush(std::chrono::minutes(1)));
  EXPECT_EQ(decodeConfig(disk.files["config.json"]), seen);
}

// Posted edits and a synchronous update racing with them reach the file in edit order, each write newer
// than the last; update returns after its own edit is on the disk, flush after the last one is.
TEST(ConfigStoreConcurrency, WritesLandInEditOrderAndFlushWaitsForTheLast) {
  constexpr int kPosts = 200;
  constexpr int kUpdates = 20;
  GatedFileSystem disk(/*closed=*/true);
  ConfigStore store("config.json", disk);
  store.post(incrementConversionCount);
  disk.waitForAWrite();  // the writer holds the first edit at the gate

  std::thread menu([&store, &disk] {
    for (int i = 0; i < kUpdates; ++i) {
      const AppConfig after = store.update(incrementConversionCount);
      // At least, not exactly: by the time of the check, later edits may have reached the file as
      // well.
      EXPECT_GE(disk.countOnDisk(), after.TotalConversions);
    }
  });
  while (store.snapshot()->version < 2) std::this_thread::yield();  // the first update waits at the gate
  // Starts at 1 because the first of the 200 posts was made above. These 99 pile up behind the
  // closed gate, the rest race with the updates.
  for (int i = 1; i < kPosts / 2; ++i) store.post(incrementConversionCount);
  disk.open();
  for (int i = kPosts / 2; i < kPosts; ++i) store.post(incrementConversionCount);  // racing the updates
  menu.join();

  EXPECT_TRUE(store.flush(std::chrono::minutes(1)));
  const std::vector<std::int64_t> counts = disk.writtenCounts();
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(counts.empty());
  // 200 posts and 20 updates make 220, and the final write has to include them all.
  EXPECT_EQ(counts.back(), kPosts + kUpdates);
  // Looks for a neighbour pair in which the first is not smaller, so finding none means the counts
  // strictly rise. The number of writes is not checked, because one write may carry several edits.
  EXPECT_TRUE(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()) == counts.end())
      << testing::PrintToString(counts);
}

TEST_F(SettingsDiskTest, PostedEditsAreWrittenBeforeTheStoreEnds) {
  ConfigFileSystem disk;
  {
    // The block ends the store without a flush, so its destructor alone has to get the three edits
    // to the disk.
    ConfigStore store(file_, disk);
    for (int i = 0; i < 3; ++i) store.post(incrementConversionCount);
  }
  EXPECT_EQ(ConfigStore(file_, disk).get().TotalConversions, 3);
}

// ---- Process exclusions and user exceptions ----

TEST(IsProcessExcluded, MatchesIgnoringCaseButNotTrimmed) {
  struct Case {
    std::string file;
    std::string process;
    bool excluded;
  };
  // 304 characters. The matching case changes the first three to capitals, so a long name has to
  // go through the same comparison that ignores case.
  const std::string longName = std::string(300, 'x') + ".exe";  // past the short-name buffer
  // Names must match whole: \"code\" does not cover \"code.exe\", and a space on either side
  // prevents a match. An empty process name is not excluded even when the list has an empty entry.
  const Case cases[] = {
      {"{}", "code.exe", true},
      {"{}", "Code.exe", true},
      {"{}", "CODE.EXE", true},
      {"{}", "WindowsTerminal.exe", true},
      {"{}", "notepad.exe", false},
      {"{}", "code", false},
      {"{}", "code.exe ", false},
      {"{}", "", false},
      {R"({"excluded_processes": ["code"]})", "code.exe", false},
      {R"({"excluded_processes": [" code.exe"]})", "code.exe", false},
      {R"({"excluded_processes": [""]})", "", false},
      {R"({"excluded_processes": ["NOTEPAD.EXE"]})", "notepad.exe", true},
      // «Блокнот» (notepad) in Cyrillic, matched across case
      {R"({"excluded_processes": ["блокнот.exe"]})", "БЛОКНОТ.EXE", true},
      {R"({"excluded_processes": []})", "cmd.exe", false},
      {R"({"excluded_processes": null})", "cmd.exe", false},
      {R"({"excluded_processes": [")" + longName + "\"]}", "XXX" + longName.substr(3), true},
  };
  // A new store for every case, because a store reads its file once and would not notice the next
  // one.
  for (const Case& c : cases) {
    MemoryFileSystem memory;
    memory.files["config.json"] = c.file;
    ConfigStore store("config.json", memory);
    EXPECT_EQ(isProcessExcluded(store, c.process), c.excluded) << c.file << " / «" << c.process << "»";
  }
}

TEST(UserExceptionsMap, HoldsEveryEntryLowerCased) {
  struct Case {
    const char* file;
    // A set, because only membership matters: \"Hello\" and \"hello\" become one entry, so three
    // words in the file leave two.
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"{}", {"вк", "тг", "vk", "tg"}},
      // «Привет» (hello) written in capitals by hand
      {R"({"user_exceptions": ["ПРИВЕТ", "Hello", "hello"]})", {"привет", "hello"}},
      {R"({"user_exceptions": []})", {}},
      {R"({"user_exceptions": null})", {}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem memory;
    memory.files["config.json"] = c.file;
    ConfigStore store("config.json", memory);
    WordSet set = userExceptionsMap(store);
    // Copied into an ordered set to compare it with the expected one.
    EXPECT_EQ(std::set<std::string>(set.begin(), set.end()), c.expected) << c.file;
  }
}

TEST(AddUserException, StoresTrimmedLowerCasedNewestFirstWithoutDuplicates) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<const char*> words;
    // Optional, since a file may hold null. Adding the first word turns that into a list of one,
    // without bringing the default words back.
    OptionalStringList expected;
    // A word that is blank after trimming writes nothing. A duplicate is still written, although
    // the list does not change.
    int writes;
  };
  const Case cases[] = {
      {"trimmed and lower-cased at the front",
       "{}",
       {"  Привет "},
       Strings{"привет", "вк", "тг", "vk", "tg"},
       1},
      {"a second spelling changes nothing but is written",
       "{}",
       {"  Привет ", "ПРИВЕТ"},
       Strings{"привет", "вк", "тг", "vk", "tg"},
       2},
      {"newest first", "{}", {"ghbdtn", "rfr"}, Strings{"rfr", "ghbdtn", "вк", "тг", "vk", "tg"}, 2},
      {"a default in capitals", "{}", {"VK"}, Strings{"вк", "тг", "vk", "tg"}, 1},
      {"spaces only", "{}", {"   "}, Strings{"вк", "тг", "vk", "tg"}, 0},
      {"Unicode white space only", "{}", {"\u00A0\t\u3000\n"}, Strings{"вк", "тг", "vk", "tg"}, 0},
      {"empty", "{}", {""}, Strings{"вк", "тг", "vk", "tg"}, 0},
      {"trimmed of Unicode white space",
       "{}",
       {"\u2003Слово\u00A0"},
       Strings{"слово", "вк", "тг", "vk", "tg"},
       1},
      {"an absent list becomes one word", R"({"user_exceptions": null})", {"Word"}, Strings{"word"}, 1},
      {"an entry in capitals from the file",
       R"({"user_exceptions": ["HELLO"]})",
       {"hello"},
       Strings{"HELLO"},
       1},
      // Greek ΟΔΟΣ lowers to «οδοσ»; case folding equates it with the final-sigma spelling «οδος».
      {"equal under case folding", R"({"user_exceptions": ["οδος"]})", {"ΟΔΟΣ"}, Strings{"οδος"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the replacements the store asks for. The files in these cases are all valid JSON, so
    // nothing is moved aside and each one counted is a save.
    struct Counting : MemoryFileSystem {
      int writes = 0;
      bool replaceFile(const fs::path& from, const fs::path& to) override {
        ++writes;
        return MemoryFileSystem::replaceFile(from, to);
      }
    } memory;
    memory.files["config.json"] = c.file;
    ConfigStore store("config.json", memory);
    // Added one after another, so with two new words the second ends up in front of the first.
    for (const char* word : c.words) addUserException(store, word);
    // The order is compared too, and an entry already in the list keeps its spelling and place:
    // \"HELLO\" stays as it is when \"hello\" is added.
    EXPECT_EQ(store.get().UserExceptions, c.expected);
    EXPECT_EQ(memory.writes, c.writes);
  }
}

}  // namespace
}  // namespace zemvo
