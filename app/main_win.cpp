// Zemvo.exe: the Windows entry point, the hidden window and the message loop.

#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <wtsapi32.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "hook/keyboard_hook.h"
#include "lang/lang_model.h"
#include "selection/selection_win.h"
#include "settings/config_watch_win.h"
#include "settings/settings.h"
#include "settings_ui/settings_window_win.h"
#include "text/wiped.h"
#include "tray/menu_win.h"
#include "tray/tray_win.h"
#include "update/cleanup.h"
#include "update/update_flow.h"
#include "update/update_win.h"
#include "win/handles.h"
#include "win/messages.h"
#include "win/process.h"
#include "win/task.h"
#include "win/wstr.h"

namespace zemvo {
namespace {

// Broadcast by the shell when it starts again (Explorer restarted); registered before the window exists.
UINT taskbarCreatedMessage = 0;

// Adds the tray icon, or keeps trying every 2 s from the window's timer while the shell refuses it
// (Zemvo started before the shell at sign-in). Window thread.
void showTrayIcon(HWND window) {
  if (addTrayIcon()) {
    KillTimer(window, trayRetryTimer);
  } else {
    SetTimer(window, trayRetryTimer, trayRetryMilliseconds, nullptr);
  }
}

#ifdef ZEMVO_TEST_HOOKS
// The tests' way to remove the keyboard hook behind the program's back.
const UINT dropHookTestMessage = RegisterWindowMessageW(L"ZemvoTestDropHook");
// The tests read how long held keys waited (and start a new count): count in the low 32 bits, the
// median and the maximum in milliseconds in the next two 16.
const UINT heldDelaysTestMessage = RegisterWindowMessageW(L"ZemvoTestHeldDelays");
// The tests keep the window thread busy for wParam milliseconds, as a slow menu command would.
const UINT busyTestMessage = RegisterWindowMessageW(L"ZemvoTestBusy");
// The tests learn what the hook knows of the focus: its changes times two, plus one in a password field.
const UINT focusTestMessage = RegisterWindowMessageW(L"ZemvoTestFocus");
#endif

// Runs on the window thread. Nothing may leave it by exception.
LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
#ifdef ZEMVO_TEST_HOOKS
  if (message == dropHookTestMessage) return dropKeyboardHookForTest() ? 1 : 0;
  if (message == busyTestMessage) {
    Sleep(static_cast<DWORD>(wParam));
    return 0;
  }
  if (message == focusTestMessage) {
    const FocusForTest focus = focusForTestWin();
    return static_cast<LRESULT>(focus.changes) * 2 + (focus.password ? 1 : 0);
  }
  if (message == heldDelaysTestMessage) {
    const HeldKeyDelays::Summary held = heldKeyDelaysWin(true);
    return static_cast<LRESULT>(held.count) | (static_cast<LRESULT>(std::min(held.medianMs, 0xFFFFu)) << 32) |
           (static_cast<LRESULT>(std::min(held.maxMs, 0xFFFFu)) << 48);
  }
#endif
  try {
    if (message == win::trayCallbackMessage && LOWORD(lParam) == WM_MOUSEMOVE) noteFocusProgramWin();
    switch (classifyWindowMessage(message, wParam, lParam, taskbarCreatedMessage)) {
      case WindowAction::removeTrayAndQuit:
        removeTrayIcon();
        PostQuitMessage(0);
        return 0;
      case WindowAction::showMenu:
        showTrayMenu();
        return 0;
      case WindowAction::refreshTray:
        refreshTrayIcon();
        return 0;
      case WindowAction::addTrayAgain:
        showTrayIcon(window);
        return 0;
      case WindowAction::forgetTyping:
        forgetTypingWin();
        forgetSelectionWin();
        return 0;
      case WindowAction::readKeyState:
        readKeyStateWin();
        return 0;
      case WindowAction::correctionShown: {
        const std::unique_ptr<text::WipedString> word(reinterpret_cast<text::WipedString*>(lParam));
        if (wParam == 0) {
          postConfigUpdate([](AppConfig& config) { incrementConversionCount(config); });
        } else if (word && !word->empty()) {
          postUserException(*word);
        }
        // One timer, restarted by each correction: no thread per flash.
        flashing.store(1);
        refreshTrayIcon();
        SetTimer(window, flashTimer, flashMilliseconds, nullptr);
        return 0;
      }
      case WindowAction::endFlash:
        KillTimer(window, flashTimer);
        flashing.store(0);
        refreshTrayIcon();
        return 0;
      case WindowAction::handledIgnored:
        return 0;
      case WindowAction::defaultProc:
        break;
    }
  } catch (...) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class WinPlatform final : public AppPlatform {
 public:
  std::filesystem::path exePath() override {
    win::exePath = win::currentExePath();
    return win::exePath;
  }

  void startCleanupOldExe(const std::filesystem::path& exe) override {
    win::startTask([exe] { cleanupOldExe(exe); });
  }

  MutexResult createInstanceMutex() override {
    SetLastError(0);
    mutex_.reset(CreateMutexW(nullptr, TRUE, win::wstr(instanceMutexName).value().c_str()));
    return {static_cast<bool>(mutex_), GetLastError() == ERROR_ALREADY_EXISTS};
  }

  // The previous instance owns the mutex until it ends; its end releases or abandons it to us.
  bool waitForInstanceMutex(std::chrono::milliseconds timeout) override {
    const DWORD result = WaitForSingleObject(mutex_.get(), static_cast<DWORD>(timeout.count()));
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }

  void loadLanguageModel() override { (void)getLangData(); }

  bool createHiddenWindow() override {
    taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    const std::wstring className = win::wstr(hiddenWindowClass).value();
    const std::wstring title = win::wstr(hiddenWindowTitle).value();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = wndProc;
    windowClass.lpszClassName = className.c_str();
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, className.c_str(), title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    win::hiddenWindow.store(window);
    setSettingsWindowOpener(showSettingsWindow);
    // Typed words are forgotten when the session is locked or switched away.
    if (window != nullptr) WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
    return window != nullptr;
  }

  void addTrayIcon() override { showTrayIcon(win::hiddenWindow.load()); }
  bool installKeyboardHook() override {
    // Read the settings file now, so that no key ever waits for it.
    (void)configSnapshot();
    // Changes another program makes to the file apply at once; a file it leaves broken is reported once.
    (void)startConfigWatcherWin(processConfigStore(), [](const ConfigReload& reload) {
      if (reload.outcome == ConfigReload::Outcome::broken)
        showTrayBalloon("Zemvo", brokenConfigMessage(reload.error));
    });
    setIdleSecondsSource(secondsSinceLastKeystrokeWin);
    return zemvo::installKeyboardHook(
        {.paused = [] { return paused.load(); },
         .correctionShown =
             [](bool undo, std::string_view word) {
               // The hook thread only posts.
               auto owned = std::make_unique<text::WipedString>(word);
               if (PostMessageW(win::hiddenWindow.load(), win::correctionShownMessage, undo ? 1 : 0,
                                reinterpret_cast<LPARAM>(owned.get()))) {
                 (void)owned.release();
               }
             },
         .settings = [reader =
                          std::make_shared<ConfigReader>(processConfigStore())] { return reader->current(); },
         .convertSelection =
             [](WindowHandle window, std::optional<bool> force, std::uint64_t mark,
                const std::function<bool()>& stillWanted) {
               return convertSelectionWin(window, force, mark, stillWanted);
             }});
  }

  void showError(std::string_view text, std::string_view caption) override {
    const auto wideText = win::wstr(text);
    const auto wideCaption = win::wstr(caption);
    MessageBoxW(nullptr, wideText ? wideText->c_str() : L"", wideCaption ? wideCaption->c_str() : L"",
                MB_OK | MB_ICONERROR);
  }

  void removeTrayIcon() override { zemvo::removeTrayIcon(); }

  void startUpdateTask() override {
    win::startTask([] {
      runUpdateLoop(
          UpdateSchedule{},
          [](std::chrono::milliseconds delay) {
            std::this_thread::sleep_for(delay);
            return true;
          },
          [] { return getConfig().AutoCheckUpdates; }, [] { checkUpdateFlowWin(false); });
    });
  }

  void runMessageLoop() override {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void destroyCustomIcons() override { zemvo::destroyCustomIcons(); }
  void uninstallKeyboardHook() override {
    stopConfigWatcherWin();
    zemvo::uninstallKeyboardHook();
    // The selection's worker is gone with the hook: a clipboard watch it left ends before the process.
    (void)endClipboardWatchWin(std::chrono::seconds(2));
  }
  void flushSettings() override { (void)flushConfigWrites(); }

 private:
  // Kept until the process ends.
  win::UniqueKernelHandle mutex_;
};

std::vector<std::string> argsAfterProgramName() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) {
    return args;
  }
  for (int i = 1; i < count; ++i) {
    args.push_back(win::narrow(argv[i]));
  }
  LocalFree(argv);
  return args;
}

}  // namespace
}  // namespace zemvo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    // Before the window exists: the icon shows its update state while a found update is pending.
    zemvo::setUpdatePendingProbe([] { return zemvo::readPendingUpdate(zemvo::updateState()).has_value(); });
    zemvo::WinPlatform platform;
    const std::vector<std::string> args = zemvo::argsAfterProgramName();
    return zemvo::runApp(platform, args);
  } catch (...) {
    return 1;
  }
}
