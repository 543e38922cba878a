#include "hook/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zemvo {
namespace {

// Holds the worker inside its first job until release(), so later posts stay waiting.
struct BlockedWorker {
  std::promise<void> started;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();

  void blockIn(WorkQueue& queue) {
    auto running = started.get_future();
    queue.post([this] {
      started.set_value();
      opened.wait();
    });
    running.wait();
  }
  void release() { gate.set_value(); }
};

TEST(WorkQueue, RunsJobsOneAtATimeInPostingOrder) {
  std::vector<int> order;
  std::mutex orderMu;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> done;
  {
    WorkQueue queue(64);
    for (int i = 0; i < 200; ++i) {
      queue.post([&, i] {
        if (running.fetch_add(1) != 0) {
          overlapped = true;
        }
        {
          std::lock_guard lock(orderMu);
          order.push_back(i);
        }
        running.fetch_sub(1);
        if (i == 199) {
          done.set_value();
        }
      });
    }
    done.get_future().wait();
  }
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  }
  EXPECT_FALSE(overlapped);
}

TEST(WorkQueue, HoldsSixtyFourWaitingJobsAndBlocksThePosterBeyond) {
  WorkQueue queue(64);
  BlockedWorker blocked;
  blocked.blockIn(queue);  // the running job does not count as waiting

  std::vector<int> ran;
  std::mutex ranMu;
  auto record = [&](int i) {
    return [&, i] {
      std::lock_guard lock(ranMu);
      ran.push_back(i);
    };
  };
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(queue.tryPost(record(i))) << i;
  }
  EXPECT_EQ(queue.waiting(), 64u);
  EXPECT_FALSE(queue.tryPost(record(-1)));

  // A blocking post can only return once the worker has taken a job: the poster is seen waiting
  // inside post() while the worker is held, and returns only after the release.
  std::promise<void> lastDone;
  std::atomic<bool> firstPostReturned{false};
  auto poster = std::async(std::launch::async, [&] {
    queue.post(record(64));
    firstPostReturned = true;
    queue.post([&] { lastDone.set_value(); });
  });
  while (queue.blockedPosters() == 0) std::this_thread::yield();
  EXPECT_FALSE(firstPostReturned);
  EXPECT_EQ(queue.waiting(), 64u);
  blocked.release();
  poster.get();
  lastDone.get_future().wait();

  ASSERT_EQ(ran.size(), 65u);
  for (int i = 0; i <= 64; ++i) {
    EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  }
}

TEST(WorkQueue, AThrowingJobDoesNotStopTheWorker) {
  WorkQueue queue(4);
  std::promise<void> after;
  queue.post([] { throw std::runtime_error("job failed"); });
  queue.post([&] { after.set_value(); });
  after.get_future().wait();
  SUCCEED();
}

// The program's end waits for what the worker holds (held keys still to be typed), but not forever.
TEST(WorkQueue, FinishPostedWaitsForEveryEarlierJobWithinItsTime) {
  WorkQueue queue(8);
  BlockedWorker blocked;
  blocked.blockIn(queue);
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) queue.post([&ran, i] { ran.push_back(i); });
  EXPECT_FALSE(queue.finishPosted(std::chrono::milliseconds(1)));  // the worker is held
  blocked.release();
  EXPECT_TRUE(queue.finishPosted(std::chrono::minutes(1)));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace zemvo
