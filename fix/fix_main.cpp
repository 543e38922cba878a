// zemvo-fix: writes text as Zemvo would leave it had it been typed with automatic switching on.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fix/fix_text.h"
#include "text/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr std::string_view usage =
    "Usage: zemvo-fix [--explain] [--only ru|en] [FILE...]\n"
    "Reads UTF-8 text from the FILEs (or standard input; \"-\" names it too) and writes it to standard\n"
    "output with the words typed on the wrong keyboard layout (US / Russian) converted, as Zemvo would\n"
    "convert them while you type. Spaces, tabs and line breaks are kept as they are. Text is read and\n"
    "written a line at a time. The FILEs are checked before anything is written; standard input is\n"
    "checked as it is read, so ill-formed UTF-8 there stops the output at the line that holds it.\n"
    "  --explain    also write to standard error one line per word:\n"
    "               word<TAB>decision (0 keep, 1 to Russian, 2 to English)<TAB>deciding rule<TAB>result\n"
    "  --only ru    convert only towards Russian (words typed on the US layout); --only en: only\n"
    "               towards English\n"
    "  --version    show the version\n"
    "  --help       show this text\n";

struct Input {
  std::string name;                           // as shown in messages
  std::optional<std::filesystem::path> path;  // nothing: standard input
};

void writeAll(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// The input's stream: standard input, or `file` opened on the input's path; null (with a message) when
// the file cannot be opened.
std::istream* openInput(const Input& input, std::ifstream& file, std::string& error) {
  if (!input.path) return &std::cin;
  std::error_code ec;
  if (std::filesystem::is_directory(*input.path, ec)) {
    error = input.name + ": is a directory";
    return nullptr;
  }
  file.open(*input.path, std::ios::binary);
  if (!file) {
    error = input.name + ": cannot open the file";
    return nullptr;
  }
  return &file;
}

// Hands each line of the input, with its line feed (the last line may have none), to `useLine`, which
// returns false to stop. A line feed never ends a word in the middle, and a well-formed UTF-8 sequence
// never holds one, so each line can be checked and corrected on its own. False, with a message, when
// the input cannot be opened, cannot be read or is not UTF-8.
template <class UseLine>
bool forEachLine(const Input& input, std::string& error, UseLine useLine) {
  std::ifstream file;
  std::istream* in = openInput(input, file, error);
  if (in == nullptr) return false;
  std::string line;
  std::size_t offset = 0;
  while (std::getline(*in, line)) {
    if (!in->eof()) line += '\n';
    if (const auto at = zemvo::firstInvalidUtf8(line)) {
      error = input.name + ": not valid UTF-8 at byte offset " + std::to_string(offset + *at);
      return false;
    }
    offset += line.size();
    if (!useLine(std::string_view(line))) return true;
  }
  if (in->bad()) {
    error = input.path ? input.name + ": cannot read the file" : "cannot read standard input";
    return false;
  }
  return true;
}

int run(const std::vector<std::string>& args, const std::vector<std::filesystem::path>& paths) {
  bool explain = false;
  std::optional<zemvo::SwapResult> only;
  bool optionsDone = false;
  std::vector<Input> inputs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "--help") {
      writeAll(stdout, usage);
      return 0;
    } else if (!optionsDone && arg == "--version") {
      writeAll(stdout, "zemvo-fix " ZEMVO_VERSION "\n");
      return 0;
    } else if (!optionsDone && arg == "--explain") {
      explain = true;
    } else if (!optionsDone && (arg == "--only" || arg.starts_with("--only="))) {
      const std::string value = arg == "--only" ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(7);
      if (value != "ru" && value != "en") {
        writeAll(stderr, "zemvo-fix: --only takes ru or en\n");
        return 2;
      }
      only = value == "ru" ? zemvo::swapToRussian : zemvo::swapToEnglish;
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

  // The files are read through once before anything is written, so a bad file leaves no partial output.
  bool failed = false;
  for (const Input& input : inputs) {
    if (!input.path) continue;
    std::string error;
    if (!forEachLine(input, error, [](std::string_view) { return true; })) {
      writeAll(stderr, "zemvo-fix: " + error + "\n");
      failed = true;
    }
  }
  if (failed) return 1;

  zemvo::WordJudge judge = zemvo::swapJudge(zemvo::defaultUserExceptions(), explain);
  if (only) judge = zemvo::oneDirection(std::move(judge), *only);
  std::string out;
  std::vector<zemvo::FixedWord> words;
  for (const Input& input : inputs) {
    // Each input is a text of its own: its first word has no previous word.
    zemvo::TextFixer fixer(judge, zemvo::wordBeforeJudge(zemvo::defaultUserExceptions()));
    std::string error;
    const bool read = forEachLine(input, error, [&](std::string_view line) {
      out.clear();
      words.clear();
      fixer.fix(line, out, explain ? &words : nullptr);
      writeAll(stdout, out);
      for (const zemvo::FixedWord& word : words) writeAll(stderr, zemvo::explainLine(word));
      return !std::ferror(stdout);
    });
    if (!read) {
      std::fflush(stdout);
      writeAll(stderr, "zemvo-fix: " + error + "\n");
      return 1;
    }
    if (std::ferror(stdout)) break;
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
  // Standard input is read through std::cin alone: it need not stay in step with C stdio.
  std::ios::sync_with_stdio(false);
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
  // Standard input is read through std::cin alone: it need not stay in step with C stdio.
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::filesystem::path> paths(args.begin(), args.end());
  return guardedRun(args, paths);
}
#endif
