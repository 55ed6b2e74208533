#include "merrowdial/flap_lever.h"

SINT32 flap_lever_position(SINT32 y, SINT32 height) {
  if (height <= 0) return y <= 0 ? 0 : FLAP_POSITION_FULL;
  // The distance from the bottom edge, scaled, then divided as floating point
  // and cut toward zero: the flap position counted up from the bottom. In 64
  // bits no click can overflow it, and every product stays below 2^53, so the
  // division sees exactly the values the 32-bit form sees where that one fits.
  const int64_t scaled = (int64_t{height} - int64_t{y}) * FLAP_POSITION_FULL;
  const double from_bottom = static_cast<double>(scaled) / static_cast<double>(height);
  const int64_t position = FLAP_POSITION_FULL - static_cast<int64_t>(from_bottom);
  if (position > FLAP_POSITION_FULL) return FLAP_POSITION_FULL;
  if (position < 0) return 0;
  return static_cast<SINT32>(position);
}
