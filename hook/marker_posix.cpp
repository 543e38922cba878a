/*
 * Draws eight bytes from std::random_device, one call per byte, keeping each result's low eight
 * bits.
 */
#include <random>

#include "hook/replace.h"

namespace zemvo {

std::array<std::uint8_t, 8> cryptoRandomBytes() {
  std::random_device device;
  std::array<std::uint8_t, 8> bytes{};
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(device());
  }
  return bytes;
}


}  // namespace zemvo
