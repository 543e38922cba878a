// The hook path of an ordinary key allocates nothing once the word buffer has grown: an allocation
// can take a lock inside the allocator, and the hook must never wait. Counted with a replaced global
// operator new, so this test is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hook/typing_test_support.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace zemvo::test {
namespace {

TEST(TypingSteadyState, AnOrdinaryKeyAllocatesNothing) {
  Keyboard kb;
  // A long word grows the buffer once; a Space and a navigation key leave the state empty.
  kb.type("@auto=0 abcdefghijklmnopqrstuvwxyzabcdefghij SPACE LEFT");
  const MonoTime now = kb.now;
  const auto key = [&](std::uint32_t vk, bool down) {
    const KeyEvent event{.message = down ? wmKeyDown : wmKeyUp, .vk = vk, .scan = vk & 0xFF};
    return kb.core.onKeyEvent(event, now);
  };
  const long before = allocations.load();
  for (std::uint32_t vk = 'A'; vk <= 'Z'; ++vk) {
    EXPECT_EQ(key(vk, true), HookVerdict::passOn);
    EXPECT_EQ(key(vk, false), HookVerdict::passOn);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(kb.state(), "«abcdefghijklmnopqrstuvwxyz» «» «» nav");
}

}  // namespace
}  // namespace zemvo::test
