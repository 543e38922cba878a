/*
 * Converts between UTF-8 and wide text by way of char16_t strings.
 */
#include "win/wstr.h"

#include "text/text.h"

namespace zemvo::win {

// Both functions copy unit by unit, which keeps surrogate pairs whole only while the two types
// have one size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::wstring> wstr(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::u16string units = text::utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  return text::utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()));
}

}  // namespace zemvo::win
