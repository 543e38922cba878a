/*
 * Compares the built command lines with the exact text expected, as pure string work that starts
 * no process. One table covers quoting and escaping, the other the paths that must give no value.
 */
#include "update/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemvo {
namespace {

TEST(CommandLineTest, ExecutableIsQuotedAndArgumentsEscaped) {
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {R"(C:\Program Files\Zemvo\Zemvo.exe)",
       {"--after-update"},
       R"("C:\Program Files\Zemvo\Zemvo.exe" --after-update)"},
      {R"(C:\Zemvo.exe)", {"--after-update"}, R"("C:\Zemvo.exe" --after-update)"},
      {R"(C:\a b\c d\Zemvo.exe)", {}, R"("C:\a b\c d\Zemvo.exe")"},
      {R"(C:\Zemvo.exe)", {"a b"}, R"("C:\Zemvo.exe" "a b")"},
      {R"(C:\Zemvo.exe)", {""}, R"("C:\Zemvo.exe" "")"},
      {R"(C:\Zemvo.exe)", {R"(say "hi")"}, R"("C:\Zemvo.exe" "say \"hi\"")"},
      {R"(C:\Zemvo.exe)", {R"(dir\)"}, R"("C:\Zemvo.exe" dir\)"},
      {R"(C:\Zemvo.exe)", {R"(a dir\)"}, R"("C:\Zemvo.exe" "a dir\\")"},
      {R"(C:\Zemvo.exe)", {R"(a\\"b)"}, R"("C:\Zemvo.exe" "a\\\\\"b")"},
      {R"(C:\Zemvo.exe)", {R"(a\b c)"}, R"("C:\Zemvo.exe" "a\b c")"},
      {R"(C:\Zemvo.exe)", {"Привет мир"}, "\"C:\\Zemvo.exe\" \"Привет мир\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowsCommandLine(c.exe, c.args), c.want) << c.exe;
  }
}

TEST(CommandLineTest, PathsThatCannotBeQuotedAreRefused) {
  const std::vector<std::string> args = {"--after-update"};
  // The explicit length keeps the NUL inside the string; built from the literal alone, it would
  // end before the NUL and be an acceptable path.
  for (const std::string& exe :
       {std::string(), std::string(R"(C:\a"b\Zemvo.exe)"), std::string("C:\\a\nb.exe"),
        std::string("C:\\a\0b.exe", 9), std::string("C:\\a\tb.exe")}) {
    EXPECT_FALSE(windowsCommandLine(exe, args)) << exe;
  }
}

}  // namespace
}  // namespace zemvo
