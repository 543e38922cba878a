/*
 * Builds a Windows command line as one string: the program path in plain quotes, then each
 * argument after a space, in the form the C runtime's parser undoes. windowsCommandLine checks the
 * path and leaves the arguments to quoteWindowsArgument.
 */
#include "update/command_line.h"

namespace zemvo {

std::string quoteWindowsArgument(std::string_view arg) {
  // An empty argument has to be quoted as well, or it would vanish between two spaces.
  const bool plain = !arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos;
  if (plain) {
    return std::string(arg);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known. Before a quote, n of them
    // become 2n + 1, so two turn into five; elsewhere they stay as they are.
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so a trailing run is doubled to keep that quote from being escaped.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::optional<std::string> windowsCommandLine(std::string_view exe, std::span<const std::string> args) {
  if (exe.empty()) {
    return std::nullopt;
  }
  for (char c : exe) {
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return std::nullopt;
    }
  }
  // The program name is read up to the next quote without escapes, so it is quoted as is.
  std::string line;
  line.reserve(exe.size() + 2);
  line += '"';
  line += exe;
  line += '"';
  for (const std::string& arg : args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  return line;
}

}  // namespace zemvo
