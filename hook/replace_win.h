#pragma once

// The Windows side of replacements. Declared without <windows.h>: window and
// layout handles travel as their bits (WindowHandle, LayoutHandle).

#include <atomic>
#include <span>
#include <string_view>

#include "hook/replace.h"
#include "hook/work_queue.h"

namespace zemvo {

// True from the posting of a job until 35 ms after it has sent its input.
extern std::atomic<bool> replacing;

// The process-wide queue of 64 jobs and its worker, started during static
// start-up and never destroyed (jobs still waiting at exit are dropped).
WorkQueue& workQueue();

// Any thread. Sets `replacing`, then posts the job; blocks only while 64 jobs wait.
// A job that cannot be posted is dropped and `replacing` cleared.
void replaceWordWin(int backspaces, std::string_view utf8Text, bool pressEnter, WindowHandle window,
                    bool toCyrillic) noexcept;

// One SendInput call with the whole list; nothing for an empty list. Result not checked.
void sendInputs(std::span<const KeyInput> inputs);
// 0 for window 0, else the layout of the window's thread.
LayoutHandle foregroundThreadHKL(WindowHandle window);
// Posts WM_INPUTLANGCHANGEREQUEST for the first installed layout of the language; never waits.
void switchWindowLayout(WindowHandle window, bool toCyrillic);

}  // namespace zemvo
