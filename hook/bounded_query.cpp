/*
 * Runs questions one at a time on a worker thread and waits for each answer under a deadline.
 * Asker and worker share a mutex-guarded block with two counters. Equal counters mean idle; asked
 * one ahead means a question is pending or running.
 */
#include "hook/bounded_query.h"

#include <utility>

namespace zemvo {

BoundedQuery::BoundedQuery(std::function<void()> threadStart, std::function<void()> threadEnd)
    : shared_(std::make_shared<Shared>()) {
  shared_->threadStart = std::move(threadStart);
  shared_->threadEnd = std::move(threadEnd);
}

BoundedQuery::~BoundedQuery() {
  bool running = false;
  {
    const std::lock_guard lock(shared_->mu);
    shared_->stop = true;
    running = shared_->asked != shared_->answered;
  }
  shared_->cv.notify_all();
  if (!thread_.joinable()) return;
  // A question stuck in another program would keep the destructor waiting for ever.
  if (running) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

std::optional<std::uint32_t> BoundedQuery::ask(Question question, std::chrono::milliseconds deadline) {
  std::unique_lock lock(shared_->mu);
  if (shared_->asked != shared_->answered) return std::nullopt;
  if (!thread_.joinable()) {
    try {
      // The thread holds its own shared_ptr copy, so the block outlives the object after a detach.
      // A failed start leaves the counters equal, so the next call tries again.
      thread_ = std::thread(run, shared_);
    } catch (...) {
      return std::nullopt;
    }
  }
  shared_->question = std::move(question);
  const std::uint64_t mine = ++shared_->asked;
  shared_->cv.notify_all();
  // If question 1 returns late, both counters become 1; the next question waits for 2, so the old
  // answer cannot match.
  if (!shared_->cv.wait_for(lock, deadline, [&] { return shared_->answered == mine; })) return std::nullopt;
  return shared_->answer;
}

bool BoundedQuery::busy() const {
  const std::lock_guard lock(shared_->mu);
  return shared_->asked != shared_->answered;
}

void BoundedQuery::run(const std::shared_ptr<Shared>& shared) {
  if (shared->threadStart) shared->threadStart();
  std::unique_lock lock(shared->mu);
  for (;;) {
    shared->cv.wait(lock, [&] { return shared->stop || shared->asked != shared->answered; });
    if (shared->asked == shared->answered) break;  // stopped with nothing to answer
    Question question = std::move(shared->question);
    // Unlocked so that ask() can time out and busy() can return meanwhile.
    lock.unlock();
    std::optional<std::uint32_t> answer;
    try {
      answer = question();
    } catch (...) {
    }
    question = nullptr;  // whatever it holds is released on this thread, before the answer is seen
    lock.lock();
    shared->answer = answer;
    // asked has not moved during the call, since ask() refuses while the counters differ.
    shared->answered = shared->asked;
    shared->cv.notify_all();
    if (shared->stop) break;
  }
  lock.unlock();
  if (shared->threadEnd) shared->threadEnd();
}

}  // namespace zemvo
