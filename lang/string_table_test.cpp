/*
 * Exercises both tables through their public calls: exact membership, keys surviving growth,
 * overwriting, and walks in insertion order.
 */
#include "lang/string_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemvo {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(WordTable, MembershipIsExact) {
  WordTable t;
  EXPECT_FALSE(t.contains("a"));
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(t.insert("привет"));
  EXPECT_FALSE(t.insert("привет"));
  // The empty string is an ordinary key, stored as a single zero length byte, and is distinct from
  // an absent one.
  EXPECT_TRUE(t.insert(""));
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.contains("привет"));
  EXPECT_TRUE(t.contains(""));
  EXPECT_EQ(t.count("привет"), 1u);
  for (const char* absent : {"Привет", "привет ", "приве", "приветт"})
    EXPECT_FALSE(t.contains(absent)) << absent;
}

TEST(WordTable, KeepsEveryKeyThroughGrowthAndLongKeys) {
  WordTable t;
  std::vector<std::string> keys;
  // Enough keys to grow the slots repeatedly, from 16 up to 32768, since 16384 slots take only
  // 12288 keys.
  for (int i = 0; i < 20000; ++i) {
    std::string key = std::to_string(i);
    key.push_back('w');
    keys.push_back(std::move(key));
  }
  keys.push_back(std::string(300, 'x'));  // a length that needs two length bytes
  // The explicit length keeps the embedded NUL. If keys were cut there, the lookup of "a" below
  // would succeed.
  keys.push_back(std::string("a\0b", 3));
  for (const std::string& k : keys) ASSERT_TRUE(t.insert(k)) << k;
  EXPECT_EQ(t.size(), keys.size());
  for (const std::string& k : keys) ASSERT_TRUE(t.contains(k)) << k;
  EXPECT_FALSE(t.contains(std::string(299, 'x')));
  EXPECT_FALSE(t.contains("a"));
  // One past the last number inserted, 19999.
  EXPECT_FALSE(t.contains("20000w"));

  std::vector<std::string> walked;
  for (const std::string_view k : t) walked.emplace_back(k);
  EXPECT_EQ(walked, keys);
}

TEST(TrigramTable, AssignFindAndWalk) {
  TrigramTable t;
  EXPECT_EQ(t.find("abc"), std::nullopt);
  t.assign("abc", -1.5);
  t.assign(" ab", -2.0);
  // Overwrites in place: the size stays 2 and "abc" is still walked first.
  t.assign("abc", -3.25);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.find("abc"), -3.25);
  EXPECT_TRUE(t.contains(" ab"));
  EXPECT_FALSE(t.contains("ab"));
  EXPECT_THAT(std::vector(t.begin(), t.end()), ElementsAre(Pair("abc", -3.25), Pair(" ab", -2.0)));
}

}  // namespace
}  // namespace zemvo
