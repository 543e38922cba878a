/*
 * Tests the start-up decisions with no real window, mutex or hook. RecordingPlatform logs a short
 * entry for each step runApp calls and answers from its fields, so a test sets the answers, runs
 * runApp and compares the log, where a missing, extra or reordered step shows up. The remaining
 * tests call the decision functions directly, and the update loop runs on lambdas that log instead
 * of sleeping.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemvo {
namespace {

// Writes each step the entry point takes, with the answers a case sets.
struct RecordingPlatform : AppPlatform {
  // The defaults describe a first instance for which every step succeeds, so a test changes only
  // the answer it is about. The pair reads: got a handle, did not exist before.
  MutexResult mutex{true, false};
  bool mutexFreedInTime = true;
  bool windowCreated = true;
  bool hookInstalled = true;
  std::vector<std::string> log;

  std::filesystem::path exePath() override {
    log.push_back("exePath");
    return "C:/Zemvo/Zemvo.exe";
  }
  void startCleanupOldExe(const std::filesystem::path& exe) override {
    // generic_string writes forward slashes on every system, so the expected text is the same
    // everywhere.
    log.push_back("cleanup " + exe.generic_string());
  }
  MutexResult createInstanceMutex() override {
    log.push_back("mutex");
    return mutex;
  }
  bool waitForInstanceMutex(std::chrono::milliseconds timeout) override {
    log.push_back("waitMutex " + std::to_string(timeout.count()));
    return mutexFreedInTime;
  }
  void loadLanguageModel() override { log.push_back("model"); }
  bool createHiddenWindow() override {
    log.push_back("window");
    return windowCreated;
  }
  void addTrayIcon() override { log.push_back("addTray"); }
  bool installKeyboardHook() override {
    log.push_back("hook");
    return hookInstalled;
  }
  void showError(std::string_view text, std::string_view caption) override {
    log.push_back("error " + std::string(caption) + ": " + std::string(text));
  }
  void removeTrayIcon() override { log.push_back("removeTray"); }
  void startUpdateTask() override { log.push_back("updateTask"); }
  void runMessageLoop() override { log.push_back("loop"); }
  void destroyCustomIcons() override { log.push_back("destroyIcons"); }
  void uninstallKeyboardHook() override { log.push_back("unhook"); }
  void flushSettings() override { log.push_back("flushSettings"); }
};

using Log = std::vector<std::string>;
// A start without arguments: no cleanup before the mutex and no waitMutex after it.
const Log startToLoop = {"exePath", "mutex", "model", "window", "addTray", "hook", "updateTask", "loop"};
// The settings writes the hook queued are on the disk before the process ends.
const Log shutdown = {"removeTray", "destroyIcons", "unhook", "flushSettings"};

// Takes the first log by value, so the shared constants stay unchanged.
Log concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RunApp, StartsInOrderAndShutsDownAfterTheLoop) {
  RecordingPlatform p;
  EXPECT_EQ(runApp(p, {}), 0);
  EXPECT_EQ(p.log, concat(startToLoop, shutdown));
}

TEST(RunApp, ASecondInstanceOrAMissingMutexEndsSilentlyBeforeAnyWindow) {
  // The first pair is a mutex that another instance already made, the second a failed creation.
  // Both must give exit code 0, with nothing logged after the mutex.
  for (const MutexResult mutex : {MutexResult{true, true}, MutexResult{false, false}}) {
    RecordingPlatform p;
    p.mutex = mutex;
    EXPECT_EQ(runApp(p, {}), 0);
    EXPECT_EQ(p.log, (Log{"exePath", "mutex"}));
  }
}

TEST(RunApp, AfterUpdateStartsOneCleanupPerArgumentBeforeTheMutex) {
  RecordingPlatform p;
  // Only the two exact spellings count: the upper-case one and "x" start nothing, so two cleanups
  // are expected.
  const std::vector<std::string> args = {"--after-update", "--AFTER-UPDATE", "x", "--after-update"};
  runApp(p, args);
  // An assertion that stops the test, because begin() + 4 on a shorter log would be undefined
  // behaviour.
  ASSERT_GE(p.log.size(), 4u);
  EXPECT_EQ((Log(p.log.begin(), p.log.begin() + 4)),
            (Log{"exePath", "cleanup C:/Zemvo/Zemvo.exe", "cleanup C:/Zemvo/Zemvo.exe", "mutex"}));
}

TEST(RunApp, AfterUpdateWaitsForThePreviousInstanceThenRuns) {
  RecordingPlatform p;
  // The mutex exists already, which together with the argument leads to waitForPrevious. Once the
  // wait succeeds, the start goes on from the model as usual; 10000 is afterUpdateMutexWait in
  // milliseconds.
  p.mutex = {true, true};
  const std::vector<std::string> args = {"--after-update"};
  EXPECT_EQ(runApp(p, args), 0);
  EXPECT_EQ(p.log, concat({"exePath", "cleanup C:/Zemvo/Zemvo.exe", "mutex", "waitMutex 10000", "model",
                           "window", "addTray", "hook", "updateTask", "loop"},
                          shutdown));
}

TEST(RunApp, AfterUpdateGivesUpWhenThePreviousInstanceKeepsTheMutex) {
  RecordingPlatform p;
  p.mutex = {true, true};
  p.mutexFreedInTime = false;
  const std::vector<std::string> args = {"--after-update"};
  EXPECT_EQ(runApp(p, args), 0);
  // The cleanup is logged although this instance gives up, since it starts before the mutex is
  // decided.
  EXPECT_EQ(p.log, (Log{"exePath", "cleanup C:/Zemvo/Zemvo.exe", "mutex", "waitMutex 10000"}));
}

TEST(RunApp, NoWindowEndsSilentlyWithoutTrayOrHook) {
  RecordingPlatform p;
  p.windowCreated = false;
  EXPECT_EQ(runApp(p, {}), 0);
  // No removeTray is expected: the icon is added only after the window exists, so there is nothing
  // to undo.
  EXPECT_EQ(p.log, (Log{"exePath", "mutex", "model", "window"}));
}

TEST(RunApp, RefusedHookShowsTheErrorThenRemovesTheIconAndEnds) {
  RecordingPlatform p;
  p.hookInstalled = false;
  // Only a non-zero code is required, which sets this failure apart from the silent exits with 0.
  EXPECT_NE(runApp(p, {}), 0);
  EXPECT_EQ(p.log, (Log{"exePath", "mutex", "model", "window", "addTray", "hook",
                        "error Zemvo: Не удалось установить перехватчик клавиатуры.", "removeTray"}));
}

// The flag matters only when the mutex already existed. A new mutex runs with or without it, and a
// missing handle exits even with it.
TEST(DecideInstance, OnlyARestartAfterAnUpdateWaits) {
  EXPECT_EQ(decideInstance({true, false}, false), InstanceDecision::run);
  EXPECT_EQ(decideInstance({true, false}, true), InstanceDecision::run);
  EXPECT_EQ(decideInstance({true, true}, false), InstanceDecision::exit);
  EXPECT_EQ(decideInstance({true, true}, true), InstanceDecision::waitForPrevious);
  EXPECT_EQ(decideInstance({false, false}, true), InstanceDecision::exit);
}

TEST(ClassifyWindowMessage, MapsEachMessageOfTheHiddenWindow) {
  // wParam comes last with a default, so that only the timer and session rows need to give it.
  struct Case {
    std::uint32_t message;
    std::intptr_t lParam;
    WindowAction action;
    std::uintptr_t wParam = 0;
  };
  // RegisterWindowMessage hands out numbers from 0xC000 to 0xFFFF, so this one cannot collide with
  // the fixed messages in the table.
  constexpr std::uint32_t taskbarCreated = 0xC123;  // registered at run time
  // The program's own messages are written as numbers, so a changed constant fails here. The
  // 0x8003 row carries a left button up in lParam to show that only the tray callback opens the
  // menu.
  const Case cases[] = {
      {0x0002, 0, WindowAction::removeTrayAndQuit},    // WM_DESTROY
      {0x8001, 0x0202, WindowAction::showMenu},        // left button up
      {0x8001, 0x0205, WindowAction::showMenu},        // right button up
      {0x8001, 0x0201, WindowAction::handledIgnored},  // left button down
      {0x8001, 0x0200, WindowAction::handledIgnored},  // mouse move
      {0x8001, 0x0203, WindowAction::handledIgnored},  // double click
      {0x8002, 0, WindowAction::refreshTray},         {0x0010, 0, WindowAction::defaultProc},  // WM_CLOSE
      {0x8003, 0x0202, WindowAction::defaultProc},
      // The shell restarted, or refused the icon a moment ago: add it again.
      {taskbarCreated, 0, WindowAction::addTrayAgain},
      {0x0113, 0, WindowAction::addTrayAgain, trayRetryTimer},  // WM_TIMER
      {0x0113, 0, WindowAction::defaultProc, 7},                // another timer
      // A correction reached the screen: counted and flashed on the window thread, ended by a timer.
      {0x8004, 0, WindowAction::correctionShown},
      {0x0113, 0, WindowAction::endFlash, flashTimer},
      // WM_WTSSESSION_CHANGE: locked, logged off or switched away forgets what was typed.
      {0x02B1, 0, WindowAction::forgetTyping, 0x7},
      {0x02B1, 0, WindowAction::forgetTyping, 0x2},
      {0x02B1, 0, WindowAction::forgetTyping, 0x4},
      {0x02B1, 0, WindowAction::forgetTyping, 0x6},
      // Unlocked or switched back: key-ups on the lock screen were never seen, the key state is read.
      {0x02B1, 0, WindowAction::readKeyState, 0x8},
      {0x02B1, 0, WindowAction::readKeyState, 0x1},
      {0x02B1, 0, WindowAction::readKeyState, 0x3},
      {0x02B1, 0, WindowAction::handledIgnored, 0x5},  // logged on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyWindowMessage(c.message, c.wParam, c.lParam, taskbarCreated), c.action)
        << std::hex << c.message << " " << c.lParam;
  }
  EXPECT_EQ(classifyWindowMessage(0, 0, 0, 0), WindowAction::defaultProc);  // none registered
}

TEST(UpdateLoop, WaitsTenSecondsThenChecksEverySixHoursWhenEnabled) {
  std::vector<std::string> log;
  // One answer for each wake-up. The middle one is off, so the expected log has two long sleeps in
  // a row with no check between them.
  std::vector<bool> enabled = {true, false, true};
  std::size_t wakeUps = 0;
  runUpdateLoop(
      UpdateSchedule{},
      [&](std::chrono::milliseconds d) {
        log.push_back("sleep " + std::to_string(d.count()));
        // True for the first three calls (0, 1 and 2 are below 3) and false for the fourth, which
        // is logged but ends the loop. As the count has already gone up, the enabled lambda reads
        // index wakeUps - 1: after the first sleep wakeUps is 1 and it reads enabled[0].
        return wakeUps++ < enabled.size();
      },
      [&] { return static_cast<bool>(enabled[wakeUps - 1]); }, [&] { log.push_back("check"); });
  // Six hours are 6 × 3600 × 1000 = 21600000 ms.
  EXPECT_EQ(log, (std::vector<std::string>{"sleep 10000", "check", "sleep 21600000", "sleep 21600000",
                                           "check", "sleep 21600000"}));
}

}  // namespace
}  // namespace zemvo
