// An address as the host records it in traces and names it in messages: its
// bits as an integer, the same width in both builds, written in hex.
#pragma once

#include <cstdint>
#include <string>

namespace gaugehost {

inline uint64_t address_bits(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// "0x" and the value's hex digits, as messages and traces write addresses and
// record words.
std::string hex(uint64_t value);

}  // namespace gaugehost
