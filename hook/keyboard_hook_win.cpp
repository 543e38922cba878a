#include "hook/keyboard_hook.h"

namespace zemvo {

// Until the hook procedure exists there is nothing to install; start-up goes on as if it succeeded.
bool installKeyboardHook() {
  return true;
}

void uninstallKeyboardHook() {}

}  // namespace zemvo
