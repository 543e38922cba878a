// The focus watcher: which window and program has the keyboard focus, whether it is a password
// field, whether that program runs above our integrity level.
//
// Thread: its own, with a message loop for the WinEvent hooks. The questions it asks other
// processes (their tokens, their accessibility state) can take long or block on a hung program, so
// they are asked here and never on the hook thread.

#include "hook/focus_win.h"

#include <windows.h>
// after windows.h
#include <oleacc.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "hook/bounded_query.h"
#include "win/handles.h"
#include "win/message_thread.h"

namespace zemvo {
namespace {

std::string processImageName(HANDLE process) {
  std::array<wchar_t, 1024> path{};
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return imageFileName(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), size));
}

std::optional<std::uint32_t> tokenIntegrity(HANDLE process) {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &opened)) return std::nullopt;
  const win::UniqueKernelHandle token(opened);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(size);
  if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*GetSidSubAuthority(label->Label.Sid, count - 1));
}

std::optional<std::uint32_t> ownIntegrity() {
  static const std::optional<std::uint32_t> level = tokenIntegrity(GetCurrentProcess());
  return level;
}

// What a process tells about itself, learned once per process: its id and its creation time, since
// Windows reuses ids (a password manager must not inherit the answers about an ended editor).
struct ProcessFacts {
  std::string name;
  bool elevated = false;
};

ProcessFacts processFacts(DWORD pid) {
  static std::map<std::pair<DWORD, std::uint64_t>, ProcessFacts> known;  // focus thread only
  ProcessFacts facts;
  const win::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) {
    facts.elevated = isHigherIntegrity(ownIntegrity(), std::nullopt);
    return facts;
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool timed = GetProcessTimes(process.get(), &created, &exited, &kernel, &user) != 0;
  const std::pair<DWORD, std::uint64_t> key{
      pid, (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime};
  if (timed) {
    if (const auto it = known.find(key); it != known.end()) return it->second;
  }
  facts.name = processImageName(process.get());
  facts.elevated = isHigherIntegrity(ownIntegrity(), tokenIntegrity(process.get()));
  if (known.size() > 256) known.clear();  // keep the cache small
  if (timed) known.emplace(key, facts);
  return facts;
}

// How long the watcher waits for another program's answer.
constexpr UINT answerLimitMs = 1000;

// The query thread: asks for the accessibility state of the object that took the focus (browsers and
// modern frameworks mark password fields protected; UI Automation's IsPassword reaches MSAA clients
// as the same state). The query is a message to the window's thread and COM calls into its program.
std::optional<std::uint32_t> askAccessibleState(HWND window, LONG object, LONG child) {
  IAccessible* accessible = nullptr;
  VARIANT childId;
  VariantInit(&childId);
  if (FAILED(AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child),
                                       &accessible, &childId)) ||
      accessible == nullptr) {
    return std::nullopt;
  }
  VARIANT state;
  VariantInit(&state);
  std::optional<std::uint32_t> result;
  if (SUCCEEDED(accessible->get_accState(childId, &state)) && state.vt == VT_I4) {
    result = static_cast<std::uint32_t>(state.lVal);
  }
  VariantClear(&state);
  VariantClear(&childId);
  accessible->Release();
  return result;
}

// The watcher thread: the accessibility state, or nothing when the program does not answer in time.
// A program that takes empty messages but hangs in the query itself would stop every later focus
// report, so the query runs on a thread of its own with a deadline; while a query that missed it is
// still waiting, no program is asked (the field is judged as one that cannot be read).
std::optional<std::uint32_t> accessibleState(HWND window, LONG object, LONG child) {
  // Never destroyed, like the watcher: its thread may be stuck in a hung program when the process ends.
  static thread_local bool com = false;
  static BoundedQuery& query =
      *new BoundedQuery([] { com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); },
                        [] {
                          if (com) CoUninitialize();
                        });
  DWORD_PTR ignored = 0;
  if (query.busy() || IsHungAppWindow(window) ||
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, answerLimitMs, &ignored) ==
          0) {
    return std::nullopt;
  }
  return query.ask([window, object, child] { return askAccessibleState(window, object, child); },
                   std::chrono::milliseconds(answerLimitMs));
}

FocusInfo focusNow(HWND eventWindow, LONG object, LONG child) {
  FocusInfo focus;
  HWND foreground = GetForegroundWindow();
  focus.window = reinterpret_cast<WindowHandle>(foreground);
  if (foreground == nullptr) return focus;
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(foreground, &pid);
  if (pid != 0) {
    const ProcessFacts facts = processFacts(pid);
    focus.processName = facts.name;
    focus.elevated = facts.elevated;
    focus.ownWindow = pid == GetCurrentProcessId();
  }
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  std::u16string focusClass;
  std::uint32_t style = 0;
  if (GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr) {
    std::array<wchar_t, 64> name{};
    const int length = GetClassNameW(info.hwndFocus, name.data(), static_cast<int>(name.size()));
    focusClass.assign(reinterpret_cast<const char16_t*>(name.data()), length > 0 ? length : 0);
    style = static_cast<std::uint32_t>(GetWindowLongPtrW(info.hwndFocus, GWL_STYLE));
  }
  const std::optional<std::uint32_t> state =
      eventWindow != nullptr ? accessibleState(eventWindow, object, child) : std::nullopt;
  focus.passwordField = isPasswordField(focusClass, style, state);
  return focus;
}

struct Watcher {
  std::function<void(FocusInfo)> report;
  win::MessageThread thread;
};
Watcher* watcher = nullptr;  // never destroyed: a late event may still arrive while the process ends

void CALLBACK onFocusEvent(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) noexcept {
  try {
    watcher->report(focusNow(window, object, child));
  } catch (...) {
  }
}

}  // namespace

bool elevatedAtPointWin(std::int32_t x, std::int32_t y) {
  const HWND window = WindowFromPoint(POINT{x, y});
  DWORD pid = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &pid) == 0 || pid == GetCurrentProcessId()) {
    return false;
  }
  const win::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return isHigherIntegrity(ownIntegrity(), process ? tokenIntegrity(process.get()) : std::nullopt);
}

FocusInfo currentFocusWin() {
  return focusNow(nullptr, 0, 0);
}

bool startFocusWatcherWin(std::function<void(FocusInfo)> report) {
  try {
    watcher = new Watcher;
    watcher->report = std::move(report);
  } catch (...) {
    return false;
  }
  return watcher->thread.start([](const win::MessageThread::Ready& ready) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWINEVENTHOOK hooks[] = {SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                             onFocusEvent, 0, 0, WINEVENT_OUTOFCONTEXT),
                             SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, onFocusEvent, 0,
                                             0, WINEVENT_OUTOFCONTEXT)};
    ready(hooks[0] != nullptr || hooks[1] != nullptr);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    for (HWINEVENTHOOK hook : hooks) {
      if (hook != nullptr) UnhookWinEvent(hook);
    }
    if (SUCCEEDED(com)) CoUninitialize();
  });
}

void stopFocusWatcherWin() {
  if (watcher != nullptr) watcher->thread.stop();
}

}  // namespace zemvo
