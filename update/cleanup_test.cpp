/*
 * Checks the retry loop of cleanupOldExe with scripted answers, and then once with real files in a
 * temporary directory. Attempts hands out a remover and a sleeper that write to one log, so the
 * exact sequence of removals and waits is compared without any real sleeping.
 */
#include "update/cleanup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace zemvo {
namespace {

// The lambdas hold a pointer to this object, so it must outlive the functions it hands out and
// stay where it is while they are in use.
struct Attempts {
  std::vector<RemoveResult> answers;  // the last one repeats
  std::vector<std::string> log;
  FileRemover remover() {
    return [this](const std::filesystem::path& p) {
      log.push_back("remove " + p.generic_string());
      // Past the end the index stays on the last answer, so a single "failed" serves all ten
      // tries. A script needs at least one entry, as there is no answer to repeat otherwise.
      const std::size_t i = std::min(removals++, answers.size() - 1);
      return answers[i];
    };
  }
  Sleeper sleeper() {
    return [this](int ms) { log.push_back("sleep " + std::to_string(ms)); };
  }
  std::size_t removals = 0;
};

TEST(CleanupOldExe, StopsAtSuccessOrMissingFileAndRetriesTenTimesAtMost) {
  const std::string rm = "remove C:/Z/Zemvo.exe.old";
  struct Case {
    std::vector<RemoveResult> answers;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{RemoveResult::removed}, {rm}},
      {{RemoveResult::missing}, {rm}},
      {{RemoveResult::failed, RemoveResult::failed, RemoveResult::removed},
       {rm, "sleep 300", rm, "sleep 300", rm}},
  };
  for (const auto& c : cases) {
    Attempts a{c.answers, {}};
    cleanupOldExe("C:/Z/Zemvo.exe", a.remover(), a.sleeper());
    EXPECT_EQ(a.log, c.expected);
  }

  // Expects ten removals and ten waits, 20 log entries: the last failure is followed by a sleep
  // too.
  Attempts always{{RemoveResult::failed}, {}};
  cleanupOldExe("C:/Z/Zemvo.exe", always.remover(), always.sleeper());
  std::vector<std::string> tenTries;
  for (int i = 0; i < 10; ++i) {
    tenTries.insert(tenTries.end(), {rm, "sleep 300"});
  }
  EXPECT_EQ(always.log, tenTries);
}

TEST(CleanupOldExe, AnUnknownExecutablePathTouchesNothing) {
  Attempts a{{RemoveResult::removed}, {}};
  cleanupOldExe({}, a.remover(), a.sleeper());
  EXPECT_TRUE(a.log.empty());
}

TEST(CleanupOldExe, DeletesTheOldFileBesideTheExecutableOnDisk) {
  // The random suffix keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zemvo_cleanup_test_" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto exe = dir / "Zemvo.exe";
  std::ofstream(exe) << "new";
  std::ofstream(oldExePath(exe)) << "old";
  cleanupOldExe(exe);
  EXPECT_FALSE(std::filesystem::exists(dir / "Zemvo.exe.old"));
  EXPECT_TRUE(std::filesystem::exists(exe));
  EXPECT_EQ(removeFile(dir / "Zemvo.exe.old"), RemoveResult::missing);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zemvo
