// Bytes of a file a test builds or breaks on purpose: a bitmap, a DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gaugetest {

using Bytes = std::vector<uint8_t>;

// Little-endian, as the files are; the bytes grow to take the value.
inline void put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  std::memcpy(&b[at], &v, 2);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(&b[at], &v, 4);
}

}  // namespace gaugetest
