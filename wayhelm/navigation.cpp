#include "wayhelm/navigation.h"

#include <bit>

#include "frame/platform/platform.h"
#include "frame/records/host_variables.h"
#include "wayhelm/navmath.h"
#include "wayhelm/waypoints.h"

namespace {

// Two factors whose product is 2^32 / 2160000: table longitude units per
// hundredth of an arc minute. Applied as two divisions, in this order.
constexpr double LONGITUDE_SCALE_FIRST = 0.6;
constexpr double LONGITUDE_SCALE_SECOND = 3314.01797530864;
// Host longitude units per table longitude unit.
constexpr double HOST_LONGITUDE_SCALE = 65536.0;
constexpr double FULL_TURN_HUNDREDTHS = 100.0 * ARC_MINUTES_PER_TURN;
constexpr double HALF_TURN_MINUTES = ARC_MINUTES_PER_TURN / 2.0;
static_assert(FULL_TURN_HUNDREDTHS == 2160000.0 && HALF_TURN_MINUTES == 10800.0);
// The three, with 100 hundredths, make the host's units per arc minute to
// the decimals the second is written with.
constexpr double square(double x) { return x * x; }
static_assert(square(HOST_LONGITUDE_SCALE * LONGITUDE_SCALE_FIRST * LONGITUDE_SCALE_SECOND * 100.0 /
                         LONGITUDE_UNITS_PER_ARC_MINUTE -
                     1.0) < 1e-28);
// Degrees to radians in single precision, widened where it is used; the
// radians-to-degrees factor is this decimal, not the double nearest 180/pi.
constexpr FLOAT32 RADIANS_PER_DEGREE = 0.017453292f;
static_assert(RADIANS_PER_DEGREE == static_cast<FLOAT32>(3.14159265358979323846 / 180.0));
constexpr double DEGREES_PER_RADIAN = 57.2957795130823;
constexpr double DISTANCE_CAP = 9999.0;
constexpr double ONE_DECIMAL_LIMIT = 9.95;

inline double wide(FLOAT32 x) { return static_cast<double>(x); }

void write_text(char* text, const char (&shown)[5]) {
  for (int i = 0; i < 5; ++i) text[i] = shown[i];
}

inline char digit(int value) { return static_cast<char>('0' + value); }

// B truncated toward zero and held in 16 bits. The whole number's value
// modulo 2^16 is what a 16-bit store keeps; taking it in double precision
// keeps the truncation defined far beyond the range of any integer type.
int16_t hold_in_16_bits(double b) {
  if (!(b - b == 0.0)) return 0;  // NaN or infinite: no direction
  double whole = nav_trunc(b);
  whole -= 65536.0 * nav_trunc(whole / 65536.0);  // exact; |whole| < 65536 after
  return static_cast<int16_t>(static_cast<int32_t>(whole));
}

}  // namespace

int waypoint_index(FLOAT64 selection) {
  if (!(selection >= 0.0)) return 0;
  if (selection >= WAYPOINT_COUNT - 1) return WAYPOINT_COUNT - 1;
  return static_cast<int>(selection);
}

WAYPOINT_OFFSET waypoint_offset(int index, FLOAT64 latitude, FLOAT64 longitude) {
  // Through double, which holds every 32-bit integer: one rounding, to single.
  const FLOAT32 wlat = nav_single(waypoint_latitude[index]);
  const FLOAT32 wlon = nav_single(waypoint_longitude[index]);

  const FLOAT32 w_lat = nav_single(wide(wlat) / ARC_SECONDS_PER_MINUTE / LATITUDE_METRES_PER_ARC_SECOND);
  const FLOAT32 a_lat = nav_single(latitude / ARC_SECONDS_PER_MINUTE / LATITUDE_METRES_PER_ARC_SECOND);
  FLOAT32 w_lon = nav_single(wide(wlon) / LONGITUDE_SCALE_FIRST / LONGITUDE_SCALE_SECOND);
  FLOAT32 a_lon =
      nav_single(longitude / HOST_LONGITUDE_SCALE / LONGITUDE_SCALE_FIRST / LONGITUDE_SCALE_SECOND);
  const FLOAT32 cos_w = nav_cos_single(wide(w_lat) / ARC_MINUTES_PER_DEGREE * wide(RADIANS_PER_DEGREE));
  // Western waypoints are carried into 180..360 degrees east; the aircraft's
  // longitude is used as the host delivers it.
  if (w_lon < 0.0f) w_lon = nav_single(wide(w_lon) + FULL_TURN_HUNDREDTHS);
  w_lon = nav_single(wide(w_lon) / 100.0);
  const FLOAT32 cos_a = nav_cos_single(wide(a_lat) / ARC_MINUTES_PER_DEGREE * wide(RADIANS_PER_DEGREE));
  a_lon = nav_single(wide(a_lon) / 100.0);

  const FLOAT32 north = nav_single(wide(w_lat) - wide(a_lat));
  // One fold of each kind, judged on the unrounded difference first and on
  // the single value second; exactly a half turn stays as it is.
  const double difference = wide(w_lon) - wide(a_lon);
  FLOAT32 span = nav_single(difference);
  if (difference < -HALF_TURN_MINUTES) span = nav_single(ARC_MINUTES_PER_TURN + wide(span));
  if (wide(span) > HALF_TURN_MINUTES) span = nav_single(ARC_MINUTES_PER_TURN - wide(span));
  const FLOAT32 east = nav_single((wide(cos_w) + wide(cos_a)) / 2.0 * wide(span));
  return {north, east, w_lon, a_lon};
}

namespace {

int16_t bearing_of_angle(double theta, FLOAT64 heading) {
  const double b = 90.0 - theta * DEGREES_PER_RADIAN - heading;
  int r = hold_in_16_bits(b);
  if (r < 0) r += 360;
  return static_cast<int16_t>(r);
}

}  // namespace

int16_t bearing_of_vector(FLOAT32 north, FLOAT32 east, FLOAT64 heading) {
  // The bearing falls as the angle grows, through roundings that keep the
  // order and a truncation: where both ends of the angle's bounds give one
  // bearing, every angle between them does, nav_atan2's among them.
  double low = 0.0, high = 0.0;
  if (nav_atan2_bounds(wide(north), wide(east), &low, &high)) {
    const int16_t r = bearing_of_angle(high, heading);
    if (r == bearing_of_angle(low, heading)) return r;
  }
  return bearing_of_angle(nav_atan2(wide(north), wide(east)), heading);
}

int16_t relative_bearing(FLOAT64 selection, FLOAT64 latitude, FLOAT64 longitude, FLOAT64 heading) {
  const int index = waypoint_index(selection);
  const WAYPOINT_OFFSET offset = waypoint_offset(index, latitude, longitude);
  // The fold leaves east positive beyond a half turn either way; for a
  // western waypoint the truncated unwrapped difference decides the side.
  // |trunc(d)| > 10800 is |d| >= 10801, which also holds for an infinite d
  // and not for NaN, so no conversion to an integer is needed.
  const double difference = wide(offset.waypoint_longitude) - wide(offset.aircraft_longitude);
  FLOAT32 east = offset.east;
  if (waypoint_longitude[index] < 0 && (difference >= 10801.0 || difference <= -10801.0)) east = -east;
  return bearing_of_vector(offset.north, east, heading);
}

void distance_text_of_length(FLOAT64 length, char* text) {
  const FLOAT32 dist = length > DISTANCE_CAP ? static_cast<FLOAT32>(DISTANCE_CAP) : nav_single(length);
  if (wide(dist) < ONE_DECIMAL_LIMIT) {
    format_4_1f(dist, text);
  } else if (wide(dist) >= ONE_DECIMAL_LIMIT) {
    wsprintfA(text, "%4d", static_cast<int>(dist));  // 9..9999
  } else {
    write_text(text, "----");
  }
}

void distance_text(FLOAT64 selection, FLOAT64 latitude, FLOAT64 longitude, char* text) {
  const WAYPOINT_OFFSET offset = waypoint_offset(waypoint_index(selection), latitude, longitude);
  const double north = wide(offset.north);
  const double east = wide(offset.east);
  distance_text_of_length(nav_sqrt(north * north + east * east), text);
}

void format_4_1f(FLOAT32 value, char* text) {
  const bool negative = (std::bit_cast<uint32_t>(value) >> 31) != 0;  // "-0.0" too
  const double magnitude = negative ? -wide(value) : wide(value);
  if (!(magnitude < 1000.0)) {
    write_text(text, "----");
    return;
  }
  // A single has 24 significant bits, so ten times it is exact in double and
  // the tie test below sees the exact binary value.
  const double tenths = magnitude * 10.0;
  int shown = static_cast<int>(tenths);
  const double rest = tenths - shown;
  if (rest > 0.5 || (rest == 0.5 && (shown & 1) != 0)) ++shown;
  if (shown >= (negative ? 100 : 1000)) {
    write_text(text, "----");
    return;
  }
  const char lead = negative ? '-' : (shown >= 100 ? digit(shown / 100) : ' ');
  const char shown_text[5] = {lead, digit(shown / 10 % 10), '.', digit(shown % 10), '\0'};
  write_text(text, shown_text);
}
