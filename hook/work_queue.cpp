/*
 * Posters and one worker share a deque under a single mutex, with one condition variable for room
 * and one for work. A job moves from its poster through the deque to run(), which calls it with
 * the mutex released.
 */
#include "hook/work_queue.h"

#include <future>
#include <memory>
#include <utility>

namespace zemvo {

// A capacity of 0 becomes 1; otherwise post() would wait forever for room.
WorkQueue::WorkQueue(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), worker_([this](const std::stop_token& stop) { run(stop); }) {}

WorkQueue::~WorkQueue() {
  worker_.request_stop();
  worker_.join();
}

void WorkQueue::post(Job job) {
  std::unique_lock lock(mu_);
  ++blockedPosters_;
  notFull_.wait(lock, [this] { return jobs_.size() < capacity_; });
  --blockedPosters_;
  jobs_.push_back(std::move(job));
  lock.unlock();
  notEmpty_.notify_one();
}

bool WorkQueue::finishPosted(std::chrono::milliseconds timeout) {
  // Shared with the job, which may still run after a timeout has ended this call.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!tryPost([done] { done->set_value(); })) return false;
  return finished.wait_for(timeout) == std::future_status::ready;
}

bool WorkQueue::tryPost(Job job) {
  std::unique_lock lock(mu_);
  if (jobs_.size() >= capacity_) {
    return false;
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  notEmpty_.notify_one();
  return true;
}

std::size_t WorkQueue::blockedPosters() const {
  std::lock_guard lock(mu_);
  return blockedPosters_;
}

std::size_t WorkQueue::waiting() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

void WorkQueue::run(const std::stop_token& stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      // On a stop request the wait still returns true if jobs are queued, so the stop is checked
      // separately.
      if (!notEmpty_.wait(lock, stop, [this] { return !jobs_.empty(); }) || stop.stop_requested()) {
        return;  // waiting jobs are dropped
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    notFull_.notify_one();
    try {
      job();
    } catch (...) {
      // A failed job must not end the worker; the job itself reports nothing.
    }
  }
}

}  // namespace zemvo
