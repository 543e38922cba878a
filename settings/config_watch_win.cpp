#include "settings/config_watch_win.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "win/handles.h"

namespace zemvo {
namespace {

constexpr DWORD lookEveryMs = 1000;
// An editor's save is often several changes (truncate, write, rename): the file is read once they stop.
constexpr DWORD settleMs = 100;
constexpr int settleRoundsAtMost = 20;
constexpr DWORD folderChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;

// What the once-a-second look compares, so that it reads the file only when it may have changed. Some
// systems (Wine among them) send no notice for a file rewritten in place: there this look finds every save.
struct FileStamp {
  bool exists = false;
  DWORD sizeHigh = 0, sizeLow = 0;
  FILETIME written{};
  bool operator==(const FileStamp& o) const noexcept {
    return exists == o.exists && sizeHigh == o.sizeHigh && sizeLow == o.sizeLow &&
           CompareFileTime(&written, &o.written) == 0;
  }
};

FileStamp stampOf(const std::filesystem::path& file) noexcept {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return {};
  return {true, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime};
}

struct Watcher {
  ConfigStore& store;
  std::function<void(const ConfigReload&)> report;
  win::UniqueKernelHandle stop;
  std::thread thread;
};

std::unique_ptr<Watcher> running;  // started and stopped on one thread (the program's main thread)

// The watcher's thread.
void watch(Watcher& w) noexcept {
  const std::filesystem::path file = w.store.filePath();
  win::UniqueChangeNotification change;
  std::optional<FileStamp> looked;  // the file as the last reading found it
  for (;;) {
    if (!change) change = win::watchFolder(file.parent_path(), folderChanges);
    const HANDLE handles[2] = {w.stop.get(), change.get()};
    DWORD result = WaitForMultipleObjects(change ? 2 : 1, handles, FALSE, lookEveryMs);
    if (result == WAIT_OBJECT_0) return;
    if (result != WAIT_OBJECT_0 + 1 && looked == stampOf(file))
      continue;  // a timed look that found no change
    for (int round = 0; result == WAIT_OBJECT_0 + 1 && round < settleRoundsAtMost; ++round) {
      if (!FindNextChangeNotification(change.get())) {
        change.reset();
        break;
      }
      result = WaitForMultipleObjects(2, handles, FALSE, settleMs);
      if (result == WAIT_OBJECT_0) return;
    }
    looked = stampOf(file);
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
