// An address as the host records it in traces and names it in messages: its
// bits as an integer, the same width in both builds.
#pragma once

#include <cstdint>

namespace gaugehost {

inline uint64_t address_bits(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace gaugehost
