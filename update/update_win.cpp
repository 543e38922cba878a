#include "update/update_win.h"

#include <utility>

#include "win/process.h"
#include "settings/settings.h"
#include "update/update_platform_win.h"

namespace zemvo {
namespace {

std::function<double()> idleSeconds = [] { return 9999.0; };

// The real platform answering from the program's own state.
class ProgramUpdatePlatform final : public WinUpdatePlatform {
 public:
  double secondsSinceLastKeystroke() override { return idleSeconds(); }
  bool autoInstallUpdates() override { return getConfig().AutoInstallUpdates; }
  void flushSettings() override { (void)flushConfigWrites(); }
};

}  // namespace

void setIdleSecondsSource(std::function<double()> secondsSinceLastKeystroke) {
  idleSeconds = std::move(secondsSinceLastKeystroke);
}

// Both run on the caller's task; an exception ends the flow there (updateRunning is reset on the way out).
void checkUpdateFlowWin(bool interactive) {
  try {
    ProgramUpdatePlatform platform;
    checkUpdateFlow(interactive, UpdateEnv{updateState(), platform, win::exePath});
  } catch (...) {
  }
}

void applyUpdateFlowWin(bool silent) {
  try {
    ProgramUpdatePlatform platform;
    applyUpdateFlow(silent, UpdateEnv{updateState(), platform, win::exePath});
  } catch (...) {
  }
}

}  // namespace zemvo
