// The settings file on the real system while another program holds it open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "settings/config_watch_win.h"
#include "settings/settings.h"
#include "win/handles.h"

namespace zemvo {
namespace {

namespace fs = std::filesystem;

class NoPause : public ConfigFileSystem {
 public:
  void pause(std::chrono::milliseconds) override {}
};

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reports of a watcher started over `store`, collected on its thread; stopped when it ends.
class WatchedReports {
 public:
  explicit WatchedReports(ConfigStore& store) {
    started_ = startConfigWatcherWin(store, [this](const ConfigReload& reload) {
      std::lock_guard lock(mu_);
      reports_.push_back(reload);
      seen_.notify_all();
    });
  }
  ~WatchedReports() { stop(); }
  [[nodiscard]] bool started() const { return started_; }
  // Waits (generously) until `count` reports came; false when they did not.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mu_);
    return seen_.wait_for(lock, std::chrono::seconds(60), [&] { return reports_.size() >= count; });
  }
  void stop() {
    if (std::exchange(started_, false)) stopConfigWatcherWin();
  }
  // Read after stop() or a successful waitFor().
  [[nodiscard]] const std::vector<ConfigReload>& all() const { return reports_; }

 private:
  std::mutex mu_;
  std::condition_variable seen_;
  std::vector<ConfigReload> reports_;
  bool started_ = false;
};

// A file another program has open without sharing it for reading (a virus scanner, a sync tool) is not
// mistaken for a missing one: the run keeps the defaults and never writes over it. One open for reading
// and writing by an editor that shares it is read as usual.
TEST(SettingsFileWin, LockedFileIsLeftAloneSharedFileIsRead) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("zemvo-settings-win-" + std::to_string(random()));
  const fs::path file = dir / "config.json";
  fs::create_directories(dir);
  const std::string mine = R"({"auto_switch": false})";
  std::ofstream(file, std::ios::binary) << mine;

  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(share);
    const bool locked = share == 0;
    NoPause disk;
    ConfigStore store(file, disk);
    {
      const win::UniqueKernelHandle held =
          win::openFile(file, GENERIC_READ | GENERIC_WRITE, share, OPEN_EXISTING);
      ASSERT_TRUE(held);
      EXPECT_EQ(store.get().AutoSwitch, locked);
    }
    // Written once the other program has let go, unless it was never read.
    store.update(incrementConversionCount);
    EXPECT_EQ(readBytes(file) == mine, locked);
    std::ofstream(file, std::ios::binary) << mine;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Another program edits the file while the watcher runs: a valid edit is applied, a broken one is
// reported once and left byte for byte while changes made meanwhile stay in memory, the mended file is
// loaded, and the store's own writes are never reported.
TEST(SettingsFileWin, TheWatcherAppliesOutsideEditsAndLeavesABrokenFileAlone) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("zemvo-settings-watch-" + std::to_string(random()));
  fs::create_directories(dir);
  const fs::path file = dir / "config.json";
  ConfigFileSystem disk;
  ConfigStore store(file, disk);
  store.update([](AppConfig& c) { c.EscUndo = false; });

  WatchedReports watched(store);
  ASSERT_TRUE(watched.started());
  const std::vector<ConfigReload>& reports = watched.all();
  // As an editor saves: the file rewritten in place.
  const auto editFile = [&](std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };

  editFile(R"({"auto_switch": false, "secondary_hotkey_keys": "Alt+F9"})");
  ASSERT_TRUE(watched.waitFor(1));
  EXPECT_EQ(reports[0].outcome, ConfigReload::Outcome::applied);
  EXPECT_FALSE(store.get().AutoSwitch);
  EXPECT_TRUE(store.get().EscUndo);
  EXPECT_EQ(store.get().SecondaryHotkeyKeys, parseChord("Alt+F9"));

  const std::string broken = "{\r\n  \"auto_switch\": true\r\n  \"esc_undo\": false\r\n}";
  editFile(broken);
  ASSERT_TRUE(watched.waitFor(2));
  EXPECT_EQ(reports[1].outcome, ConfigReload::Outcome::broken);
  EXPECT_EQ(reports[1].error, (ConfigSyntaxError{3, 12}));
  store.update([](AppConfig& c) { c.DoubleShift = false; });
  EXPECT_FALSE(store.get().AutoSwitch);
  EXPECT_FALSE(store.get().DoubleShift);
  EXPECT_EQ(readBytes(file), broken);

  editFile(R"({"double_shift": true})");
  ASSERT_TRUE(watched.waitFor(3));
  EXPECT_EQ(reports[2].outcome, ConfigReload::Outcome::applied);
  EXPECT_TRUE(store.get().AutoSwitch);
  EXPECT_TRUE(store.get().DoubleShift);

  // Its own write: the watcher sees the folder change and reports nothing.
  store.update([](AppConfig& c) { c.EscUndo = false; });
  editFile(R"({"auto_switch": false})");  // a marker: the report after it proves the write was looked at
  ASSERT_TRUE(watched.waitFor(4));
  watched.stop();
  EXPECT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].outcome, ConfigReload::Outcome::applied);
  EXPECT_FALSE(store.get().AutoSwitch);

  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// A folder that does not exist when the watcher starts sends no notice for the file's first save: the
// once-a-second look finds it.
TEST(SettingsFileWin, TheWatcherFindsAFileInAFolderMadeLater) {
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("zemvo-settings-late-" + std::to_string(random()));
  const fs::path file = dir / "later" / "config.json";
  ConfigFileSystem disk;
  ConfigStore store(file, disk);
  ASSERT_TRUE(store.get().AutoSwitch);

  WatchedReports watched(store);
  ASSERT_TRUE(watched.started());
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << R"({"auto_switch": false})";
  EXPECT_TRUE(watched.waitFor(1));
  watched.stop();
  ASSERT_EQ(watched.all().size(), 1u);
  EXPECT_EQ(watched.all()[0].outcome, ConfigReload::Outcome::applied);
  EXPECT_FALSE(store.get().AutoSwitch);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace zemvo
