// Reading and writing the selection of another program's control.
//
// Thread: a conversion runs on the caller's thread (the hook's worker), which this code blocks for at
// most about a second in all; it never runs on the hook thread, whose events it waits for indirectly
// (every key it sends passes the hook). The message-only window it creates for the clipboard's
// notifications and delayed rendering lives for one call, on that thread. What may still change the
// clipboard after the call (a late copy, an unread paste) is watched by a thread of this file's own,
// the clipboard guard, with a message-only window of its own; it lives as long as the process.

#include "selection/selection_win.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hook/replace_win.h"
#include "selection/selection.h"
#include "win/handles.h"
#include "win/message_thread.h"

namespace zemvo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A control that does not answer a message within this time is taken as hung: nothing is done to it.
constexpr UINT messageTimeoutMs = 300;
// Replacing a long text re-wraps every line after it.
constexpr UINT replaceTimeoutMs = 1000;
constexpr milliseconds modifierWaitLimit{500};
// The target's clipboard reads for a paste, and our re-opening after it.
constexpr milliseconds pasteWaitLimit{1000};
constexpr milliseconds openClipboardLimit{200};
// The clipboard guard's answer to a hand-over or an end: it opens the clipboard at most a few times.
constexpr milliseconds guardEndLimit{2000};
// A fallback wake-up while waiting for the clipboard or a control, in case a notification is lost.
constexpr DWORD wakeEveryMs = 10;

constexpr UINT renderDoneMessage = WM_APP + 1;

template <typename Predicate>
bool waitUntil(milliseconds limit, Predicate done) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Pumps this thread's messages while it waits: delayed rendering and the clipboard listener
    // arrive as messages to our window.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left, wakeEveryMs)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

std::optional<LRESULT> sendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT timeoutMs = messageTimeoutMs) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result) == 0) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

bool modifiersDown() {
  for (const int vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN}) {
    if ((GetAsyncKeyState(vk) & 0x8000) != 0) return true;
  }
  return false;
}

// The process of a window; 0 for no window.
DWORD processOf(HWND window) {
  DWORD process = 0;
  if (window != nullptr) (void)GetWindowThreadProcessId(window, &process);
  return process;
}

HWND focusedControl(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

bool isEditControl(HWND control) {
  wchar_t name[16] = {};
  return control != nullptr && GetClassNameW(control, name, 16) > 0 && lstrcmpiW(name, L"Edit") == 0;
}

// The state of one call's message-only window: what it renders when a paste asks for the text.
struct RenderState {
  ClipboardBytes pending;   // CF_UNICODETEXT bytes
  DWORD targetProcess = 0;  // the program the paste is meant for
  bool rendered = false;
};

bool setClipboardBytes(UINT format, std::span<const std::uint8_t> bytes) {
  win::UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size()));
  if (!memory) return false;
  void* target = GlobalLock(memory.get());
  if (target == nullptr) return false;
  if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
  GlobalUnlock(memory.get());
  if (SetClipboardData(format, memory.get()) == nullptr) return false;
  (void)memory.release();  // the clipboard owns it now
  return true;
}

// Marks the clipboard's content, while it is open, as not for clipboard history, the cloud clipboard
// or clipboard monitors: the converted text is on it only for one paste.
void markNotForHistory() {
  static const UINT excludeFromMonitors =
      RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  static const UINT inHistory = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  static const UINT toCloud = RegisterClipboardFormatW(L"CanUploadToCloudClipboard");
  constexpr std::uint8_t no[sizeof(DWORD)] = {};
  if (excludeFromMonitors != 0) (void)setClipboardBytes(excludeFromMonitors, no);
  if (inHistory != 0) (void)setClipboardBytes(inHistory, no);
  if (toCloud != 0) (void)setClipboardBytes(toCloud, no);
}

LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  auto* state = reinterpret_cast<RenderState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Only a text offered and not yet put back over is rendered: Wine asks the owner to render all
  // formats when it is destroyed even if none was delayed, and an answer then would replace the
  // restored clipboard.
  const bool offering = state != nullptr && !state->pending.empty();
  if (offering && message == WM_RENDERFORMAT && wParam == CF_UNICODETEXT) {
    // The program pasting holds the clipboard open and waits in GetClipboardData for this. Clipboard
    // history and clipboard managers read each new content first: they get nothing, so the text stays
    // offered and the target's own read is the one that counts. A reader that opened the clipboard
    // without a window cannot be told apart and is served as the target.
    const DWORD reader = processOf(GetOpenClipboardWindow());
    if (reader != 0 && reader != state->targetProcess) return 0;
    state->rendered = setClipboardBytes(CF_UNICODETEXT, state->pending);
    return 0;
  }
  if (offering && message == WM_RENDERALLFORMATS) {
    const win::ClipboardOpen open(window);
    if (open && GetClipboardOwner() == window) (void)setClipboardBytes(CF_UNICODETEXT, state->pending);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of this thread: the clipboard's owner while a paste is pending, and its
// listener while a copy is awaited.
win::UniqueWindow createOwnerWindow(RenderState& state) {
  static const ATOM windowClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ownerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZemvoSelectionClipboard";
    return RegisterClassW(&wc);
  }();
  if (windowClass == 0) return {};
  win::UniqueWindow window(CreateWindowExW(0, L"ZemvoSelectionClipboard", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                           nullptr, GetModuleHandleW(nullptr), nullptr));
  if (window) SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  return window;
}

// GDI objects and owner-drawn formats are handles, not memory: they cannot be saved as bytes. The
// system rebuilds a bitmap from the DIB formats saved beside it.
bool isHandleFormat(UINT format) {
  switch (format) {
    case CF_BITMAP:
    case CF_DSPBITMAP:
    case CF_PALETTE:
    case CF_METAFILEPICT:
    case CF_DSPMETAFILEPICT:
    case CF_ENHMETAFILE:
    case CF_DSPENHMETAFILE:
    case CF_OWNERDISPLAY:
      return true;
    default:
      return format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST;
  }
}

class WinClipboard final : public ClipboardPort {
 public:
  WinClipboard(HWND owner, std::uint64_t mark, int& sent) : owner_(owner), mark_(mark), sent_(sent) {}

  bool open() override {
    // Another program may hold the clipboard for a moment (a clipboard manager reading a copy).
    return waitUntil(openClipboardLimit, [&] {
      open_.emplace(owner_);
      if (*open_) return true;
      open_.reset();
      return false;
    });
  }
  void close() override { open_.reset(); }

  std::vector<std::uint32_t> formats() override {
    std::vector<std::uint32_t> list;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
      list.push_back(format);
    }
    return list;
  }

  std::optional<ClipboardBytes> get(std::uint32_t format) override {
    if (isHandleFormat(format)) return std::nullopt;
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) return std::nullopt;
    const SIZE_T size = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (bytes == nullptr) return std::nullopt;
    ClipboardBytes copy(static_cast<const std::uint8_t*>(bytes),
                        static_cast<const std::uint8_t*>(bytes) + size);
    GlobalUnlock(data);
    return copy;
  }

  bool clear() override { return EmptyClipboard() != FALSE; }
  bool put(std::uint32_t format, std::span<const std::uint8_t> bytes) override {
    return setClipboardBytes(format, bytes);
  }
  std::uint32_t sequence() override { return GetClipboardSequenceNumber(); }

  int sendCopyChord() override {
    const auto inputs = ctrlChordInputs('C', mark_);
    const int sent = sendInputs(inputs);
    sent_ += sent;
    return sent;
  }

  bool waitForChange(std::uint32_t since, milliseconds limit) override {
    const bool listening = AddClipboardFormatListener(owner_) != FALSE;
    const bool changed = waitUntil(limit, [&] { return GetClipboardSequenceNumber() != since; });
    if (listening) RemoveClipboardFormatListener(owner_);
    return changed;
  }

 private:
  HWND owner_;
  std::uint64_t mark_;
  int& sent_;
  std::optional<win::ClipboardOpen> open_;
};

bool targetAnswers(HWND window) {
  DWORD_PTR ignored = 0;
  return IsWindow(window) == FALSE ||
         SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, messageTimeoutMs, &ignored) != 0;
}

// Raw keyboard and mouse input to `window` while this program is in the background too; nothing
// when `window` is null. Only what a device sends counts as the user's: injected input has no device.
void listenToInput(HWND window) {
  RAWINPUTDEVICE devices[2] = {};
  for (RAWINPUTDEVICE& device : devices) {
    device.usUsagePage = 0x01;  // generic desktop controls
    device.dwFlags = window != nullptr ? RIDEV_INPUTSINK : RIDEV_REMOVE;
    device.hwndTarget = window;
  }
  devices[0].usUsage = 0x06;  // keyboard
  devices[1].usUsage = 0x02;  // mouse
  (void)RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
}

// A key or a mouse button pressed on a device, from WM_INPUT's lParam.
bool isUserPress(LPARAM rawInput) {
  RAWINPUT input{};
  UINT size = sizeof(input);
  if (GetRawInputData(reinterpret_cast<HRAWINPUT>(rawInput), RID_INPUT, &input, &size,
                      sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1)) {
    return false;
  }
  if (input.header.hDevice == nullptr) return false;
  if (input.header.dwType == RIM_TYPEKEYBOARD) return (input.data.keyboard.Flags & RI_KEY_BREAK) == 0;
  constexpr USHORT buttonsDown = RI_MOUSE_BUTTON_1_DOWN | RI_MOUSE_BUTTON_2_DOWN | RI_MOUSE_BUTTON_3_DOWN |
                                 RI_MOUSE_BUTTON_4_DOWN | RI_MOUSE_BUTTON_5_DOWN;
  return input.header.dwType == RIM_TYPEMOUSE && (input.data.mouse.usButtonFlags & buttonsDown) != 0;
}

// The clipboard guard: keeps the user's saved clipboard after a conversion while a program may still
// change the clipboard, and acts as a ClipboardWatch decides. The worker hands it a watch and goes
// on; the guard's thread waits on its own message loop, never on the worker or the hook thread.
class ClipboardGuard {
 public:
  struct Job {
    ClipboardWatch::Kind kind = ClipboardWatch::Kind::lateCopy;
    ClipboardContent saved;
    ClipboardBytes offer;  // an unread paste: the conversion's CF_UNICODETEXT bytes
    HWND target = nullptr;
    std::uint32_t sequence = 0;               // a late copy: the clipboard's sequence number before Ctrl+C
    std::shared_ptr<std::atomic<int>> taken;  // an unread paste: a handOver state
  };
  // An unread paste changes hands in these steps; the worker waits for done or failed, or gives up
  // while the guard has not begun.
  static constexpr int handOverPending = 0, handOverTaking = 1, handOverDone = 2, handOverFailed = 3,
                       handOverAbandoned = 4;

  // The guard, its thread started on first use; nothing when it cannot start.
  static ClipboardGuard* get() {
    static ClipboardGuard* const guard = [] {
      auto* made = new ClipboardGuard;  // never destroyed: its thread may be watching at exit
      if (!made->thread_.start([made](const win::MessageThread::Ready& ready) { made->run(ready); })) {
        delete made;
        return static_cast<ClipboardGuard*>(nullptr);
      }
      started_.store(made);
      return made;
    }();
    return guard;
  }
  // The guard if it was started: nothing to end or wait for otherwise.
  static ClipboardGuard* started() { return started_.load(); }

  // Any thread: starts a watch; the one under way is ended first.
  void watch(Job job) { push(std::move(job)); }
  // Any thread: ends the watch under way, as its time running out would, and waits (at most
  // `limit`) until it has.
  bool end(milliseconds limit) {
    if (!busy_.load()) return true;
    push(std::nullopt);
    return idle(limit);
  }
  // Any thread: waits until no watch is under way.
  bool idle(milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (busy_.load()) {
      if (Clock::now() >= deadline) return false;
      Sleep(10);
    }
    return true;
  }

 private:
  struct Watch {
    ClipboardWatch machine;
    ClipboardContent saved;
    HWND target;
    std::uint32_t sequence;  // the last one seen
    bool userInput;          // a key or a mouse button pressed since the watch began
  };

  void push(std::optional<Job> job) {
    {
      const std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
      busy_.store(true);
    }
    SetEvent(wake_.get());
  }

  void run(const win::MessageThread::Ready& ready) {
    window_ = createOwnerWindow(render_);
    ready(window_ && wake_);
    if (!window_ || !wake_) return;
    for (;;) {
      HANDLE wake = wake_.get();
      const DWORD waitMs = watch_ ? 50 : INFINITE;  // the clipboard is checked at least this often
      MsgWaitForMultipleObjectsEx(1, &wake, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return;
        if (message.message == WM_INPUT && watch_ && isUserPress(message.lParam)) watch_->userInput = true;
        DispatchMessageW(&message);
      }
      takeJobs();
      if (watch_) check();
      const std::lock_guard lock(mu_);
      if (!watch_ && jobs_.empty()) busy_.store(false);
    }
  }

  void takeJobs() {
    std::deque<std::optional<Job>> jobs;
    {
      const std::lock_guard lock(mu_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
      if (watch_) act(watch_->machine.end(targetAnswers(watch_->target)));
      if (job) start(std::move(*job));
    }
  }

  void start(Job job) {
    std::uint32_t sequence = job.sequence;
    if (job.kind == ClipboardWatch::Kind::unreadPaste) {
      // Takes the paste over from the worker's window, which goes away with its call: the conversion
      // is offered again, by this window, to the same program.
      int expected = handOverPending;
      if (!job.taken->compare_exchange_strong(expected, handOverTaking)) return;  // the worker gave up
      render_.pending = std::move(job.offer);
      render_.targetProcess = processOf(job.target);
      render_.rendered = false;
      int sent = 0;
      WinClipboard clipboard(window_.get(), 0, sent);
      bool offered = false;
      if (clipboard.open()) {
        offered = clipboard.clear();
        if (offered) {
          (void)SetClipboardData(CF_UNICODETEXT, nullptr);
          markNotForHistory();
        }
        clipboard.close();
      }
      job.taken->store(offered ? handOverDone : handOverFailed);
      if (!offered) {
        render_.pending.clear();
        return;
      }
      sequence = GetClipboardSequenceNumber();
    }
    watch_.emplace(Watch{.machine = ClipboardWatch(job.kind, Clock::now()),
                         .saved = std::move(job.saved),
                         .target = job.target,
                         .sequence = sequence,
                         .userInput = false});
    listenToInput(window_.get());
  }

  void check() {
    if (render_.rendered) {
      act(watch_->machine.read());
      return;
    }
    const std::uint32_t sequence = GetClipboardSequenceNumber();
    if (sequence != watch_->sequence) {
      watch_->sequence = sequence;
      HWND owner = GetClipboardOwner();
      // The offer itself, rendered for a reader, is no change.
      if (owner == nullptr || owner != window_.get()) {
        const bool byTarget = owner != nullptr && processOf(owner) == processOf(watch_->target);
        act(watch_->machine.changed(byTarget ? ClipboardWatch::By::target : ClipboardWatch::By::other,
                                    watch_->userInput));
        return;
      }
    }
    if (Clock::now() >= watch_->machine.deadline()) {
      act(watch_->machine.tick(Clock::now(), targetAnswers(watch_->target)));
    }
  }

  void act(ClipboardWatch::Action action) {
    if (action == ClipboardWatch::Action::none) return;
    int sent = 0;
    WinClipboard clipboard(window_.get(), 0, sent);
    if (action == ClipboardWatch::Action::restore) {
      (void)restoreClipboard(clipboard, watch_->saved);
    } else if (action == ClipboardWatch::Action::keepResult && clipboard.open()) {
      // Ordinary data, so that it stays when this window is gone.
      if (clipboard.clear()) {
        (void)clipboard.put(CF_UNICODETEXT, render_.pending);
        markNotForHistory();
      }
      clipboard.close();
    }
    render_.pending.clear();
    render_.rendered = false;
    watch_.reset();  // the saved content is wiped as it is freed
    listenToInput(nullptr);
  }

  static inline std::atomic<ClipboardGuard*> started_{nullptr};
  win::MessageThread thread_;
  win::UniqueKernelHandle wake_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  std::mutex mu_;
  std::atomic<bool> busy_{false};        // set under mu_: a job queued or a watch under way
  std::deque<std::optional<Job>> jobs_;  // under mu_; nothing: end the watch
  // The guard's thread only:
  RenderState render_;
  win::UniqueWindow window_;
  std::optional<Watch> watch_;
};

struct EditSelection {
  text::WipedU16String text;  // the whole text of the control
  std::size_t start = 0;
  std::size_t end = 0;
};

// The selection of an Edit control in another process: EM_GETSEL's packed result (both ends below
// 65,536) and WM_GETTEXT, which the system copies across processes. Nothing when the control does
// not answer or the positions do not fit.
std::optional<EditSelection> readEditSelection(HWND edit) {
  const auto packed = sendBounded(edit, EM_GETSEL, 0, 0);
  if (!packed || static_cast<DWORD>(*packed) == 0xFFFFFFFF) return std::nullopt;
  EditSelection selection;
  selection.start = LOWORD(static_cast<DWORD>(*packed));
  selection.end = HIWORD(static_cast<DWORD>(*packed));
  const auto length = sendBounded(edit, WM_GETTEXTLENGTH, 0, 0);
  if (!length || *length < 0) return std::nullopt;
  text::WipedU16String text(static_cast<std::size_t>(*length) + 1, u'\0');
  const auto got = sendBounded(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  if (!got || *got < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(*got));
  if (selection.start > selection.end || selection.end > text.size()) return std::nullopt;
  selection.text = std::move(text);
  return selection;
}

// The last selection converted: the worker converts, the window thread forgets it.
std::mutex lastSelectionMu;
SelectionConverter lastSelection;  // under lastSelectionMu

text::WipedU16String convertRemembered(std::u16string_view text, bool toCyrillic) {
  const std::lock_guard lock(lastSelectionMu);
  return lastSelection.convert(text, toCyrillic);
}

// Where the conversion writes: the window and control it started in, as long as they keep the focus
// and the hook still wants the result.
struct Target {
  HWND window = nullptr;
  HWND control = nullptr;
  const std::function<bool()>& stillWanted;

  [[nodiscard]] bool writable() const {
    return (!stillWanted || stillWanted()) && GetForegroundWindow() == window &&
           focusedControl(window) == control;
  }
};

SelectionReport convertInEdit(const Target& target, const EditSelection& selection,
                              std::optional<bool> forceToCyrillic) {
  HWND edit = target.control;
  const std::u16string_view selected =
      std::u16string_view(selection.text).substr(selection.start, selection.end - selection.start);
  SelectionReport outcome;
  outcome.toCyrillic = forceToCyrillic.value_or(selectionToCyrillic(selected));
  const text::WipedU16String converted = convertRemembered(selected, outcome.toCyrillic);
  if (converted == selected || !target.writable()) return outcome;

  // One message carries the whole text, which the system copies into the control's process; it
  // returns once the control holds the text, exactly as given (CR LF stays CR LF), as one undo step.
  // Typing would take about 1 ms a character under Wine and leave the selection to be set only once
  // the last key has arrived.
  if (!sendBounded(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(converted.c_str()),
                   replaceTimeoutMs)) {
    return outcome;
  }
  outcome.changed = true;
  (void)sendBounded(edit, EM_SETSEL, selection.start, selection.start + converted.size());
  return outcome;
}

// Hands an offered paste to the guard; false when it could not take it (the offer is still the
// worker's then). Pumps this thread's messages meanwhile: the guard's taking over the clipboard tells
// this thread's window.
bool handOverPaste(ClipboardGuard& guard, RenderState& render, const ClipboardContent& saved, HWND target) {
  auto taken = std::make_shared<std::atomic<int>>(ClipboardGuard::handOverPending);
  guard.watch({.kind = ClipboardWatch::Kind::unreadPaste,
               .saved = saved,
               .offer = render.pending,
               .target = target,
               .sequence = 0,
               .taken = taken});
  const auto settled = [&] {
    const int state = taken->load();
    return state == ClipboardGuard::handOverDone || state == ClipboardGuard::handOverFailed;
  };
  if (waitUntil(guardEndLimit, settled)) return taken->load() == ClipboardGuard::handOverDone;
  int expected = ClipboardGuard::handOverPending;
  if (taken->compare_exchange_strong(expected, ClipboardGuard::handOverAbandoned)) return false;
  // The guard is opening the clipboard: bounded by its own waits.
  return waitUntil(guardEndLimit, settled) && taken->load() == ClipboardGuard::handOverDone;
}

SelectionReport convertThroughClipboard(const Target& target, HWND owner, RenderState& render,
                                        std::optional<bool> forceToCyrillic, std::uint64_t mark) {
  SelectionReport outcome;
  WinClipboard clipboard(owner, mark, outcome.sent);
  ClipboardGuard* const guard = ClipboardGuard::get();
  // A watch from the last conversion ends before the clipboard is saved again.
  if (guard != nullptr) (void)guard->end(guardEndLimit);
  CopyAttempt attempt;  // the user's clipboard, put back after the copy and again after a paste
  const std::optional<text::WipedU16String> copied =
      copySelectionViaClipboard(clipboard, copyWaitLimit, &attempt);
  const ClipboardContent& saved = attempt.saved;
  if (!copied) {
    // A slow program may still copy over the user's clipboard: the guard undoes that.
    if (attempt.unanswered && guard != nullptr) {
      guard->watch({.kind = ClipboardWatch::Kind::lateCopy,
                    .saved = std::move(attempt.saved),
                    .offer = {},
                    .target = target.window,
                    .sequence = attempt.sequence,
                    .taken = nullptr});
    }
    return outcome;
  }
  outcome.toCyrillic = forceToCyrillic.value_or(selectionToCyrillic(*copied));
  const text::WipedU16String converted = convertRemembered(*copied, outcome.toCyrillic);
  if (converted == *copied) return outcome;

  const bool multiLine = converted.find_first_of(u"\r\n") != std::u16string::npos;
  if (!target.writable()) return outcome;
  if (converted.size() <= typingLimit && !multiLine) {
    auto inputs = typingInputs(converted, mark);
    const auto reselect = reselectInputs(caretSteps(converted), mark);
    inputs.insert(inputs.end(), reselect.begin(), reselect.end());
    const int sent = sendInputs(inputs);
    outcome.sent += sent;
    outcome.changed = sent > 0;
    return outcome;
  }

  // A paste: the program's own paste keeps its line breaks and is quick at any length. The text is
  // offered by delayed rendering, so the moment the program reads it is known, and the user's
  // clipboard goes back only after that.
  render.pending = unicodeTextToBytes(converted);
  render.targetProcess = 0;
  render.targetProcess = processOf(target.window);
  render.rendered = false;
  if (!clipboard.open()) return outcome;
  const bool offered = clipboard.clear();
  // A null handle offers the format for delayed rendering (the call's result says nothing then).
  if (offered) {
    (void)SetClipboardData(CF_UNICODETEXT, nullptr);
    markNotForHistory();
  }
  clipboard.close();
  if (!offered || !target.writable()) {
    (void)restoreClipboard(clipboard, saved);
    return outcome;
  }
  const int pasteSent = sendInputs(ctrlChordInputs('V', mark));
  outcome.sent += pasteSent;
  const bool pasted = pasteSent > 0 && waitUntil(pasteWaitLimit, [&] { return render.rendered; });
  if (!pasted && pasteSent > 0 && guard != nullptr && handOverPaste(*guard, render, saved, target.window)) {
    // A busy program may still paste: the guard keeps the conversion offered to it.
    render.pending.clear();
    if (render.rendered) {  // read while it changed hands
      outcome.changed = true;
      (void)guard->end(guardEndLimit);
    }
    return outcome;
  }
  // The program holds the clipboard open while it reads: open() waits for it to let go.
  render.pending.clear();
  (void)restoreClipboard(clipboard, saved);
  if (!pasted) return outcome;
  outcome.changed = true;
  if (!target.writable()) return outcome;
  outcome.sent += sendInputs(reselectInputs(caretSteps(converted), mark));
  return outcome;
}

}  // namespace

bool waitForClipboardWatchWin(std::chrono::milliseconds limit) {
  ClipboardGuard* const guard = ClipboardGuard::started();
  return guard == nullptr || guard->idle(limit);
}

bool endClipboardWatchWin(std::chrono::milliseconds limit) {
  ClipboardGuard* const guard = ClipboardGuard::started();
  return guard == nullptr || guard->end(limit);
}

void forgetSelectionWin() {
  const std::lock_guard lock(lastSelectionMu);
  lastSelection.forget();
}

SelectionReport convertSelectionWin(std::uintptr_t window, std::optional<bool> forceToCyrillic,
                                    std::uint64_t mark, const std::function<bool()>& stillWanted) {
  return convertSelectionWin(window, forceToCyrillic, mark, stillWanted, SelectionRoute::automatic);
}

SelectionReport convertSelectionWin(std::uintptr_t window, std::optional<bool> forceToCyrillic,
                                    std::uint64_t mark, const std::function<bool()>& stillWanted,
                                    SelectionRoute route) {
  try {
    HWND target = reinterpret_cast<HWND>(window);
    if (target == nullptr || !IsWindow(target)) return {};
    if (!waitUntil(modifierWaitLimit, [] { return !modifiersDown(); })) return {};
    HWND control = focusedControl(target);
    const Target where{.window = target, .control = control, .stillWanted = stillWanted};
    if (!where.writable()) return {};
    if (isEditControl(control)) {
      // EM_REPLACESEL would change a read-only box, and the typed keys of a paste it ignores would do
      // nothing; a password box has nothing to convert.
      const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
      if ((style & (ES_READONLY | ES_PASSWORD)) != 0) return {};
    }
    if (route == SelectionRoute::automatic && isEditControl(control)) {
      if (const auto selection = readEditSelection(control)) {
        if (selection->start == selection->end) return {};
        return convertInEdit(where, *selection, forceToCyrillic);
      }
    }
    RenderState render;
    const win::UniqueWindow owner = createOwnerWindow(render);
    if (!owner) return {};
    return convertThroughClipboard(where, owner.get(), render, forceToCyrillic, mark);
  } catch (...) {
    return {};
  }
}

}  // namespace zemvo
