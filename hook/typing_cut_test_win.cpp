// A correction the system cuts short, through the real SendInput and a real low-level keyboard hook:
// the typing core sees its own records come back as in Zemvo.exe, the worker's send takes only the
// first records of the replacement, and afterwards no key is down system-wide and no undo is left.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "hook/key_event_win.h"
#include "hook/replace_win.h"
#include "hook/typing_test_support.h"

namespace zemvo::test {
namespace {

// The core of the keyboard under test; the hook runs on the test's thread while it pumps messages.
Keyboard* hooked = nullptr;
std::atomic<int> markedSeen{0};

LRESULT CALLBACK feedCore(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && hooked != nullptr) {
    const KeyEvent event = keyEventOf(code, wParam, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam));
    if (markedSeq(testMarker, event.extraInfo)) ++markedSeen;
    // As Zemvo.exe's hook: a swallowed event never reaches the system's key state.
    if (hooked->core.onKeyEvent(event, hooked->now) == HookVerdict::swallow) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Pumps messages (the hook is called meanwhile) until `done` or 10 s have passed.
template <typename Done>
bool pumpUntil(Done done) {
  const ULONGLONG end = GetTickCount64() + 10000;
  MSG message{};
  while (!done()) {
    if (GetTickCount64() > end) return false;
    (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return true;
}

// The keys GetAsyncKeyState reports down, once they have settled (within 10 s).
std::vector<int> keysDown() {
  std::vector<int> down;
  const auto collect = [&] {
    down.clear();
    for (int key = 1; key < 255; ++key) {
      if ((GetAsyncKeyState(key) & 0x8000) != 0) down.push_back(key);
    }
    return down.empty();
  };
  (void)pumpUntil(collect);
  return down;
}

// The worker's view of a system that takes only the first `cut` records of the first list sent; what
// is sent after it (the releases) goes out whole.
OutputEnv cutAfter(int cut, std::function<void(std::uint16_t, int)> done) {
  OutputEnv env = windowsOutputEnv([](const Output&) { return true; }, std::move(done));
  env.sendInputs = [cut, first = true](std::span<const KeyInput> inputs) mutable {
    if (!std::exchange(first, false)) return sendInputs(inputs);
    return sendInputs(inputs.first(static_cast<std::size_t>(cut)));
  };
  return env;
}

struct HookInstalled {
  explicit HookInstalled(Keyboard& kb)
      : hook(SetWindowsHookExW(WH_KEYBOARD_LL, feedCore, GetModuleHandleW(nullptr), 0)) {
    hooked = &kb;
  }
  ~HookInstalled() {
    hooked = nullptr;
    if (hook != nullptr) UnhookWindowsHookEx(hook);
  }
  HHOOK hook;
};

// The check below can see a key left down: a Backspace pressed and not released shows as down.
TEST(CutSendWin, AKeyLeftDownIsSeen) {
  const std::uint64_t unmarked = 0;
  const KeyInput down = makeKeyInput(vk::back, 0, unmarked);
  ASSERT_EQ(sendInputs(std::span(&down, 1)), 1);
  EXPECT_TRUE(pumpUntil([] { return (GetAsyncKeyState(VK_BACK) & 0x8000) != 0; }));
  const KeyInput up = makeKeyInput(vk::back, keyEventKeyUp, unmarked);
  ASSERT_EQ(sendInputs(std::span(&up, 1)), 1);
  EXPECT_EQ(keysDown(), std::vector<int>{});
}

// «ghbdtn» Space is corrected by erasing 7 characters and typing «привет »: 28 records. The system
// takes only the first `cut` of them, at every point. The worker releases what that part left down,
// the core counts nothing, keeps no undo record (Esc then sends nothing) and forgets the word.
TEST(CutSendWin, ACorrectionCutShortLeavesNoKeyDownAndNoUndoRecord) {
  for (int cut = 1; cut < 28; ++cut) {
    SCOPED_TRACE(cut);
    Keyboard kb;
    kb.type("@stop ghbdtn SPACE");
    // The replacement, then Space's key-up, held behind it.
    ASSERT_FALSE(kb.env.queue.empty());
    const Output output = std::move(kb.env.queue.front());
    kb.env.queue.pop_front();
    ASSERT_TRUE(output.replacement);
    ASSERT_EQ(output.inputs.size(), 28u);

    HookInstalled hook(kb);
    ASSERT_NE(hook.hook, nullptr);
    markedSeen = 0;
    std::atomic<int> reported{-1};
    OutputEnv env = cutAfter(cut, [&](std::uint16_t, int sent) { reported = sent; });
    env.foregroundWindow = [&] { return output.window; };
    env.switchWindowLayout = [](WindowHandle, bool) {
      ADD_FAILURE() << "a layout asked for a cut correction";
    };
    std::thread worker([&] { runOutput(output, env); });
    const int releases = static_cast<int>(releasesAfterCut(output.inputs, cut).size());
    EXPECT_TRUE(pumpUntil([&] { return reported >= 0 && markedSeen >= cut + releases; }));
    worker.join();
    EXPECT_EQ(reported, cut);
    kb.core.onOutputDone(output.seq, reported, kb.now);
    EXPECT_EQ(keysDown(), std::vector<int>{});
    EXPECT_EQ(kb.conversions(), 0);
    EXPECT_EQ(kb.state(), "«» «» «»");

    kb.type("@run ESC");
    EXPECT_EQ(kb.jobs().size(), 1u) << "Esc undid a correction that never fully reached the screen";
  }
}

// Keys typed while a correction is on its way are held and go out behind it, many in one SendInput
// call. Cut after Shift's key-down (or anywhere else), such a list must not leave Shift or any other
// key down system-wide. The held keys here: Space's key-up, then «D» typed with Shift.
TEST(CutSendWin, HeldKeysCutAfterAModifierLeaveNoKeyDown) {
  Keyboard kb;
  kb.type("@stop ghbdtn SPACE D");
  Output held;  // one list, as the hook's batch sender joins them
  for (const Output& output : kb.env.queue) {
    if (!output.replacement)
      held.inputs.insert(held.inputs.end(), output.inputs.begin(), output.inputs.end());
  }
  const auto shiftDown = std::find_if(held.inputs.begin(), held.inputs.end(), [](const KeyInput& input) {
    return input.vk == vk::lshift && (input.flags & keyEventKeyUp) == 0;
  });
  ASSERT_NE(shiftDown, held.inputs.end());
  for (int cut = 1; cut < static_cast<int>(held.inputs.size()); ++cut) {
    SCOPED_TRACE(cut);
    runOutput(held, cutAfter(cut, [](std::uint16_t, int) {}));
    EXPECT_EQ(keysDown(), std::vector<int>{});
  }
}

}  // namespace
}  // namespace zemvo::test
