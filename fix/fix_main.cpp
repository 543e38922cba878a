// zemvo-fix: writes text as Zemvo would leave it had it been typed with automatic switching on.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fix/fix_text.h"
#include "text/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr std::string_view usage =
    "Usage: zemvo-fix [--explain] [FILE...]\n"
    "Reads UTF-8 text from the FILEs (or standard input; \"-\" names it too) and writes it to standard\n"
    "output with the words typed on the wrong keyboard layout (US / Russian) converted, as Zemvo would\n"
    "convert them while you type. Spaces, tabs and line breaks are kept as they are.\n"
    "  --explain  also write to standard error one line per word:\n"
    "             word<TAB>decision (0 keep, 1 to Russian, 2 to English)<TAB>deciding rule<TAB>result\n"
    "  --help     show this text\n";

struct Input {
  std::string name;                           // as shown in messages
  std::optional<std::filesystem::path> path;  // nothing: standard input
};

void writeAll(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

std::optional<std::string> readInput(const Input& input, std::string& error) {
  if (!input.path) {
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, n);
    if (std::ferror(stdin)) {
      error = "cannot read standard input";
      return std::nullopt;
    }
    return bytes;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(*input.path, ec)) {
    error = input.name + ": is a directory";
    return std::nullopt;
  }
  std::ifstream file(*input.path, std::ios::binary);
  if (!file) {
    error = input.name + ": cannot open the file";
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) {
    error = input.name + ": cannot read the file";
    return std::nullopt;
  }
  return std::move(bytes).str();
}

// Every input is read and checked before anything is written, so a bad input leaves no partial output.
int run(const std::vector<std::string>& args, const std::vector<std::filesystem::path>& paths) {
  bool explain = false;
  bool optionsDone = false;
  std::vector<Input> inputs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--help") {
      writeAll(stdout, usage);
      return 0;
    } else if (!optionsDone && arg == "--explain") {
      explain = true;
    } else if (arg == "-") {
      inputs.push_back({"standard input", std::nullopt});
    } else if (!optionsDone && arg.starts_with("-")) {
      writeAll(stderr, "zemvo-fix: unknown option " + arg + "\n");
      writeAll(stderr, usage);
      return 2;
    } else {
      inputs.push_back({arg, paths[i]});
    }
  }
  if (inputs.empty()) inputs.push_back({"standard input", std::nullopt});

  std::vector<std::string> texts;
  bool failed = false;
  for (const Input& input : inputs) {
    std::string error;
    std::optional<std::string> bytes = readInput(input, error);
    if (!bytes) {
      writeAll(stderr, "zemvo-fix: " + error + "\n");
      failed = true;
    } else if (const auto offset = zemvo::firstInvalidUtf8(*bytes)) {
      writeAll(stderr, "zemvo-fix: " + input.name + ": not valid UTF-8 at byte offset " +
                           std::to_string(*offset) + "\n");
      failed = true;
    }
    texts.push_back(bytes ? std::move(*bytes) : std::string());
  }
  if (failed) return 1;

  const zemvo::WordJudge judge = zemvo::swapJudge(zemvo::defaultUserExceptions(), explain);
  std::vector<zemvo::FixedWord> words;
  // Each input is a text of its own: its first word has no previous word.
  for (const std::string& text : texts) {
    words.clear();
    writeAll(stdout, zemvo::fixText(text, judge, explain ? &words : nullptr));
    for (const zemvo::FixedWord& word : words) writeAll(stderr, zemvo::explainLine(word));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    writeAll(stderr, "zemvo-fix: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

int guardedRun(const std::vector<std::string>& args, const std::vector<std::filesystem::path>& paths) {
  try {
    return run(args, paths);
  } catch (const std::exception& e) {
    writeAll(stderr, std::string("zemvo-fix: ") + e.what() + "\n");
  } catch (...) {
    writeAll(stderr, "zemvo-fix: unexpected failure\n");
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// Windows hands arguments over in UTF-16; the ANSI argv would lose Cyrillic file names.
int wmain(int argc, wchar_t** argv) {
  // Bytes in and out as they are: no CR LF translation, UTF-8 untouched.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    args.push_back(zemvo::text::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
    paths.emplace_back(std::wstring(argv[i]));
  }
  return guardedRun(args, paths);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::filesystem::path> paths(args.begin(), args.end());
  return guardedRun(args, paths);
}
#endif
