// The command lines read back by Windows' own parser, as the started process will see them.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/command_line.h"

namespace zemvo {
namespace {

// The first call, without a buffer, returns the number of UTF-16 units and the second fills them.
// As the length is passed, no terminator is counted. For an empty input both calls return 0, which
// leaves the empty string that the comparison needs.
std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

TEST(CommandLineWinTest, CommandLineToArgvReadsBackTheSameArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {R"(C:\Program Files\Zemvo\Zemvo.exe)", "--after-update"},
      {R"(C:\Program Files\Zemvo\Zemvo.exe)", "a b", "", R"(say "hi")", R"(a dir\)", R"(a\\"b)", R"(x\y)"},
      {R"(C:\Users\Имя Фамилия\AppData\Zemvo.exe)", "Привет мир"},
      {R"(C:\dir\with trailing\)", R"(\\server\share\)"},
  };
  for (const auto& c : cases) {
    // The first entry is the program path and the rest are its arguments, so c lines up with argv
    // index by index.
    const std::vector<std::string> args(c.begin() + 1, c.end());
    const auto line = windowsCommandLine(c.front(), args);
    ASSERT_TRUE(line) << c.front();
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(wide(*line).c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    // This has to stop the test: with an argument split in two, the loop up to argc would read
    // past the end of c.
    ASSERT_EQ(static_cast<std::size_t>(argc), c.size()) << *line;
    for (int i = 0; i < argc; ++i) {
      EXPECT_EQ(std::wstring(argv[i]), wide(c[static_cast<std::size_t>(i)])) << *line;
    }
    // The pointer array and its strings are one block, so a single LocalFree releases them.
    LocalFree(argv);
  }
}

}  // namespace
}  // namespace zemvo
