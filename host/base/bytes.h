// Bounds-checked little-endian reads from a file or resource in memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "host/base/error.h"

namespace gaugehost {

class ByteReader {
 public:
  ByteReader(std::span<const uint8_t> bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}

  size_t size() const { return bytes_.size(); }
  // `at` is compared first, so the subtraction cannot wrap, while `at + count` could. Of 10 bytes,
  // (8, 2) fits, (8, 3) does not, and (10, 0) does.
  bool has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }

  uint8_t u8(size_t at) const { return read<uint8_t>(at); }
  uint16_t u16(size_t at) const { return read<uint16_t>(at); }
  uint32_t u32(size_t at) const { return read<uint32_t>(at); }
  int32_t s32(size_t at) const { return read<int32_t>(at); }

  std::span<const uint8_t> slice(size_t at, size_t count) const {
    require(at, count);
    return bytes_.subspan(at, count);
  }

  // A zero-terminated string starting at `at`, at most `limit` characters.
  std::string cstring(size_t at, size_t limit = 256) const {
    // The zero must be among the first `limit` bytes, so the default returns at most 255
    // characters.
    std::string out;
    for (size_t i = 0; i < limit; ++i) {
      const uint8_t c = u8(at + i);
      if (c == 0) return out;
      out.push_back(static_cast<char>(c));
    }
    throw HostError(what_ + ": unterminated name at byte " + std::to_string(at));
  }

 private:
  template <typename T>
  T read(size_t at) const {
    require(at, sizeof(T));
    T value;
    // Copied, not read through a cast pointer, as `at` may be unaligned. The bytes are taken in
    // the processor's own order.
    std::memcpy(&value, bytes_.data() + at, sizeof(T));
    return value;
  }
  void require(size_t at, size_t count) const {
    if (!has(at, count))
      throw HostError(what_ + " is truncated: needs " + std::to_string(count) + " bytes at " +
                      std::to_string(at) + " of " + std::to_string(bytes_.size()));
  }

  // Only a view: the bytes must outlive the reader and each slice taken from it.
  std::span<const uint8_t> bytes_;
  std::string what_;
};

}  // namespace gaugehost
