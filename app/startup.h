#pragma once

// The process from start to end, as decisions over a platform seam: the
// Windows entry point carries the steps out, tests record them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "update/cleanup.h"
#include "win/messages.h"

namespace zemvo {

inline constexpr std::string_view instanceMutexName = "Local\\Zemvo_SingleInstance_Mutex";
inline constexpr std::string_view hiddenWindowClass = "ZemvoHiddenWindow";
inline constexpr std::string_view hiddenWindowTitle = "Zemvo";
inline constexpr std::string_view hookFailedText = "Не удалось установить перехватчик клавиатуры.";
inline constexpr std::string_view messageBoxCaption = "Zemvo";
// How long a restarted instance waits for the previous one to let go of the mutex.
inline constexpr std::chrono::milliseconds afterUpdateMutexWait{10'000};

// Arguments after the program name equal to "--after-update" (compared exactly).
[[nodiscard]] int countAfterUpdateArgs(std::span<const std::string> argsAfterProgramName) noexcept;

struct MutexResult {
  bool gotHandle = false;
  bool alreadyExisted = false;  // ERROR_ALREADY_EXISTS
};

enum class InstanceDecision {
  run,
  exit,            // another instance runs, or no mutex: end silently
  waitForPrevious  // restarted by an update: the old process may still be ending
};

[[nodiscard]] InstanceDecision decideInstance(MutexResult mutex, bool afterUpdate) noexcept;

// The start-up and shutdown steps, in the order the entry point calls them.
// All run on the thread that will run the message loop, except where noted.
class AppPlatform {
 public:
  virtual ~AppPlatform() = default;
  // Empty when it cannot be determined.
  virtual std::filesystem::path exePath() = 0;
  // Starts cleanupOldExe on a task of its own and returns at once.
  virtual void startCleanupOldExe(const std::filesystem::path& exe) = 0;
  // Creates the named mutex owned; the handle is kept until the process ends.
  virtual MutexResult createInstanceMutex() = 0;
  // Blocks up to `timeout` for the previous owner to release or abandon the mutex.
  virtual bool waitForInstanceMutex(std::chrono::milliseconds timeout) = 0;
  virtual void loadLanguageModel() = 0;
  // Registers the class (result unchecked) and creates the hidden window.
  virtual bool createHiddenWindow() = 0;
  virtual void addTrayIcon() = 0;
  virtual bool installKeyboardHook() = 0;
  // Modal; returns when the box is closed.
  virtual void showError(std::string_view text, std::string_view caption) = 0;
  // Idempotent: does nothing when the icon is not shown (WM_DESTROY may have removed it).
  virtual void removeTrayIcon() = 0;
  virtual void startUpdateTask() = 0;
  // Until WM_QUIT (or a GetMessage failure).
  virtual void runMessageLoop() = 0;
  virtual void destroyCustomIcons() = 0;
  virtual void uninstallKeyboardHook() = 0;
  // Blocks until the settings changes queued so far are written (bounded).
  virtual void flushSettings() = 0;
};

// The whole life of the process; returns its exit code. Does not throw from the platform's own steps
// unless they throw.
int runApp(AppPlatform& platform, std::span<const std::string> argsAfterProgramName);

enum class WindowAction {
  removeTrayAndQuit,
  showMenu,
  refreshTray,
  addTrayAgain,
  forgetTyping,  // the session was locked, logged off or switched away
  readKeyState,  // the session was unlocked or switched back to
  correctionShown,  // count it (or learn the undone word) and flash the icon
  endFlash,
  handledIgnored,
  defaultProc
};

// The hidden window's timer that adds the tray icon again while the shell refuses it.
inline constexpr std::uintptr_t trayRetryTimer = 1;
inline constexpr std::uint32_t trayRetryMilliseconds = 2000;
// The hidden window's timer that ends the icon's flash after a correction.
inline constexpr std::uintptr_t flashTimer = 2;

// What the hidden window does with a message; lParam of trayCallbackMessage is the mouse message.
// `taskbarCreated` is the message the shell broadcasts when it (re)starts, its icons gone.
[[nodiscard]] WindowAction classifyWindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                                 std::intptr_t lParam, std::uint32_t taskbarCreated) noexcept;

// The update task's loop: wait the first delay, then forever run `checkIfEnabled`
// and wait the period. `sleepFor` returns false to end the loop (never in the program).
struct UpdateSchedule {
  std::chrono::milliseconds firstDelay{10'000};
  std::chrono::milliseconds period{std::chrono::hours(6)};
};
void runUpdateLoop(const UpdateSchedule& schedule,
                   const std::function<bool(std::chrono::milliseconds)>& sleepFor,
                   const std::function<bool()>& autoCheckEnabled, const std::function<void()>& check);

}  // namespace zemvo
