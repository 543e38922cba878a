#pragma once

// The settings file's watcher on Windows: notices within a second when another program changes the file
// and hands the change to the store.

#include <functional>

#include "settings/settings.h"

namespace zemvo {

// Starts the watcher's thread over `store`'s file. It waits for a change in the file's folder (and looks
// once a second besides, in case the folder does not exist yet or sends no notice: that look reads the
// file only when its size or write time moved), lets a burst of changes settle, then calls
// store.reloadIfChanged(); `report` gets every outcome but `unchanged`, on the watcher's thread, and must
// not block for long. One watcher at a time; `store` must outlive it. False when the thread could not be
// started.
[[nodiscard]] bool startConfigWatcherWin(ConfigStore& store, std::function<void(const ConfigReload&)> report);
// Ends the watcher's thread; any thread but the watcher's. Nothing when none runs.
void stopConfigWatcherWin();

}  // namespace zemvo
