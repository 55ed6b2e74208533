/*
 * Formats a 64-bit value as "0x" and lowercase digits, without padding.
 */
#include "host/base/address.h"

#include <cstdio>

namespace gaugehost {

std::string hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace gaugehost
