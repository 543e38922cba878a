/*
 * Stores strings in one byte arena and finds them through a linearly probed slot array. insert
 * appends a length-prefixed key with its payload and writes a slot holding the entry's offset and
 * upper hash bits; find follows the same probe path and compares the stored bytes. Slots hold
 * offsets rather than pointers, so the arena may move when it grows, and a rehash rewrites only
 * slots. Entries are never removed, which lets a probe stop at the first empty slot.
 */
#include "lang/string_table.h"

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace zemvo {

namespace detail {

namespace {

// Must be a power of two: slotsFor only doubles it, so hash & (slots - 1) is a valid index.
constexpr std::size_t minSlots = 16;
// Offsets are stored as offset + 1 in 32 bits.
constexpr std::size_t maxArena = std::numeric_limits<std::uint32_t>::max() - 1;

// At most three quarters of the slots are used.
std::size_t slotsFor(std::size_t keys) {
  std::size_t slots = minSlots;
  // 12 keys fit in 16 slots (16 / 4 * 3 = 12); a 13th needs 32.
  while (slots / 4 * 3 < keys) {
    // Doubling beyond this would wrap to 0 and the loop would never end.
    if (slots > std::numeric_limits<std::size_t>::max() / 2) throw std::length_error("FlatStringIndex");
    slots *= 2;
  }
  return slots;
}

// Seven bits per byte: 127 takes one byte, 128 two. Must agree with the writing loop in insert,
// which fills the space counted here.
std::size_t lengthSize(std::size_t n) noexcept {
  std::size_t bytes = 1;
  for (; n >= 0x80; n >>= 7) ++bytes;
  return bytes;
}

}  // namespace

std::size_t FlatStringIndex::entrySize(std::size_t keySize) const noexcept {
  return lengthSize(keySize) + keySize + payloadSize_;
}

// `keys` is the total to hold, while `bytes` comes on top of what the arena already has.
void FlatStringIndex::reserve(std::size_t keys, std::size_t bytes) {
  const std::size_t slots = slotsFor(keys);
  if (slots > slots_.size()) rehash(slots);
  arena_.reserve(arena_.size() + bytes);
}

void FlatStringIndex::rehash(std::size_t slotCount) {
  std::vector<std::uint64_t> slots(slotCount, 0);
  const std::size_t mask = slotCount - 1;
  for (const std::uint64_t slot : slots_) {
    if (slot == 0) continue;
    const std::size_t offset = static_cast<std::uint32_t>(slot) - 1;
    // The slot keeps only the upper half of the hash and the mask needs the lower bits, so the key
    // is hashed again. Keys are already distinct and need no comparison.
    std::size_t i = hashOf(keyAt(offset)) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  slots_ = std::move(slots);
}

// `offset` must be the start of an entry. The low seven bits come first: bytes AC 02 give 44 + (2
// << 7) = 300. The view points into the arena and dangles once an insert reallocates it.
std::string_view FlatStringIndex::keyAt(std::size_t offset) const noexcept {
  std::size_t length = 0;
  int shift = 0;
  unsigned char byte = 0;
  do {
    byte = arena_[offset++];
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    shift += 7;
  } while (byte & 0x80);
  return {reinterpret_cast<const char*>(arena_.data() + offset), length};
}

const unsigned char* FlatStringIndex::payloadAt(std::size_t offset) const noexcept {
  const std::string_view key = keyAt(offset);
  return reinterpret_cast<const unsigned char*>(key.data() + key.size());
}

std::size_t FlatStringIndex::nextOffset(std::size_t offset) const noexcept {
  const std::string_view key = keyAt(offset);
  // Measuring from the key's bytes includes the length prefix. After the last entry the result
  // equals endOffset(), which ends iteration.
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(key.data()) - arena_.data()) +
         key.size() + payloadSize_;
}

const unsigned char* FlatStringIndex::find(std::string_view key) const noexcept {
  // Without slots the mask would wrap and the probe would index an empty vector.
  if (size_ == 0) return nullptr;
  const std::uint64_t hash = hashOf(key);
  const std::uint64_t tag = hash >> 32;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return nullptr;
    if ((slot >> 32) == tag) {
      const std::size_t offset = static_cast<std::uint32_t>(slot) - 1;
      const std::string_view stored = keyAt(offset);
      if (stored == key) return reinterpret_cast<const unsigned char*>(stored.data() + stored.size());
    }
  }
}

std::pair<unsigned char*, bool> FlatStringIndex::insert(std::string_view key, std::uint64_t hash) {
  // Growing comes before the search, so the free slot found below stays valid for the write.
  if (slots_.size() / 4 * 3 < size_ + 1) {
    rehash(slotsFor(size_ + 1));
  }
  const std::uint64_t tag = hash >> 32;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask) {
    if ((slots_[i] >> 32) == tag) {
      const std::string_view stored = keyAt(static_cast<std::uint32_t>(slots_[i]) - 1);
      if (stored == key) {
        return {arena_.data() + (reinterpret_cast<const unsigned char*>(stored.data()) - arena_.data()) +
                    key.size(),
                false};
      }
    }
  }

  const std::size_t bytes = entrySize(key.size());
  if (arena_.size() > maxArena - bytes) throw std::length_error("FlatStringIndex");
  const std::size_t offset = arena_.size();
  // New bytes are zero, which gives a new key its zero payload. The arena may move here, so `out`
  // is taken afterwards.
  arena_.resize(offset + bytes);
  unsigned char* out = arena_.data() + offset;
  for (std::size_t n = key.size();; n >>= 7) {
    *out++ = static_cast<unsigned char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) break;
  }
  if (!key.empty()) std::memcpy(out, key.data(), key.size());
  // Written last, so a throw above leaves no slot pointing at a missing entry.
  slots_[i] = (tag << 32) | (offset + 1);
  ++size_;
  return {out + key.size(), true};
}

std::pair<std::string_view, double> KeyValueProjection::operator()(const FlatStringIndex& index,
                                                                   std::size_t offset) const noexcept {
  double value = 0;
  std::memcpy(&value, index.payloadAt(offset), sizeof value);
  return {index.keyAt(offset), value};
}

}  // namespace detail

std::optional<double> TrigramTable::find(std::string_view key) const noexcept {
  const unsigned char* payload = index_.find(key);
  if (payload == nullptr) return std::nullopt;
  double value = 0;
  std::memcpy(&value, payload, sizeof value);
  return value;
}

void TrigramTable::assign(std::string_view key, double value) {
  // insert returns the existing payload for a known key, so one copy both adds and overwrites, and
  // the key keeps its place in the order. Payloads have no alignment, hence memcpy.
  std::memcpy(index_.insert(key).first, &value, sizeof value);
}

}  // namespace zemvo
