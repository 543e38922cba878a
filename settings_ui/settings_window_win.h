#pragma once

// The settings window: one property sheet with a page per group of settings, on a thread of its own
// that runs its message loop. Every change a control makes is applied through the settings store at once
// (the hook reads the new snapshot) and written to the file; there is nothing to apply or cancel.

namespace zemvo {

// Any thread. Opens the window, or brings it to the front when it is open already. Never throws.
void showSettingsWindow() noexcept;

}  // namespace zemvo
