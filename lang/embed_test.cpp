/*
 * Looks up embedded fixtures by path and checks their bytes, including a file without content and
 * paths that must not match.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "lang/embed_fixtures.h"

namespace zemvo::test {
namespace {

std::string_view asText(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(EmbedFiles, FindsEachFileByItsRelativePath) {
  const auto hello = embeddedFixture("text/hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(asText(*hello), "привет, hello\n");

  // An empty file is still found, unlike an absent path.
  const auto empty = embeddedFixture("empty.bin");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Near misses of a real path: the match is exact in folder, spacing, separators and case.
  for (const char* absent :
       {"", "hello.txt", "text/hello.txt ", "/text/hello.txt", "text\\hello.txt", "TEXT/hello.txt"}) {
    EXPECT_FALSE(embeddedFixture(absent)) << absent;
  }
}

}  // namespace
}  // namespace zemvo::test
