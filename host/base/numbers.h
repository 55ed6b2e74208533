// A number read from text that must be that number and nothing else: no
// spaces, no '+', no '-' for an unsigned type, nothing after it. Callers
// that allow more (a '+', spaces, 0x) take it off first.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace gaugehost {

// The whole of `text` as a T (integers in `base`), or none.
template <typename T>
std::optional<T> read_number(std::string_view text, [[maybe_unused]] int base = 10) {
  T value{};
  const char* const last = text.data() + text.size();
  std::from_chars_result read{};
  if constexpr (std::is_floating_point_v<T>)
    read = std::from_chars(text.data(), last, value);
  else
    read = std::from_chars(text.data(), last, value, base);
  if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
  return value;
}

}  // namespace gaugehost
