// Feeds arbitrary bytes to the decoders, as UTF-8 and as UTF-16 code units. Beyond the sanitizers it
// checks that whatever comes out is well formed, that the different routes agree, and that valid input
// without U+FFFD survives a round trip unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace {

bool isScalarValue(char32_t cp) {
  return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF);
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zemvo::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u32string decoded = decodeUtf8(bytes);
  check(std::all_of(decoded.begin(), decoded.end(), isScalarValue));
  const std::string reencoded = encodeUtf8(decoded);
  check(decodeUtf8(reencoded) == decoded);
  check(codePointCount(bytes) == decoded.size());
  check(utf16ToUtf8(utf8ToUtf16(bytes)) == reencoded);
  if (decoded.find(replacementCharacter) == std::u32string::npos) check(reencoded == bytes);
  check(toLower(bytes) == encodeUtf8(toLower(decoded)));
  check(toLower(decoded).size() == decoded.size() && toUpper(decoded).size() == decoded.size());

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string fromUtf16 = utf16ToUtf8(units);
  check(encodeUtf8(decodeUtf8(fromUtf16)) == fromUtf16);
  return 0;
}
