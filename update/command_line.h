#pragma once

// The command line of a process started by the update, built so that the
// program that runs is always the one named: the executable's path is quoted
// (a path with spaces cannot start "C:\Program.exe"), and every argument is
// quoted so that the C runtime and CommandLineToArgvW read back exactly the
// argument given.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zemvo {

// One argument quoted for the Microsoft C runtime's parser (backslashes doubled
// only before a quote or the closing quote).
[[nodiscard]] std::string quoteWindowsArgument(std::string_view arg);

// "\"<exe>\" <arg> ...", UTF-8. No value when the path cannot be quoted safely:
// empty, or holding a quote, a control character or a NUL (none of them can
// be in a Windows file name).
[[nodiscard]] std::optional<std::string> windowsCommandLine(std::string_view exe,
                                                            std::span<const std::string> args);

}  // namespace zemvo
