// The settings file on the real system while another program holds it open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

}  // namespace
}  // namespace zemvo
