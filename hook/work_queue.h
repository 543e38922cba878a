#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zemvo {

// A first-in first-out queue of jobs drained by one worker thread it owns.
// post() may be called from any thread; it blocks while `capacity` jobs are
// waiting (the one the worker is running does not count). Jobs run one at a
// time, in posting order, on the worker. An exception leaving a job is
// swallowed at the worker's boundary so the worker keeps draining.
// Destruction drops the jobs still waiting, lets a running job finish and
// joins the worker.
class WorkQueue {
 public:
  using Job = std::function<void()>;

  explicit WorkQueue(std::size_t capacity);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Blocks while the queue is full. Must not be called from a job (it could wait on itself).
  void post(Job job);
  // Never blocks: false when the queue is full.
  [[nodiscard]] bool tryPost(Job job);
  // Waits up to `timeout` until every job posted before the call has run; false when the time ran
  // out or the queue was full. Must not be called from a job.
  [[nodiscard]] bool finishPosted(std::chrono::milliseconds timeout);
  [[nodiscard]] std::size_t waiting() const;
  // Posters waiting for room right now.
  [[nodiscard]] std::size_t blockedPosters() const;
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

 private:
  void run(const std::stop_token& stop);

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any notEmpty_;
  std::condition_variable_any notFull_;
  std::deque<Job> jobs_;
  std::size_t blockedPosters_ = 0;  // guarded by mu_
  std::jthread worker_;  // last: started after the members it uses exist
};

}  // namespace zemvo
