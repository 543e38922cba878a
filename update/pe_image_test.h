/*
 * Lays out the few header fields of a Windows executable in a zeroed buffer, for tests that need a
 * valid or a slightly wrong file. Setters replace a default and return the object for chaining;
 * bytes() then writes the fields and applies the patches last, so a patch wins over a field. The
 * fields after the DOS header are placed relative to pe_, so moving it moves them together.
 */
#pragma once

// A minimal x86-64 GUI executable header for tests, changed one field at a time.

#include <cstdint>
#include <vector>

namespace zemvo::test {

class PEImage {
 public:
  PEImage& size(std::size_t bytes) {
    size_ = bytes;
    return *this;
  }
  PEImage& peAt(std::uint32_t offset) {
    pe_ = offset;
    return *this;
  }
  PEImage& machine(std::uint16_t value) {
    machine_ = value;
    return *this;
  }
  PEImage& characteristics(std::uint16_t value) {
    characteristics_ = value;
    return *this;
  }
  PEImage& magic(std::uint16_t value) {
    magic_ = value;
    return *this;
  }
  PEImage& subsystem(std::uint16_t value) {
    subsystem_ = value;
    return *this;
  }
  // Overrides one byte after the fields are laid out.
  PEImage& at(std::size_t offset, std::uint8_t value) {
    patches_.push_back({offset, value});
    return *this;
  }

  [[nodiscard]] std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b(size_, 0);
    put(b, 0, 'M');
    put(b, 1, 'Z');
    // The 32-bit header offset is written as two little-endian halves: 0x80 gives 80 00 at 0x3C
    // and 00 00 at 0x3E.
    put16(b, 0x3C, static_cast<std::uint16_t>(pe_));
    put16(b, 0x3E, static_cast<std::uint16_t>(pe_ >> 16));
    const std::size_t pe = pe_;
    put(b, pe, 'P');
    put(b, pe + 1, 'E');
    // The signature takes 4 bytes and the COFF header 20, so the machine is at 4, the
    // characteristics at 22 and the optional header starts at 24.
    put16(b, pe + 4, machine_);
    put16(b, pe + 22, characteristics_);
    put16(b, pe + 24, magic_);
    put16(b, pe + 92, subsystem_);
    for (const auto& [offset, value] : patches_) {
      put(b, offset, value);
    }
    return b;
  }

 private:
  // Writes past the end are dropped, so a small size or a large pe_ gives a truncated file and not
  // an out-of-range write.
  static void put(std::vector<std::uint8_t>& b, std::size_t offset, std::uint8_t value) {
    if (offset < b.size()) {
      b[offset] = value;
    }
  }
  static void put16(std::vector<std::uint8_t>& b, std::size_t offset, std::uint16_t value) {
    put(b, offset, static_cast<std::uint8_t>(value));
    put(b, offset + 1, static_cast<std::uint8_t>(value >> 8));
  }

  struct Patch {
    std::size_t offset;
    std::uint8_t value;
  };
  std::size_t size_ = 512;
  std::uint32_t pe_ = 0x80;
  std::uint16_t machine_ = 0x8664;
  std::uint16_t characteristics_ = 0x0022;  // executable image, large address aware
  std::uint16_t magic_ = 0x20B;
  std::uint16_t subsystem_ = 2;
  std::vector<Patch> patches_;
};

}  // namespace zemvo::test
