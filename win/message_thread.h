#pragma once

// A thread with a message queue of its own, for the hooks and event watchers that need one.

#include <windows.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zemvo::win {

class MessageThread {
 public:
  using Ready = std::function<void(bool)>;

  MessageThread() = default;
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;
  ~MessageThread() { stop(); }

  // Runs `run(ready)` on the new thread, its message queue already made, and returns what it passes to
  // `ready` (once, when it is set up or has failed). `run` must end when it gets WM_QUIT. An exception
  // leaving `run` ends the thread; before `ready` it counts as a failure.
  template <typename Run>
  bool start(Run run) noexcept {
    try {
      auto answer = std::make_shared<std::promise<bool>>();
      std::future<bool> result = answer->get_future();
      thread_ = std::thread([this, answer, run = std::move(run)]() mutable noexcept {
        const auto ready = [answer](bool ok) {
          try {
            answer->set_value(ok);
          } catch (...) {
            // answered already
          }
        };
        try {
          MSG message{};
          PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
          id_.store(GetCurrentThreadId());
          run(Ready(ready));
        } catch (...) {
        }
        ready(false);
      });
      return result.get();
    } catch (...) {
      return false;
    }
  }

  // Any thread; false when the thread is not there (yet, or any more) or its queue is full.
  bool post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const noexcept {
    const DWORD id = id_.load();
    return id != 0 && PostThreadMessageW(id, message, wParam, lParam) != FALSE;
  }
  // Any other thread: asks the thread to end (WM_QUIT) and waits for it.
  void stop() noexcept {
    if (!thread_.joinable()) return;
    post(WM_QUIT);
    thread_.join();
  }

 private:
  std::atomic<DWORD> id_{0};
  std::thread thread_;
};

}  // namespace zemvo::win
