#include "hook/replace_win.h"

#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "text/text.h"
#include "text/wiped.h"

namespace zemvo {

std::array<std::uint8_t, 8> cryptoRandomBytes() {
  std::array<std::uint8_t, 8> bytes{};
  if (BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    // mingw's random_device reads the system's RtlGenRandom as well.
    std::random_device device;
    for (auto& byte : bytes) {
      byte = static_cast<std::uint8_t>(device());
    }
  }
  return bytes;
}

const std::uint64_t injectedMarker = makeInjectedMarker(cryptoRandomBytes());

namespace {

HWND toHwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(window);
}

}  // namespace

OutputEnv windowsOutputEnv(std::function<bool(const Output&)> isLive,
                           std::function<void(std::uint16_t seq, int sent)> done) {
  return OutputEnv{
      .sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      .sendInputs = [](std::span<const KeyInput> inputs) { return sendInputs(inputs); },
      .foregroundWindow = [] { return reinterpret_cast<WindowHandle>(GetForegroundWindow()); },
      .switchWindowLayout = [](WindowHandle window, bool toCyrillic) { switchWindowLayout(window, toCyrillic); },
      .isLive = std::move(isLive),
      .done = std::move(done),
  };
}

int sendInputs(std::span<const KeyInput> inputs) {
  if (inputs.empty()) {
    return 0;
  }
  text::WipedVector<INPUT> records(inputs.size());  // they type text: wiped when freed
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    INPUT& record = records[i];
    record.type = INPUT_KEYBOARD;
    record.ki.wVk = inputs[i].vk;
    record.ki.wScan = inputs[i].scan;
    record.ki.dwFlags = inputs[i].flags;
    record.ki.time = 0;
    record.ki.dwExtraInfo = static_cast<ULONG_PTR>(inputs[i].extraInfo);
  }
  static_assert(sizeof(INPUT) == 40);
  return static_cast<int>(SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT)));
}

int sendMouseInputs(std::span<const MouseInput> inputs, std::uint64_t restoreMark) {
  if (inputs.empty()) return 0;
  // The whole virtual desktop, in the same per-monitor pixels the mouse hook reports.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const auto at = [&](std::int32_t x, std::int32_t y, DWORD flags, DWORD data, std::uint64_t mark) {
    INPUT record{};
    record.type = INPUT_MOUSE;
    record.mi.dx = absoluteMouseCoordinate(x, left, width);
    record.mi.dy = absoluteMouseCoordinate(y, top, height);
    record.mi.mouseData = data;
    record.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
    record.mi.dwExtraInfo = static_cast<ULONG_PTR>(mark);
    return record;
  };
  std::vector<INPUT> records;
  for (const MouseInput& input : inputs) {
    DWORD flags = 0;
    DWORD data = 0;
    switch (input.message) {
      case wmLButtonDown:
        flags = MOUSEEVENTF_LEFTDOWN;
        break;
      case wmLButtonUp:
        flags = MOUSEEVENTF_LEFTUP;
        break;
      case wmRButtonDown:
        flags = MOUSEEVENTF_RIGHTDOWN;
        break;
      case wmRButtonUp:
        flags = MOUSEEVENTF_RIGHTUP;
        break;
      case wmMButtonDown:
        flags = MOUSEEVENTF_MIDDLEDOWN;
        break;
      case wmMButtonUp:
        flags = MOUSEEVENTF_MIDDLEUP;
        break;
      case wmXButtonDown:
        flags = MOUSEEVENTF_XDOWN;
        data = input.xButton;
        break;
      case wmXButtonUp:
        flags = MOUSEEVENTF_XUP;
        data = input.xButton;
        break;
      default:
        break;
    }
    records.push_back(at(input.x, input.y, flags, data, input.extraInfo));
  }
  // Moves made while the events were held are not replayed: the pointer goes back where they took it.
  POINT now{};
  if (GetCursorPos(&now) && (now.x != inputs.back().x || now.y != inputs.back().y)) {
    records.push_back(at(now.x, now.y, 0, 0, restoreMark));
  }
  const UINT sent = SendInput(static_cast<UINT>(records.size()), records.data(), sizeof(INPUT));
  return static_cast<int>(std::min<std::size_t>(sent, inputs.size()));
}

LayoutHandle foregroundThreadHKL(WindowHandle window) {
  if (window == 0) {
    return 0;
  }
  const DWORD thread = GetWindowThreadProcessId(toHwnd(window), nullptr);
  return reinterpret_cast<LayoutHandle>(GetKeyboardLayout(thread));
}

void switchWindowLayout(WindowHandle window, bool toCyrillic) {
  if (window == 0) {
    return;
  }
  HKL layouts[32] = {};
  const int count = GetKeyboardLayoutList(32, layouts);
  std::vector<LayoutHandle> list;
  for (int i = 0; i < count && i < 32; ++i) {
    list.push_back(reinterpret_cast<LayoutHandle>(layouts[i]));
  }
  if (const auto chosen = chooseLayout(list, toCyrillic)) {
    PostMessageW(toHwnd(window), WM_INPUTLANGCHANGEREQUEST, 0, static_cast<LPARAM>(*chosen));
  }
}

}  // namespace zemvo
