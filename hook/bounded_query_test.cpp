#include "hook/bounded_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zemvo {
namespace {

using namespace std::chrono_literals;

// Waits, within a generous time, until a question stuck past its deadline has returned.
bool waitUntilIdle(const BoundedQuery& query) {
  for (int i = 0; i < 10'000 && query.busy(); ++i) std::this_thread::sleep_for(1ms);
  return !query.busy();
}

// A question that returns only once `released` is ready, as a hung program's thread would.
BoundedQuery::Question hangsUntil(std::shared_future<void> released) {
  return [released] {
    released.wait();
    return std::optional<std::uint32_t>(1);
  };
}

TEST(BoundedQuery, AnswersWithinTheDeadline) {
  std::atomic<int> starts{0};
  std::atomic<int> ends{0};
  {
    BoundedQuery query([&] { ++starts; }, [&] { ++ends; });
    EXPECT_EQ(query.ask([] { return std::optional<std::uint32_t>(0x20000000); }, 60s), 0x20000000u);
    EXPECT_EQ(query.ask([] { return std::optional<std::uint32_t>(); }, 60s), std::nullopt);
    EXPECT_EQ(query.ask([]() -> std::optional<std::uint32_t> { throw std::runtime_error("no"); }, 60s),
              std::nullopt);
    EXPECT_EQ(query.ask([] { return std::optional<std::uint32_t>(7); }, 60s), 7u);
  }
  // One thread for every question, ended with the query.
  EXPECT_EQ(starts.load(), 1);
  EXPECT_EQ(ends.load(), 1);
}

// A program that never answers: its question misses the deadline, later questions are not asked while
// it hangs (no thread piles up behind it), its late answer is thrown away, and once it has answered
// questions are asked again.
TEST(BoundedQuery, AHangingQuestionHoldsOneThreadAndNoAnswer) {
  BoundedQuery query({}, {});
  std::promise<void> answerNow;
  std::shared_future<void> released = answerNow.get_future().share();
  EXPECT_EQ(query.ask(hangsUntil(released), 1ms), std::nullopt);
  EXPECT_TRUE(query.busy());
  bool asked = false;
  EXPECT_EQ(query.ask(
                [&asked] {
                  asked = true;
                  return std::optional<std::uint32_t>(2);
                },
                60s),
            std::nullopt);
  EXPECT_FALSE(asked);

  answerNow.set_value();
  ASSERT_TRUE(waitUntilIdle(query));
  EXPECT_EQ(query.ask([] { return std::optional<std::uint32_t>(3); }, 60s), 3u);
}

TEST(BoundedQuery, EndsWithoutWaitingForAHangingQuestion) {
  std::promise<void> answerNow;
  std::shared_future<void> released = answerNow.get_future().share();
  std::promise<void> threadEnded;
  std::future<void> ended = threadEnded.get_future();
  {
    BoundedQuery query({}, [&threadEnded] { threadEnded.set_value(); });
    EXPECT_EQ(query.ask(hangsUntil(released), 1ms), std::nullopt);
  }
  // The query is gone; its thread ends once the question returns.
  answerNow.set_value();
  EXPECT_EQ(ended.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace zemvo
