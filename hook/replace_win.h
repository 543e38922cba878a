#pragma once

// The Windows side of outputs. Declared without <windows.h>: window and layout handles travel as
// their bits (WindowHandle, LayoutHandle).

#include <cstdint>
#include <functional>
#include <span>

#include "hook/replace.h"

namespace zemvo {

// Drawn once during static start-up, before any hook exists; read without a lock afterwards.
extern const std::uint64_t injectedMarker;

// One SendInput call with the whole list; returns how many records the system took (0 for an empty
// list or when it refused them all).
int sendInputs(std::span<const KeyInput> inputs);
// Held mouse events replayed in one SendInput call, each at its own point, then a move back to where
// the pointer is now (marked `restoreMark`) when it has moved meanwhile; returns how many of the
// mouse events the system took.
int sendMouseInputs(std::span<const MouseInput> inputs, std::uint64_t restoreMark);
// 0 for window 0, else the layout of the window's thread.
LayoutHandle foregroundThreadHKL(WindowHandle window);
// Posts WM_INPUTLANGCHANGEREQUEST for the first installed layout of the language; never waits.
void switchWindowLayout(WindowHandle window, bool toCyrillic);

// The worker's view of the system: real sleeps, SendInput, the foreground window and the layout
// request, with the hook's liveness test and report channel.
[[nodiscard]] OutputEnv windowsOutputEnv(std::function<bool(const Output&)> isLive,
                                         std::function<void(std::uint16_t seq, int sent)> done);

}  // namespace zemvo
