/*
 * runApp takes an AppPlatform through start-up, the message loop and shutdown, and leaves early
 * when a step refuses. The choices that it and the window procedure act on are functions of their
 * arguments alone: they keep no state and only name what to do. The update loop gets its sleep,
 * its switch and its check as callables, so it has no clock of its own.
 */
#include "app/startup.h"

#include <algorithm>

namespace zemvo {

int countAfterUpdateArgs(std::span<const std::string> argsAfterProgramName) noexcept {
  return static_cast<int>(
      std::count(argsAfterProgramName.begin(), argsAfterProgramName.end(), afterUpdateArg));
}

InstanceDecision decideInstance(MutexResult mutex, bool afterUpdate) noexcept {
  // Tested first: without a handle there is nothing to wait on, so even a restart after an update
  // ends here.
  if (!mutex.gotHandle) {
    return InstanceDecision::exit;
  }
  if (!mutex.alreadyExisted) {
    return InstanceDecision::run;
  }
  return afterUpdate ? InstanceDecision::waitForPrevious : InstanceDecision::exit;
}

int runApp(AppPlatform& platform, std::span<const std::string> argsAfterProgramName) {
  const std::filesystem::path exe = platform.exePath();
  const int cleanups = countAfterUpdateArgs(argsAfterProgramName);
  // Two arguments start two tasks. They start before the mutex is asked for, so they also run in
  // an instance that then exits.
  for (int i = 0; i < cleanups; ++i) {
    platform.startCleanupOldExe(exe);
  }

  switch (decideInstance(platform.createInstanceMutex(), cleanups > 0)) {
    case InstanceDecision::run:
      break;
    case InstanceDecision::exit:
      return 0;
    case InstanceDecision::waitForPrevious:
      if (!platform.waitForInstanceMutex(afterUpdateMutexWait)) {
        return 0;
      }
      break;
  }

  platform.loadLanguageModel();
  if (!platform.createHiddenWindow()) {
    return 0;
  }
  platform.addTrayIcon();
  if (!platform.installKeyboardHook()) {
    // The icon is still there while the modal box is open. This return skips the shutdown below,
    // so the icon has to be removed here.
    platform.showError(hookFailedText, messageBoxCaption);
    platform.removeTrayIcon();
    return 1;
  }
  platform.startUpdateTask();
  platform.runMessageLoop();

  platform.removeTrayIcon();
  platform.destroyCustomIcons();
  // The hook goes before the flush, so that changes it queued up to its last key are among those
  // written.
  platform.uninstallKeyboardHook();
  platform.flushSettings();
  return 0;
}

WindowAction classifyWindowMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                   std::uint32_t taskbarCreated) noexcept {
  constexpr std::uint32_t wmDestroy = 0x0002;
  constexpr std::uint32_t wmTimer = 0x0113;
  constexpr std::uint32_t wmWtsSessionChange = 0x02B1;
  // WTS_CONSOLE_DISCONNECT, WTS_REMOTE_DISCONNECT, WTS_SESSION_LOGOFF, WTS_SESSION_LOCK
  constexpr std::uintptr_t sessionLeft[] = {0x2, 0x4, 0x6, 0x7};
  // WTS_CONSOLE_CONNECT, WTS_REMOTE_CONNECT, WTS_SESSION_UNLOCK
  constexpr std::uintptr_t sessionBack[] = {0x1, 0x3, 0x8};
  // The shell's number is known only at run time, so it cannot be a case label. Zero means it was
  // not registered; without that test, message 0 would add the icon.
  if (taskbarCreated != 0 && message == taskbarCreated) return WindowAction::addTrayAgain;
  constexpr std::intptr_t wmLButtonUp = 0x0202;
  constexpr std::intptr_t wmRButtonUp = 0x0205;
  switch (message) {
    case wmDestroy:
      return WindowAction::removeTrayAndQuit;
    case win::trayCallbackMessage:
      // Version-0 callbacks: the mouse message is the whole lParam.
      return lParam == wmLButtonUp || lParam == wmRButtonUp ? WindowAction::showMenu
                                                            : WindowAction::handledIgnored;
    case win::refreshTrayMessage:
      return WindowAction::refreshTray;
    case win::correctionShownMessage:
      return WindowAction::correctionShown;
    case wmTimer:
      if (wParam == flashTimer) return WindowAction::endFlash;
      return wParam == trayRetryTimer ? WindowAction::addTrayAgain : WindowAction::defaultProc;
    case wmWtsSessionChange:
      // For example, 0x7 is in the first list and forgets, 0x8 is in the second and reads the
      // keys, and 0x5 is in neither and is swallowed.
      if (std::find(std::begin(sessionLeft), std::end(sessionLeft), wParam) != std::end(sessionLeft)) {
        return WindowAction::forgetTyping;
      }
      return std::find(std::begin(sessionBack), std::end(sessionBack), wParam) != std::end(sessionBack)
                 ? WindowAction::readKeyState
                 : WindowAction::handledIgnored;
    default:
      return WindowAction::defaultProc;
  }
}

void runUpdateLoop(const UpdateSchedule& schedule,
                   const std::function<bool(std::chrono::milliseconds)>& sleepFor,
                   const std::function<bool()>& autoCheckEnabled, const std::function<void()>& check) {
  if (!sleepFor(schedule.firstDelay)) {
    return;
  }
  // The setting is read at each wake-up, so a change counts from the next one without a restart.
  // The period runs from the return of the check, not from its start.
  do {
    if (autoCheckEnabled()) {
      check();
    }
  } while (sleepFor(schedule.period));
}

}  // namespace zemvo
