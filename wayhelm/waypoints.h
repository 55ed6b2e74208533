// The navigator's built-in waypoints: 102 entries, fixed when the module is
// built, in the order the pilot steps through them.
#pragma once

#include "frame/records/abi.h"

constexpr int WAYPOINT_COUNT = 102;

// Nine characters as the name field shows them, short names filled out with
// blanks, then three zero bytes.
extern const char waypoint_name[WAYPOINT_COUNT][12];

// Metres north of the equator on the host's latitude scale, on which 90
// degrees is 10001750 m; south is negative.
extern const SINT32 waypoint_latitude[WAYPOINT_COUNT];

// 2^32 to the full turn, east positive, west negative: the host's longitude
// scale divided by 65536.
extern const SINT32 waypoint_longitude[WAYPOINT_COUNT];
