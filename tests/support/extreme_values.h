// The values a gauge must survive, by name, and a double's bits.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace gaugetest {

inline constexpr double INF = std::numeric_limits<double>::infinity();
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

inline uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

}  // namespace gaugetest
