// The parsers that read what the update server sends: the manifest, the addresses
// and signatures in it and the downloaded executable's header.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto manifest = zemvo::decodeRemoteVersionPayload(text)) {
    (void)zemvo::updateFromManifest(*manifest, zemvo::appVersion, "amd64", true);
    (void)zemvo::updateFromManifest(*manifest, zemvo::appVersion, "arm64", false);
  }
  const zemvo::ParsedUpdateURL parsed = zemvo::parseUpdateURL(text, "zemvo.example");
  if (parsed.target && parsed.target->host.size() != 13) {
    __builtin_trap();
  }
  // The request URL of an accepted address must lead to the same place.
  if (parsed.target) {
    const auto again = zemvo::parseUpdateURL(zemvo::downloadRequestURL(text, text), "zemvo.example");
    if (!again.target || again.target->host != parsed.target->host ||
        again.target->port != parsed.target->port) {
      __builtin_trap();
    }
  }
  // Base64 is strict: what decodes is whole groups of four digits, three bytes each less
  // the padding.
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  if (const auto bytes = zemvo::decodeBase64(text);
      bytes && (text.size() % 4 != 0 || bytes->size() != text.size() / 4 * 3 - padding)) {
    __builtin_trap();
  }
  (void)zemvo::decodeUpdateSignature(text);
  (void)zemvo::decodeReleaseKey(text);
  (void)zemvo::parseVersionTriple(text);
  (void)zemvo::downloadFileName(text);
  const std::span<const std::uint8_t> bytes(data, size);
  (void)zemvo::validateWindowsPE(bytes, "amd64");
  (void)zemvo::validateWindowsPE(bytes, "arm64");
  return 0;
}
