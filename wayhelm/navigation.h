// The navigator's flat-earth arithmetic: where the selected waypoint lies
// from the aircraft, the arrow's turn and the distance text. Pure functions;
// the callbacks fetch the host's values and pass them in.
//
// The working values are narrowed to single precision at fixed points and
// computed in double precision between them. Those points, the constants'
// precisions and the order of the operations all show in the results, so
// none of them may be "simplified".
#pragma once

#include <stdint.h>

#include "frame/records/abi.h"

// The selected waypoint relative to the aircraft, in arc minutes.
struct WAYPOINT_OFFSET {
  FLOAT32 north;               // latitude difference, waypoint minus aircraft
  FLOAT32 east;                // mean cosine times the longitude difference, folded
                               // into one half turn; before the bearing's sign rule
  FLOAT32 waypoint_longitude;  // 0 up to 21600
  FLOAT32 aircraft_longitude;  // as delivered, not wrapped
};

// The table index for the selection: truncated toward zero. The selection is
// always 0..101; anything else (which the buttons never make) is clamped,
// NaN to 0.
int waypoint_index(FLOAT64 selection);

// The offset of waypoint `index` (0..101) from the aircraft at `latitude`
// (metres on the host's latitude scale) and `longitude` (2^48 to the turn).
WAYPOINT_OFFSET waypoint_offset(int index, FLOAT64 latitude, FLOAT64 longitude);

// The direction of the vector (north, east) clockwise from north less
// `heading`, truncated to whole degrees, held in 16 bits and corrected once
// by +360 if negative. `east` must already carry the bearing's sign rule.
// A direction that is not a finite number gives 0; a whole number outside
// the 16-bit range keeps its low 16 bits, as a 16-bit store of it would.
int16_t bearing_of_vector(FLOAT32 north, FLOAT32 east, FLOAT64 heading);

// What bearing_cb returns: the relative bearing of the selected waypoint in
// whole degrees (-32408..359; -89..359 for headings 0..360).
int16_t relative_bearing(FLOAT64 selection, FLOAT64 latitude, FLOAT64 longitude, FLOAT64 heading);

// The distance text for a vector length in arc minutes: capped at 9999,
// narrowed to single precision, "%4.1f" below 9.95 and the truncated "%4d"
// otherwise. A length that is not a number reads "----". Writes at most
// four characters and the zero.
void distance_text_of_length(FLOAT64 length, char* text);

// What distance_cb writes: the distance text of the selected waypoint.
void distance_text(FLOAT64 selection, FLOAT64 latitude, FLOAT64 longitude, char* text);

// printf's "%4.1f" of the value widened to double, rounding the exact binary
// value half to even as glibc does (the Windows runtime rounds ties
// differently). For values whose text would not fit in four characters, and
// for infinities and NaN, writes "----". Writes at most four characters and
// the zero.
void format_4_1f(FLOAT32 value, char* text);
