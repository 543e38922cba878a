#pragma once
// Compact hash containers for the language model's large string tables.
//
// The Russian dictionary alone holds about 163,000 short strings; in a node-based
// std::unordered_set each costs a node, a bucket and often a separate heap block
// (about five times the text itself). Here every key is stored once, back to back
// in one arena, and an open-addressing index of 64-bit slots (upper hash bits and
// arena offset) finds it; most absent keys are rejected on the slot alone.
//
// Both containers are built once and read-only afterwards; concurrent reads
// without locks are safe, a write must not overlap any other access.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zemvo {

namespace detail {

// Keys in insertion order, each stored as a LEB128 length, its bytes and a
// payload of payloadSize bytes. Slots: 0 is empty, else (hash >> 32) << 32 | (offset + 1).
class FlatStringIndex {
 public:
  explicit FlatStringIndex(std::size_t payloadSize) noexcept : payloadSize_(payloadSize) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // Makes room for `keys` keys without rehashing and `bytes` more key bytes without growing the arena.
  void reserve(std::size_t keys, std::size_t bytes);
  // The payload of `key`, or nullptr.
  [[nodiscard]] const unsigned char* find(std::string_view key) const noexcept;
  // The payload of `key`, added zero-filled when absent; valid until the next insert.
  std::pair<unsigned char*, bool> insert(std::string_view key) { return insert(key, hashOf(key)); }
  // As above, with hash == hashOf(key).
  std::pair<unsigned char*, bool> insert(std::string_view key, std::uint64_t hash);
  // Starts loading the slot a key of this hash would probe first.
  void prefetch(std::uint64_t hash) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  [[nodiscard]] static std::uint64_t hashOf(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
  }

  // Walks the arena: the key at `offset` and the offset of the next entry.
  [[nodiscard]] std::string_view keyAt(std::size_t offset) const noexcept;
  [[nodiscard]] const unsigned char* payloadAt(std::size_t offset) const noexcept;
  [[nodiscard]] std::size_t nextOffset(std::size_t offset) const noexcept;
  [[nodiscard]] std::size_t endOffset() const noexcept { return arena_.size(); }

 private:
  [[nodiscard]] std::size_t entrySize(std::size_t keySize) const noexcept;
  void rehash(std::size_t slotCount);

  std::size_t payloadSize_;
  std::size_t size_ = 0;
  std::vector<unsigned char> arena_;
  std::vector<std::uint64_t> slots_;
};

// Inserts keys handed over one at a time, each a few keys after its first slot
// was prefetched: this hides most of the cache misses that otherwise dominate
// building a large index. Keys must stay valid until flush().
class InsertPipeline {
 public:
  explicit InsertPipeline(FlatStringIndex& index) noexcept : index_(index) {}
  void push(std::string_view key) {
    if (pushed_ - inserted_ == lag) insertOldest();
    const std::uint64_t hash = FlatStringIndex::hashOf(key);
    index_.prefetch(hash);
    keys_[pushed_ % lag] = key;
    hashes_[pushed_ % lag] = hash;
    ++pushed_;
  }
  void flush() {
    while (inserted_ < pushed_) insertOldest();
  }

 private:
  static constexpr std::size_t lag = 16;
  void insertOldest() {
    index_.insert(keys_[inserted_ % lag], hashes_[inserted_ % lag]);
    ++inserted_;
  }

  FlatStringIndex& index_;
  std::string_view keys_[lag];
  std::uint64_t hashes_[lag] = {};
  std::size_t pushed_ = 0;
  std::size_t inserted_ = 0;
};

// A forward iterator over the entries of a FlatStringIndex in insertion order.
template <class Value, class Project>
class FlatIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  FlatIterator() = default;
  FlatIterator(const FlatStringIndex* index, std::size_t offset) : index_(index), offset_(offset) {}
  Value operator*() const { return Project{}(*index_, offset_); }
  FlatIterator& operator++() {
    offset_ = index_->nextOffset(offset_);
    return *this;
  }
  FlatIterator operator++(int) {
    FlatIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const FlatIterator& a, const FlatIterator& b) { return a.offset_ == b.offset_; }

 private:
  const FlatStringIndex* index_ = nullptr;
  std::size_t offset_ = 0;
};

struct KeyProjection {
  std::string_view operator()(const FlatStringIndex& index, std::size_t offset) const noexcept {
    return index.keyAt(offset);
  }
};
struct KeyValueProjection {
  std::pair<std::string_view, double> operator()(const FlatStringIndex& index,
                                                 std::size_t offset) const noexcept;
};

}  // namespace detail

// A set of strings (UTF-8 words) with exact membership.
class WordTable {
 public:
  using iterator = detail::FlatIterator<std::string_view, detail::KeyProjection>;

  WordTable() : index_(0) {}

  [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }
  [[nodiscard]] bool empty() const noexcept { return index_.size() == 0; }
  [[nodiscard]] bool contains(std::string_view word) const noexcept { return index_.find(word) != nullptr; }
  [[nodiscard]] std::size_t count(std::string_view word) const noexcept { return contains(word) ? 1 : 0; }
  // True when the word was not yet a member.
  bool insert(std::string_view word) { return index_.insert(word).second; }
  void insertAll(std::span<const std::string_view> words) {
    Pipeline pipeline(*this);
    for (const std::string_view w : words) pipeline.push(w);
    pipeline.flush();
  }

  // Many insertions in a row, faster than insert (see detail::InsertPipeline);
  // each word is a member once flush() has returned.
  class Pipeline {
   public:
    explicit Pipeline(WordTable& table) noexcept : pipeline_(table.index_) {}
    void push(std::string_view word) { pipeline_.push(word); }
    void flush() { pipeline_.flush(); }

   private:
    detail::InsertPipeline pipeline_;
  };
  void reserve(std::size_t words, std::size_t bytes = 0) { index_.reserve(words, bytes); }

  // Members in insertion order.
  [[nodiscard]] iterator begin() const { return {&index_, 0}; }
  [[nodiscard]] iterator end() const { return {&index_, index_.endOffset()}; }

 private:
  detail::FlatStringIndex index_;
};

// A map from strings (trigram windows) to 64-bit floats.
class TrigramTable {
 public:
  using iterator = detail::FlatIterator<std::pair<std::string_view, double>, detail::KeyValueProjection>;

  TrigramTable() : index_(sizeof(double)) {}

  [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }
  [[nodiscard]] bool empty() const noexcept { return index_.size() == 0; }
  [[nodiscard]] bool contains(std::string_view key) const noexcept { return index_.find(key) != nullptr; }
  [[nodiscard]] std::optional<double> find(std::string_view key) const noexcept;
  // Sets the value of `key`, adding the key when absent.
  void assign(std::string_view key, double value);
  void reserve(std::size_t keys, std::size_t bytes = 0) { index_.reserve(keys, bytes); }

  // Entries in insertion order.
  [[nodiscard]] iterator begin() const { return {&index_, 0}; }
  [[nodiscard]] iterator end() const { return {&index_, index_.endOffset()}; }

 private:
  detail::FlatStringIndex index_;
};

}  // namespace zemvo
