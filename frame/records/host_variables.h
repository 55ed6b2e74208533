// The host variables our gauges read, by token, and the units they come in.
// One table for everyone who speaks of them: a module names its variables by
// the constants, the host's check and the fuzzer drive the tokens of the
// table, and the live page offers each one with the table's name, unit and
// slider range. Constant data only: a module takes the names and leaves the
// table, which needs no runtime, out of its file.
#pragma once

#include "frame/records/abi.h"

// Angles on the earth are in arc minutes, as the navigator computes and the
// page shows them.
inline constexpr double ARC_MINUTES_PER_DEGREE = 60.0;
inline constexpr double ARC_MINUTES_PER_TURN = 21600.0;
// The host's latitude is metres along the meridian, 30.8695987654321 to the
// arc second, 60 seconds (1852.18 metres) to the arc minute. The navigator
// divides by the two in this order; the page multiplies by their product.
inline constexpr double LATITUDE_METRES_PER_ARC_SECOND = 30.8695987654321;
inline constexpr double ARC_SECONDS_PER_MINUTE = 60.0;
inline constexpr double LATITUDE_METRES_PER_ARC_MINUTE =
    ARC_SECONDS_PER_MINUTE * LATITUDE_METRES_PER_ARC_SECOND;
// The host's longitude is 2^48 units to the full turn east.
inline constexpr double LONGITUDE_UNITS_PER_TURN = 281474976710656.0;
inline constexpr double LONGITUDE_UNITS_PER_ARC_MINUTE = LONGITUDE_UNITS_PER_TURN / ARC_MINUTES_PER_TURN;

// A 32-bit whole number, read through the first four bytes of the value. The
// gauges name it as the source of elements whose callbacks compute the value
// themselves; it means nothing else to them.
inline constexpr UINT32 HOST_VAR_WHOLE_NUMBER = 1;
// The panel light: off 0, on 1.
inline constexpr UINT32 HOST_VAR_PANEL_LIGHT = 10;
inline constexpr UINT32 HOST_VAR_LATITUDE = 71;   // metres, see above
inline constexpr UINT32 HOST_VAR_LONGITUDE = 72;  // 2^48 to the turn
// The aircraft's heading in degrees, which the compass shows as its direction.
inline constexpr UINT32 HOST_VAR_HEADING = 86;
// The flap lever's position, 0 (up) to 16383 (fully down).
inline constexpr UINT32 HOST_VAR_FLAP_POSITION = 329;
inline constexpr UINT32 HOST_VAR_ROCKET_COUNT = 359;

// How a person sets a variable: a slider over `min`..`max` in `unit`, or a
// switch.
struct HOST_VARIABLE {
  UINT32 token;
  const char* key;    // the page's name for the variable
  const char* label;  // what the page calls it
  const char* unit;   // of the slider; empty for a plain number
  double min;         // the slider's range, in `unit`
  double max;
  double step;
  double per_unit;  // the host's value for one `unit`
  bool toggle;      // off (0) or on (1)
  bool whole;       // a 32-bit whole number
};

inline constexpr HOST_VARIABLE HOST_VARIABLES[] = {
    {HOST_VAR_WHOLE_NUMBER, "whole_number", "token 1", "", -1000, 1000, 1, 1, false, true},
    {HOST_VAR_PANEL_LIGHT, "panel_light", "panel light", "", 0, 1, 1, 1, true, false},
    {HOST_VAR_LATITUDE, "latitude", "latitude", "arc min", -90 * ARC_MINUTES_PER_DEGREE,
     90 * ARC_MINUTES_PER_DEGREE, 0.1, LATITUDE_METRES_PER_ARC_MINUTE, false, false},
    {HOST_VAR_LONGITUDE, "longitude", "longitude", "arc min", -ARC_MINUTES_PER_TURN / 2, ARC_MINUTES_PER_TURN,
     0.1, LONGITUDE_UNITS_PER_ARC_MINUTE, false, false},
    {HOST_VAR_HEADING, "heading", "heading / direction", "deg", 0, 360, 1, 1, false, false},
    {HOST_VAR_FLAP_POSITION, "flap_position", "flap position", "", 0, 16383, 1, 1, false, false},
    {HOST_VAR_ROCKET_COUNT, "rocket_count", "rocket count", "", -20, 120, 1, 1, false, false},
};

// The table's entry for `token`, or null for a token it does not know.
inline constexpr const HOST_VARIABLE* host_variable(UINT32 token) {
  for (const HOST_VARIABLE& v : HOST_VARIABLES)
    if (v.token == token) return &v;
  return nullptr;
}
