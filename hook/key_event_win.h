#pragma once

// A low-level keyboard hook's record as the typing core takes it.

#include <windows.h>

#include "hook/typing.h"

namespace zemvo {

// `code` and `message` are the hook procedure's nCode and wParam, `record` what its lParam points to.
[[nodiscard]] inline KeyEvent keyEventOf(int code, WPARAM message, const KBDLLHOOKSTRUCT& record) noexcept {
  return KeyEvent{.code = code,
                  .message = static_cast<std::uint32_t>(message),
                  .vk = record.vkCode,
                  .scan = record.scanCode,
                  .extended = (record.flags & LLKHF_EXTENDED) != 0,
                  .extraInfo = static_cast<std::uint64_t>(record.dwExtraInfo),
                  .injected = (record.flags & LLKHF_INJECTED) != 0};
}

}  // namespace zemvo
