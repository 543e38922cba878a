#pragma once

// Virtual-key codes and key-event messages the hook's portable parts tell apart (the values of
// <windows.h>, which these files do not include).

#include <cstdint>

namespace zemvo::vk {

inline constexpr std::uint32_t cancel = 0x03;  // Break: Pause pressed with Ctrl
inline constexpr std::uint32_t back = 0x08;
inline constexpr std::uint32_t tab = 0x09;
inline constexpr std::uint32_t enter = 0x0D;
inline constexpr std::uint32_t shift = 0x10;
inline constexpr std::uint32_t control = 0x11;
inline constexpr std::uint32_t menu = 0x12;  // Alt
inline constexpr std::uint32_t pause = 0x13;
inline constexpr std::uint32_t capital = 0x14;  // Caps Lock
inline constexpr std::uint32_t escape = 0x1B;
inline constexpr std::uint32_t space = 0x20;
inline constexpr std::uint32_t prior = 0x21;  // Page Up; 0x21..0x28 are the navigation block
inline constexpr std::uint32_t left = 0x25;
inline constexpr std::uint32_t down = 0x28;
inline constexpr std::uint32_t del = 0x2E;
inline constexpr std::uint32_t keyL = 0x4C;
inline constexpr std::uint32_t lwin = 0x5B;
inline constexpr std::uint32_t rwin = 0x5C;
inline constexpr std::uint32_t f12 = 0x7B;
inline constexpr std::uint32_t lshift = 0xA0;
inline constexpr std::uint32_t rshift = 0xA1;
inline constexpr std::uint32_t lcontrol = 0xA2;
inline constexpr std::uint32_t rcontrol = 0xA3;
inline constexpr std::uint32_t lmenu = 0xA4;
inline constexpr std::uint32_t rmenu = 0xA5;

[[nodiscard]] constexpr bool isShift(std::uint32_t code) noexcept {
  return code == shift || code == lshift || code == rshift;
}
[[nodiscard]] constexpr bool isControl(std::uint32_t code) noexcept {
  return code == control || code == lcontrol || code == rcontrol;
}
[[nodiscard]] constexpr bool isAlt(std::uint32_t code) noexcept {
  return code == menu || code == lmenu || code == rmenu;
}
[[nodiscard]] constexpr bool isWin(std::uint32_t code) noexcept {
  return code == lwin || code == rwin;
}
[[nodiscard]] constexpr bool isModifier(std::uint32_t code) noexcept {
  return isShift(code) || isControl(code) || isAlt(code) || isWin(code);
}

}  // namespace zemvo::vk

namespace zemvo {

// Window messages of a low-level keyboard event.
inline constexpr std::uint32_t wmKeyDown = 0x0100;
inline constexpr std::uint32_t wmKeyUp = 0x0101;
inline constexpr std::uint32_t wmSysKeyDown = 0x0104;
inline constexpr std::uint32_t wmSysKeyUp = 0x0105;

// Window messages of a low-level mouse event.
inline constexpr std::uint32_t wmMouseMove = 0x0200;
inline constexpr std::uint32_t wmLButtonDown = 0x0201;
inline constexpr std::uint32_t wmLButtonUp = 0x0202;
inline constexpr std::uint32_t wmRButtonDown = 0x0204;
inline constexpr std::uint32_t wmRButtonUp = 0x0205;
inline constexpr std::uint32_t wmMButtonDown = 0x0207;
inline constexpr std::uint32_t wmMButtonUp = 0x0208;
inline constexpr std::uint32_t wmXButtonDown = 0x020B;
inline constexpr std::uint32_t wmXButtonUp = 0x020C;

// The buttons a mouse message presses or releases: 0 left, 1 right, 2 middle, 3 and 4 the X buttons
// (`xButton` 1 or 2); -1 for any other message.
[[nodiscard]] constexpr int mouseButton(std::uint32_t message, std::uint32_t xButton) noexcept {
  switch (message) {
    case wmLButtonDown:
    case wmLButtonUp:
      return 0;
    case wmRButtonDown:
    case wmRButtonUp:
      return 1;
    case wmMButtonDown:
    case wmMButtonUp:
      return 2;
    case wmXButtonDown:
    case wmXButtonUp:
      return xButton == 2 ? 4 : 3;
    default:
      return -1;
  }
}
[[nodiscard]] constexpr bool isButtonDown(std::uint32_t message) noexcept {
  return message == wmLButtonDown || message == wmRButtonDown || message == wmMButtonDown ||
         message == wmXButtonDown;
}

}  // namespace zemvo
