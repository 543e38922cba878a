#pragma once

// A question to another program that may never be answered (a message its hung thread never takes),
// asked on a thread of its own and waited for only until a deadline.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zemvo {

// One question at a time: while a question that missed its deadline is still running, later ones are
// not asked and get no answer at once, so a program that hangs holds one thread, never one per
// question. A late answer is thrown away. Any one thread asks; the questions run on the query thread,
// started at the first question with `threadStart` and ended with `threadEnd` (COM, for example).
class BoundedQuery {
 public:
  using Question = std::function<std::optional<std::uint32_t>()>;

  BoundedQuery(std::function<void()> threadStart, std::function<void()> threadEnd);
  // Does not wait for a question still running: its thread ends when the question returns.
  ~BoundedQuery();
  BoundedQuery(const BoundedQuery&) = delete;
  BoundedQuery& operator=(const BoundedQuery&) = delete;

  // The question's answer, or nothing when it gave none within `deadline`, when it threw, or when an
  // earlier question is still unanswered (this one is then not asked).
  [[nodiscard]] std::optional<std::uint32_t> ask(Question question, std::chrono::milliseconds deadline);
  // An earlier question is still running past its deadline.
  [[nodiscard]] bool busy() const;

 private:
  struct Shared {
    std::function<void()> threadStart;
    std::function<void()> threadEnd;
    mutable std::mutex mu;
    std::condition_variable cv;
    Question question;                    // guarded by mu
    std::uint64_t asked = 0;              // guarded by mu
    std::uint64_t answered = 0;           // guarded by mu
    std::optional<std::uint32_t> answer;  // guarded by mu
    bool stop = false;                    // guarded by mu
  };
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace zemvo
