#pragma once

// Typed text may be a password, and so may the text of a selection or of the clipboard. Every copy
// of such text, and every list of input records that types it, lives in these types: their memory
// is overwritten with zeros before it is given back, whether it is freed by growth, by reassignment
// or by destruction, so that nothing the user typed outlives the object that held it.
//
// WipedString and its kin also overwrite their inline buffer (the short-string optimisation keeps up
// to 15 bytes inside the object) when they are destroyed, since the object itself may sit in memory
// that another allocator frees unwiped (a deque's block, a lambda's capture).

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemvo::text {

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not drop as dead stores.
// Inline: a string's inline buffer is a few fixed-size stores.
inline void wipeBytes(void* data, std::size_t size) noexcept {
  // Stores to memory about to be freed are dead to the compiler. With GCC and Clang a plain memset (fast:
  // the word decision wipes several copies per word on the hook's thread) is kept by an empty asm
  // statement that may read the memory; elsewhere the stores go through a volatile pointer.
#if defined(__GNUC__)
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  volatile auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
#endif
}

// std::allocator's memory, zeroed before it is freed. Stateless: any two compare equal.
template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipeBytes(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

template <typename Char>
class BasicWipedString : public std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>> {
 public:
  using Base = std::basic_string<Char, std::char_traits<Char>, WipingAllocator<Char>>;
  using Base::Base;
  BasicWipedString() noexcept = default;
  BasicWipedString(const BasicWipedString&) = default;
  BasicWipedString(BasicWipedString&&) noexcept = default;
  BasicWipedString(const Base& other) : Base(other) {}                 // NOLINT(google-explicit-constructor)
  BasicWipedString(Base&& other) noexcept : Base(std::move(other)) {}  // NOLINT(google-explicit-constructor)
  BasicWipedString& operator=(const BasicWipedString&) = default;
  BasicWipedString& operator=(BasicWipedString&&) noexcept = default;
  using Base::operator=;

  // Forgets the content now, keeping the buffer for what comes next (no allocation): overwrites the
  // whole buffer in use, also what a longer earlier content left beyond the end.
  void wipe() noexcept {
    wipeBytes(this->data(), (this->capacity() + 1) * sizeof(Char));
    this->clear();
  }

  friend bool operator==(const BasicWipedString& a, const BasicWipedString& b) noexcept {
    return std::basic_string_view<Char>(a) == std::basic_string_view<Char>(b);
  }
  // Against any other text: std::basic_string, a view, a literal.
  friend bool operator==(const BasicWipedString& a, std::basic_string_view<Char> b) noexcept {
    return std::basic_string_view<Char>(a) == b;
  }
  friend bool operator==(const BasicWipedString& a, const Char* b) noexcept {
    return std::basic_string_view<Char>(a) == std::basic_string_view<Char>(b);
  }

  ~BasicWipedString() {
    // Moving the heap buffer out (it is wiped when `heap` frees it) leaves this object on its inline
    // buffer, which is then overwritten whole, whatever an earlier, shorter content left in it.
    Base heap(std::move(static_cast<Base&>(*this)));
    wipeBytes(this->data(), (this->capacity() + 1) * sizeof(Char));
  }
};

using WipedString = BasicWipedString<char>;
using WipedU16String = BasicWipedString<char16_t>;
using WipedU32String = BasicWipedString<char32_t>;

template <typename T>
using WipedVector = std::vector<T, WipingAllocator<T>>;

// As decodeUtf8, encodeUtf8, utf8ToUtf16, utf16ToUtf8 and toLower of text.h, into wiped strings.
[[nodiscard]] WipedU32String decodeUtf8Wiped(std::string_view utf8);
[[nodiscard]] WipedString encodeUtf8Wiped(std::u32string_view codePoints);
[[nodiscard]] WipedU16String utf8ToUtf16Wiped(std::string_view utf8);
[[nodiscard]] WipedString utf16ToUtf8Wiped(std::u16string_view utf16);
[[nodiscard]] WipedString toLowerWiped(std::string_view utf8);
[[nodiscard]] WipedU32String toLowerWiped(std::u32string_view codePoints);

}  // namespace zemvo::text
