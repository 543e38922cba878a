// The low-level keyboard and mouse hooks of Zemvo.exe on a thread of their own.
//
// Threads: the hook thread installs the hooks and runs a message loop that does nothing else; the
// hook procedures, the focus watcher's reports and the worker's reports all run there, one at a time,
// so the typing core needs no lock. The worker sends outputs; the settings store writes its file on its
// own thread. The hook procedures take no lock held across I/O and never wait.

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hook/focus_win.h"
#include "hook/key_event_win.h"
#include "hook/keyboard_hook.h"
#include "hook/replace_win.h"
#include "hook/typing.h"
#include "hook/work_queue.h"
#include "settings/settings.h"
#include "win/handles.h"
#include "win/message_thread.h"

namespace zemvo {
namespace {

// Keeps ToUnicodeEx from changing the keyboard's dead-key state (Windows 10 1607 and later).
constexpr UINT toUnicodeKeepState = 0x4;
// Hook-thread messages.
constexpr UINT outputDoneMessage = WM_APP + 1;  // wParam: sequence number, lParam: records sent
constexpr UINT dropHooksMessage = WM_APP + 2;   // tests: remove the hooks behind the core's back
constexpr UINT focusMessage = WM_APP + 3;       // lParam: a FocusInfo the hook thread takes over
constexpr UINT forgetMessage = WM_APP + 4;      // forget the typing state (session locked or switched)
// As outputDoneMessage, with 0x10000 in wParam when the selection changed, 0x20000 when into Russian.
constexpr UINT selectionDoneMessage = WM_APP + 5;
constexpr UINT readKeyStateMessage = WM_APP + 6;  // events may have been missed: read the key state
// The hooks see every keyboard and mouse event, so input the system saw this long after the last
// event they saw means they are gone.
constexpr DWORD silentHookLimitMs = 500;
constexpr DWORD watchdogPeriodMs = 1000;
std::atomic<unsigned> hooksDroppedForTest{0};  // how many times the hook thread removed them for a test
// For the tests: the focus changes the hook thread took in. Written by the hook thread only.
std::atomic<FocusForTest> focusForTest{FocusForTest{}};
static_assert(std::atomic<FocusForTest>::is_always_lock_free);

MonoTime monoNow() {
  return MonoClock::now();
}

// Hook thread, outside the hook procedure: the modifiers as the system has them now, and Caps Lock.
KeyStateSnapshot readKeyState() {
  KeyStateSnapshot keys;
  for (const int key :
       {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN}) {
    keys.down[static_cast<std::size_t>(key)] = (GetAsyncKeyState(key) & 0x8000) != 0;
  }
  keys.capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0;
  return keys;
}

class WinTypingEnv final : public TypingEnv {
 public:
  explicit WinTypingEnv(KeyboardHookLinks links) : links_(std::move(links)) {}

  bool paused() override { return links_.paused(); }
  std::shared_ptr<const ConfigSnapshot> settings() override { return links_.settings(); }
  LayoutHandle layoutOf(WindowHandle window) override { return foregroundThreadHKL(window); }
  WindowHandle foregroundWindow() override { return reinterpret_cast<WindowHandle>(GetForegroundWindow()); }

  std::u32string translateKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout,
                              KeyModifiers modifiers) override {
    const std::array<std::uint8_t, 256> keyState = translationKeyState(modifiers);
    std::array<wchar_t, 8> units{};
    const int count = ToUnicodeEx(vk, scan, keyState.data(), units.data(), static_cast<int>(units.size()),
                                  toUnicodeKeepState, reinterpret_cast<HKL>(layout));
    return decodeTranslatedUnits(
        count, std::span<const char16_t>(reinterpret_cast<const char16_t*>(units.data()), units.size()));
  }

  bool isDeadKey(std::uint32_t vk, std::uint32_t scan, LayoutHandle layout, KeyModifiers modifiers) override {
    const std::array<std::uint8_t, 256> keyState = translationKeyState(modifiers);
    std::array<wchar_t, 8> units{};
    return ToUnicodeEx(vk, scan, keyState.data(), units.data(), static_cast<int>(units.size()),
                       toUnicodeKeepState, reinterpret_cast<HKL>(layout)) < 0;
  }

  bool post(Output output) override;
  [[nodiscard]] const KeyboardHookLinks& links() const noexcept { return links_; }

  void conversionShown() override { links_.correctionShown(false, {}); }
  void undoShown(std::string_view word) override { links_.correctionShown(true, word); }

  void keyStateInDoubt() override;
  bool elevatedAt(std::int32_t x, std::int32_t y) override { return elevatedAtPointWin(x, y); }
  // On the hook thread outside the hook procedure: the events come back through the hook later.
  void sendClicks(std::span<const MouseInput> clicks) override {
    (void)sendMouseInputs(clicks, markWith(injectedMarker, 0));
  }

 private:
  KeyboardHookLinks links_;
};

// Everything the hook thread owns. Created by installKeyboardHook, never destroyed: a worker job
// still running at exit may use it.
// Held keys posted one after another while the worker is busy go out together in one SendInput
// call: under a fast typist a call per key costs more than the keys themselves. A batch is open from
// its first key until the worker takes it or anything else is posted after it, so the order of
// outputs is kept.
struct ReplayBatch {
  std::mutex mu;
  bool taken = false;           // guarded by mu
  std::vector<Output> replays;  // guarded by mu
};

struct HookThread {
  explicit HookThread(KeyboardHookLinks links) : env(std::move(links)), core(env, injectedMarker) {}

  WinTypingEnv env;
  TypingCore core;
  // Outputs in order; large enough that held keys are never refused in practice.
  WorkQueue worker{4096};
  win::UniqueHook keyboardHook;
  win::UniqueHook mouseHook;
  DWORD lastHookEventTick = 0;             // hook thread only
  std::shared_ptr<ReplayBatch> openBatch;  // hook thread only
  win::MessageThread thread;
};

// The system as the worker's outputs see it; each output's end is reported to the hook thread.
OutputEnv outputEnvOf(const HookThread& h) {
  return windowsOutputEnv([&h](const Output& o) { return h.core.isLive(o); },
                          [&h](std::uint16_t seq, int sent) {
                            (void)h.thread.post(outputDoneMessage, seq, static_cast<LPARAM>(sent));
                          });
}

// On the worker: the batch is closed to new keys and sent.
void sendBatch(const HookThread& h, ReplayBatch& batch) {
  std::vector<Output> replays;
  {
    const std::lock_guard lock(batch.mu);
    batch.taken = true;
    replays.swap(batch.replays);
  }
  runReplays(replays, outputEnvOf(h));
}

HookThread* hookThread = nullptr;

bool WinTypingEnv::post(Output output) {
  HookThread& hook = *hookThread;
  try {
    const bool replay = !output.replacement && !output.selection && !output.mouse;
    if (output.mouse) {
      hook.openBatch.reset();
      return hook.worker.tryPost([output = std::move(output)] {
        const HookThread& h = *hookThread;
        int sent = 0;
        // The hook may have sent it itself, the worker having kept it too long.
        if (workerSendsClick(output)) {
          sent = sendMouseInputs(std::span<const MouseInput>(&*output.mouse, 1), markWith(injectedMarker, 0));
        }
        (void)h.thread.post(outputDoneMessage, output.seq, static_cast<LPARAM>(sent));
      });
    }
    if (!replay) {
      hook.openBatch.reset();
    } else if (hook.openBatch) {
      const std::lock_guard lock(hook.openBatch->mu);
      if (!hook.openBatch->taken) {
        hook.openBatch->replays.push_back(std::move(output));
        return true;
      }
    }
    if (replay) {
      auto batch = std::make_shared<ReplayBatch>();
      batch->replays.push_back(std::move(output));
      if (!hook.worker.tryPost([batch] { sendBatch(*hookThread, *batch); })) return false;
      hook.openBatch = std::move(batch);
      return true;
    }
    return hook.worker.tryPost([output = std::move(output)] {
      const HookThread& h = *hookThread;
      if (output.selection) {
        SelectionReport report;
        try {
          report = h.env.links().convertSelection(output.window, output.forceToCyrillic,
                                                  markWith(injectedMarker, output.seq),
                                                  [&h, &output] { return h.core.isLive(output); });
          if (report.changed) switchWindowLayout(output.window, report.toCyrillic);
        } catch (...) {
          // reported as nothing changed
        }
        const WPARAM flags = (report.changed ? 0x10000 : 0) | (report.toCyrillic ? 0x20000 : 0);
        (void)h.thread.post(selectionDoneMessage, output.seq | flags, static_cast<LPARAM>(report.sent));
        return;
      }
      runOutput(output, outputEnvOf(h));
    });
  } catch (...) {
    return false;
  }
}

void WinTypingEnv::keyStateInDoubt() {
  // GetAsyncKeyState inside the hook procedure does not show the event being handled yet.
  (void)hookThread->thread.post(readKeyStateMessage);
}

LRESULT CALLBACK keyboardProc(int nCode, WPARAM wParam, LPARAM lParam) noexcept {
  if (nCode < 0) return CallNextHookEx(nullptr, nCode, wParam, lParam);
  try {
    hookThread->lastHookEventTick = GetTickCount();
    const KeyEvent event = keyEventOf(nCode, wParam, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam));
    if (hookThread->core.onKeyEvent(event, monoNow()) == HookVerdict::swallow) return 1;
  } catch (...) {
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK mouseProc(int nCode, WPARAM wParam, LPARAM lParam) noexcept {
  if (nCode == HC_ACTION) {
    try {
      hookThread->lastHookEventTick = GetTickCount();
      const auto* record = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
      const auto message = static_cast<std::uint32_t>(wParam);
      // Moves and the wheel pass at once: only presses and releases are ordered with held keys.
      const std::uint32_t xButton = HIWORD(record->mouseData);
      if (mouseButton(message, xButton) >= 0) {
        const MouseEvent event{.message = message,
                               .x = record->pt.x,
                               .y = record->pt.y,
                               .xButton = xButton,
                               .extraInfo = static_cast<std::uint64_t>(record->dwExtraInfo)};
        if (hookThread->core.onMouseEvent(event, monoNow()) == HookVerdict::swallow) return 1;
      }
    } catch (...) {
    }
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

// Any thread: hands a focus change to the hook thread; dropped when the thread has gone.
void reportFocus(FocusInfo focus) {
  auto owned = std::make_unique<FocusInfo>(std::move(focus));
  if (hookThread->thread.post(focusMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) {
    (void)owned.release();  // the hook thread owns it now
  }
}

bool installHooks(HookThread& h) {
  h.keyboardHook.reset(SetWindowsHookExW(WH_KEYBOARD_LL, keyboardProc, GetModuleHandleW(nullptr), 0));
  h.mouseHook.reset(SetWindowsHookExW(WH_MOUSE_LL, mouseProc, GetModuleHandleW(nullptr), 0));
  h.lastHookEventTick = GetTickCount();
  return static_cast<bool>(h.keyboardHook);
}

// Windows removes a low-level hook that once took too long, without a word. Input the system saw
// after the last event either hook saw means ours are gone: install them again. It is noticed at the
// first input after the loss, and acted on within a second.
void checkHooksAlive(HookThread& h) {
  LASTINPUTINFO info{.cbSize = sizeof(LASTINPUTINFO), .dwTime = 0};
  if (!GetLastInputInfo(&info)) return;
  if (static_cast<LONG>(info.dwTime - h.lastHookEventTick) > static_cast<LONG>(silentHookLimitMs)) {
    h.keyboardHook.reset();
    h.mouseHook.reset();
    (void)installHooks(h);
    // Whatever happened while the hooks were gone was not seen.
    h.core.onKeyStateResync(readKeyState());
  }
}

void runHookThread(HookThread& h, const win::MessageThread::Ready& ready) {
  // A busy machine must not delay a key past the system's hook time-out, nor the held keys' delivery.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  (void)h.worker.tryPost([] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); });
  MSG message{};
  const auto focusChange = [&h](FocusInfo focus) {
    focusForTest.store({focusForTest.load().changes + 1, focus.passwordField});
    h.core.onFocusChange(std::move(focus), monoNow());
  };
  focusChange(currentFocusWin());
  h.core.syncCapsLock((GetKeyState(VK_CAPITAL) & 1) != 0);
  const bool ok = installHooks(h) && startFocusWatcherWin(reportFocus);
  ready(ok);
  if (!ok) return;

  DWORD nextWatchdog = GetTickCount() + watchdogPeriodMs;
  for (;;) {
    DWORD timeout = watchdogPeriodMs;
    if (const auto tick = h.core.nextTick()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*tick - monoNow()).count();
      timeout = static_cast<DWORD>(std::clamp<long long>(wait + 1, 0, watchdogPeriodMs));
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        stopFocusWatcherWin();
        h.keyboardHook.reset();
        h.mouseHook.reset();
        return;
      }
      if (message.hwnd == nullptr && message.message == focusMessage) {
        const std::unique_ptr<FocusInfo> focus(reinterpret_cast<FocusInfo*>(message.lParam));
        focusChange(std::move(*focus));
        // Keys released in the window left (an elevated one keeps them from the hook) went unseen.
        h.core.onKeyStateResync(readKeyState());
      } else if (message.hwnd == nullptr && message.message == readKeyStateMessage) {
        h.core.onKeyStateResync(readKeyState());
      } else if (message.hwnd == nullptr && message.message == forgetMessage) {
        h.core.clearBuffer();
      } else if (message.hwnd == nullptr && message.message == selectionDoneMessage) {
        h.core.onSelectionDone(static_cast<std::uint16_t>(message.wParam & 0xFFFF),
                               static_cast<int>(message.lParam), (message.wParam & 0x10000) != 0,
                               (message.wParam & 0x20000) != 0, monoNow());
      } else if (message.hwnd == nullptr && message.message == outputDoneMessage) {
        h.core.onOutputDone(static_cast<std::uint16_t>(message.wParam), static_cast<int>(message.lParam),
                            monoNow());
      } else if (message.hwnd == nullptr && message.message == dropHooksMessage) {
        h.keyboardHook.reset();
        h.mouseHook.reset();
        hooksDroppedForTest.fetch_add(1);
      } else {
        DispatchMessageW(&message);
      }
    }
    h.core.onTick(monoNow());
    if (static_cast<LONG>(GetTickCount() - nextWatchdog) >= 0) {
      checkHooksAlive(h);
      nextWatchdog = GetTickCount() + watchdogPeriodMs;
    }
  }
}

}  // namespace

bool installKeyboardHook(KeyboardHookLinks links) {
  try {
    hookThread = new HookThread(std::move(links));
  } catch (...) {
    return false;
  }
  return hookThread->thread.start(
      [](const win::MessageThread::Ready& ready) { runHookThread(*hookThread, ready); });
}

void uninstallKeyboardHook() {
  if (hookThread == nullptr) return;
  hookThread->thread.stop();
  // Keys held back for a correction exist nowhere else: the worker types them before the program
  // ends, within the time a stalled output is given anyway.
  (void)hookThread->worker.finishPosted(selectionStallLimit);
}

void forgetTypingWin() {
  if (hookThread != nullptr) (void)hookThread->thread.post(forgetMessage);
}

void readKeyStateWin() {
  if (hookThread != nullptr) (void)hookThread->thread.post(readKeyStateMessage);
}

bool dropKeyboardHookForTest() {
  if (hookThread == nullptr) return false;
  const unsigned before = hooksDroppedForTest.load();
  if (!hookThread->thread.post(dropHooksMessage)) return false;
  for (int waited = 0; hooksDroppedForTest.load() == before && waited < 5000; waited += 10) Sleep(10);
  return hooksDroppedForTest.load() != before;
}

FocusForTest focusForTestWin() {
  return focusForTest.load();
}

HeldKeyDelays::Summary heldKeyDelaysWin(bool reset) {
  if (hookThread == nullptr) return {};
  HeldKeyDelays& delays = hookThread->core.heldKeyDelays();
  const HeldKeyDelays::Summary summary = delays.summary();
  if (reset) delays.reset();
  return summary;
}

double secondsSinceLastKeystrokeWin() {
  return hookThread == nullptr ? 9999.0 : hookThread->core.secondsSinceLastKeystroke(monoNow());
}

}  // namespace zemvo
