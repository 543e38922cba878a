#pragma once

// Detached background tasks of the Windows program.

#include <thread>
#include <utility>

namespace zemvo::win {

// Runs `body` on a detached thread; its exceptions end at the thread's own
// boundary. When no thread can be started the task is dropped. Never throws.
template <typename Body>
void startTask(Body body) noexcept {
  try {
    std::thread([body = std::move(body)]() mutable noexcept {
      try {
        body();
      } catch (...) {
      }
    }).detach();
  } catch (...) {
  }
}

}  // namespace zemvo::win
