// The program's version text, alone in its own object so that a test build can
// link the same program with another version (see app/CMakeLists.txt).
#include "update/update.h"

#ifndef ZEMVO_VERSION
#error "ZEMVO_VERSION must name the version"
#endif

namespace zemvo {

constinit const std::string_view appVersion = ZEMVO_VERSION;

}  // namespace zemvo
