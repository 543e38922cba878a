// Feeds arbitrary file contents to the settings decoder. Beyond the sanitizers it checks that whatever was
// taken from a file survives being written and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zemvo::AppConfig decoded = zemvo::decodeConfig(bytes);
  if (zemvo::decodeConfig(zemvo::encodeConfig(decoded)) != decoded) __builtin_trap();
  return 0;
}
