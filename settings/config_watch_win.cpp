#include "settings/config_watch_win.h"

#include <windows.h>

#include <memory>
#include <thread>
#include <utility>

#include "win/handles.h"

namespace zemvo {
namespace {

constexpr DWORD lookEveryMs = 1000;
// An editor's save is often several changes (truncate, write, rename): the file is read once they stop.
constexpr DWORD settleMs = 100;
constexpr int settleRoundsAtMost = 20;

struct ChangeNotification {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~ChangeNotification() {
    if (handle != INVALID_HANDLE_VALUE) FindCloseChangeNotification(handle);
  }
};

struct Watcher {
  ConfigStore& store;
  std::function<void(const ConfigReload&)> report;
  win::UniqueKernelHandle stop;
  std::thread thread;
};

std::unique_ptr<Watcher> running;  // started and stopped on one thread (the program's main thread)

// The watcher's thread.
void watch(Watcher& w) noexcept {
  const std::wstring folder = w.store.filePath().parent_path().wstring();
  ChangeNotification change;
  for (;;) {
    if (change.handle == INVALID_HANDLE_VALUE) {
      change.handle = FindFirstChangeNotificationW(
          folder.c_str(), FALSE,
          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    }
    const bool notified = change.handle != INVALID_HANDLE_VALUE;
    const HANDLE handles[2] = {w.stop.get(), change.handle};
    DWORD result = WaitForMultipleObjects(notified ? 2 : 1, handles, FALSE, lookEveryMs);
    if (result == WAIT_OBJECT_0) return;
    for (int round = 0; result == WAIT_OBJECT_0 + 1 && round < settleRoundsAtMost; ++round) {
      if (!FindNextChangeNotification(change.handle)) {
        FindCloseChangeNotification(std::exchange(change.handle, INVALID_HANDLE_VALUE));
        break;
      }
      result = WaitForMultipleObjects(2, handles, FALSE, settleMs);
      if (result == WAIT_OBJECT_0) return;
    }
    try {
      const ConfigReload reload = w.store.reloadIfChanged();
      if (reload.outcome != ConfigReload::Outcome::unchanged && w.report) w.report(reload);
    } catch (...) {
      // Out of memory for the file's bytes: look again next time.
    }
  }
}

}  // namespace

bool startConfigWatcherWin(ConfigStore& store, std::function<void(const ConfigReload&)> report) {
  if (running) return true;
  try {
    auto watcher = std::make_unique<Watcher>(Watcher{store, std::move(report), {}, {}});
    watcher->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!watcher->stop) return false;
    watcher->thread = std::thread([w = watcher.get()] { watch(*w); });
    running = std::move(watcher);
    return true;
  } catch (...) {
    return false;
  }
}

void stopConfigWatcherWin() {
  if (!running) return;
  SetEvent(running->stop.get());
  if (running->thread.joinable()) running->thread.join();
  running.reset();
}

}  // namespace zemvo
