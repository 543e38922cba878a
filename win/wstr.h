#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zemvo::win {

// A UTF-16 copy of UTF-8 text for the wide Windows functions (c_str() is
// NUL-terminated); nothing when the text holds a NUL, which would cut it short.
// Ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::optional<std::wstring> wstr(std::string_view utf8);

// UTF-8 from a wide Windows text.
[[nodiscard]] std::string narrow(std::wstring_view utf16);

}  // namespace zemvo::win
