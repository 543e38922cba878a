#include <windows.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "win/handles.h"
#include "hook/keyboard_hook.h"
#include "hook/replace_win.h"
#include "hook/typing.h"
#include "hook/work_queue.h"
#include "settings/settings.h"

namespace zemvo {
namespace {

// Keeps ToUnicodeEx from changing the keyboard's dead-key state (Windows 10 1607 and later).
constexpr UINT toUnicodeKeepState = 0x4;

// Settings writes (each one replaces the file and syncs it) run here, off the hook thread, one at a
// time and in posting order. Created on first use, never destroyed: a write still waiting at exit is lost.
WorkQueue& settingsWriter() {
  static auto* queue = new WorkQueue(64);
  return *queue;
}

// Never blocks: when 64 writes already wait, this one is dropped.
void postSettingsWrite(WorkQueue::Job job) noexcept {
  try {
    (void)settingsWriter().tryPost(std::move(job));
  } catch (...) {
  }
}

// The executable's file name of the foreground window's process; empty when it cannot be learned.
std::string getForegroundProcessName(HWND window) {
  if (window == nullptr) return {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return {};
  const win::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::array<wchar_t, 1024> path{};
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  return imageFileName(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), size));
}

bool isKeyDownNow(std::uint32_t vk) {
  return (static_cast<unsigned short>(GetAsyncKeyState(static_cast<int>(vk))) & 0x8000U) != 0;
}

std::u32string decodeVKToRunes(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout) {
  const std::array<std::uint8_t, 256> keyState = translationKeyState(isKeyDownNow);
  std::array<wchar_t, 8> units{};
  const int count = ToUnicodeEx(vk, scan, keyState.data(), units.data(), static_cast<int>(units.size()),
                                toUnicodeKeepState, reinterpret_cast<HKL>(layout));
  return decodeTranslatedUnits(
      count, std::span<const char16_t>(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

void startManualTask();

KeyboardHookLinks links;  // set before the hook is installed, read-only afterwards

// Every method may run on the hook thread or on a manual-conversion task.
class WinTypingEnv final : public TypingEnv {
 public:
  bool replacing() override { return zemvo::replacing.load(); }
  bool paused() override { return links.paused(); }
  bool isKeyDown(std::uint32_t vk) override { return isKeyDownNow(vk); }

  ForegroundProgram foreground() override {
    HWND window = GetForegroundWindow();
    return {getForegroundProcessName(window), reinterpret_cast<WindowHandle>(window)};
  }

  LayoutHandle layoutOf(WindowHandle window) override { return foregroundThreadHKL(window); }

  std::u32string translateKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout) override {
    return decodeVKToRunes(vk, scan, layout);
  }

  AppConfig config() override { return getConfig(); }
  bool isProcessExcluded(std::string_view processName) override {
    return zemvo::isProcessExcluded(processName);
  }
  WordSet userExceptions() override { return userExceptionsMap(); }

  void addUserException(std::string_view word) override {
    postSettingsWrite([word = std::string(word)] { zemvo::addUserException(word); });
  }

  void incrementConversionCount() override {
    postSettingsWrite(
        [] { (void)updateConfig([](AppConfig& config) { zemvo::incrementConversionCount(config); }); });
  }

  void postReplacement(int backspaces, std::string_view utf8Text, bool pressEnter, WindowHandle window,
                       bool toCyrillic) override {
    replaceWordWin(backspaces, utf8Text, pressEnter, window, toCyrillic);
  }

  void flashTrayIcon() override { links.flashTrayIcon(); }
  void startManualHotkey() override { startManualTask(); }
};

// The one typing state of the process and its environment; never destroyed, so that a manual task
// still running at exit never uses them after their end.
TypingCore& typingCore() {
  static auto* env = new WinTypingEnv;
  static auto* core = new TypingCore(*env, injectedMarker);
  return *core;
}

// Ctrl+Shift+L starts the task while Ctrl and Shift are still held; a Backspace sent then arrives as
// Ctrl+Backspace, which edit controls treat as a word deletion or a character of its own. So the task
// first waits, at most a second, for the modifiers to be released.
void waitForModifiersUp() {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  const auto anyDown = [] {
    return isKeyDownNow(VK_CONTROL) || isKeyDownNow(VK_SHIFT) || isKeyDownNow(VK_MENU) ||
           isKeyDownNow(VK_LWIN) || isKeyDownNow(VK_RWIN);
  };
  while (anyDown() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
}

void startManualTask() {
  try {
    std::thread([]() noexcept {
      try {
        waitForModifiersUp();
        typingCore().triggerManualHotkey(std::chrono::steady_clock::now());
      } catch (...) {
      }
    }).detach();
  } catch (...) {
  }
}

// Owned by the thread that installed it.
win::UniqueHook hook;

// The hook thread. Reads the event, lets the core decide, then passes it on or swallows it; an error
// passes it on.
LRESULT CALLBACK llKeyboardProc(int nCode, WPARAM wParam, LPARAM lParam) noexcept {
  if (nCode < 0) return CallNextHookEx(nullptr, nCode, wParam, lParam);
  try {
    const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    KeyEvent event;
    event.code = nCode;
    event.message = static_cast<std::uint32_t>(wParam);
    event.vk = record->vkCode;
    event.scan = record->scanCode;
    event.extraInfo = static_cast<std::uint64_t>(record->dwExtraInfo);
    if (typingCore().onKeyEvent(event, std::chrono::steady_clock::now()) == HookVerdict::swallow) return 1;
  } catch (...) {
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

}  // namespace

bool installKeyboardHook(KeyboardHookLinks hookLinks) {
  try {
    links = std::move(hookLinks);
    (void)typingCore();
    (void)settingsWriter();
  } catch (...) {
    return false;
  }
  hook.reset(SetWindowsHookExW(WH_KEYBOARD_LL, llKeyboardProc, GetModuleHandleW(nullptr), 0));
  return static_cast<bool>(hook);
}

void uninstallKeyboardHook() {
  hook.reset();
}

double secondsSinceLastKeystrokeWin() {
  return typingCore().secondsSinceLastKeystroke(std::chrono::steady_clock::now());
}

}  // namespace zemvo
