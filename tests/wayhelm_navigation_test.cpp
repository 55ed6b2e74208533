// The navigator's waypoint list and its bearing and distance arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "wayhelm/navigation.h"
#include "wayhelm/navmath.h"
#include "wayhelm/waypoints.h"

// The reference below narrows and widens exactly where it says. On the x87
// (the Windows build, at 53-bit precision) a float is rounded only when it is
// stored: this file is built with -ffloat-store there, which rounds every
// float variable as it is assigned, and a narrowing inside an expression
// goes through `narrow`.

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ListedWaypoint {
  const char* name;
  int32_t latitude;
  int32_t longitude;
};

// The published list, written out again so that the module's copy is held
// against it rather than against itself.
const ListedWaypoint kListed[] = {
    {"ABBEVILLE", 5574463, 21229599},    {"ALPS 3   ", 5233447, 117988982},
    {"ALTENO   ", 5760699, 164295755},   {"ANGEL LK ", 5171553, 88258927},
    {"ARK ROYAL", 5498555, -29226325},   {"ASCH     ", 5671147, 66055006},
    {"ATHIS    ", 5426752, 5348825},     {"AUDEMBERT", 5656947, 20497201},
    {"AZEVILLE ", 5490189, -14750694},   {"BELLOWS  ", 2367513, -1881285154},
    {"BERNE    ", 5214554, 89770119},    {"BIGGIN HL", 5701275, 347972},
    {"BODNEY   ", 5841609, 11678599},    {"BOISSY   ", 5480064, 22830270},
    {"BONN-HANG", 5639505, 86774247},    {"BOXTED   ", 5773479, 10757302},
    {"BRADSHAW ", 2196341, -1855919661}, {"BRAVO    ", 5197947, 95619361},
    {"BROOKLNDS", 5669572, 9328961},     {"CAEN     ", 5461419, -5116844},
    {"CALAIS   ", 5665559, 23605750},    {"CAMBRAI  ", 5569524, 38943025},
    {"CT BERLIN", 5835033, 159579908},   {"CT LONDON", 5723532, -1332235},
    {"CT PARIS ", 5425085, 27423499},    {"CHERBOURG", 5512971, -18684433},
    {"COLTISHAL", 5863835, 16420959},    {"CROYDON  ", 5711092, -1517820},
    {"CSS HOME ", 5225050, 102618567},   {"DEELEN   ", 5791939, 70326775},
    {"DENAIN   ", 5596720, 40146014},    {"DUXFORD  ", 5782370, 1832652},
    {"ETAPLES  ", 5615396, 19734977},    {"EUTINGEN ", 5439779, 104312030},
    {"EWA FIELD", 2369458, -1885212265}, {"FORD ISL ", 2371403, -1884148466},
    {"FOWLMERE ", 5791816, 1116824},     {"GRAVESEND", 5712697, 4099440},
    {"GUERNSEY ", 5498771, -30439255},   {"GUINES   ", 5655743, 22730849},
    {"GUYANCOUR", 5416102, 24427626},    {"HALEIWA  ", 2398599, -1885205637},
    {"HALESWRTH", 5819444, 17355512},    {"HAWKINGE ", 5693373, 15877460},
    {"HENDERSON", -1045430, 1910895905}, {"HICKHAM  ", 2366525, -1883651363},
    {"HILO     ", 2190661, -1849957742}, {"HORNCHRCH", 5725662, 2856683},
    {"ILLESHEIM", 5497876, 124371781},   {"INTERLAKN", 5189488, 93558041},
    {"IN INSERT", 5186093, 89876167},    {"JOHNSTON ", 1858412, -2022763896},
    {"JUVAINCRT", 5375786, 72020239},    {"KALAUPAPA", 2351862, -1872373760},
    {"KANEOHE  ", 2379429, -1881805455}, {"KAUAI    ", 2432679, -1902388821},
    {"KENLEY   ", 5704239, -801992},     {"KITZINGEN", 5527047, 122201099},
    {"LAKEN    ", 5203009, 91851322},    {"LAON     ", 5503803, 43542882},
    {"LE HAVRE ", 5507569, 1799512},     {"LEIPHEIM ", 5387239, 121853127},
    {"LIESTON  ", 5809319, 18631409},    {"LILLE    ", 5619193, 37014267},
    {"LUCERNE  ", 5235330, 98529068},    {"LUTON    ", 5764743, -4447412},
    {"MANSTON  ", 5660836, -26614878},   {"MARTLESHM", 5784129, 15327333},
    {"MD WALLOP", 5683525, -18316577},   {"MOLOKAI  ", 2350319, -1874232924},
    {"MONCHENGL", 5691737, 77723664},    {"NIIHAU   ", 2428542, -1910083970},
    {"NORTHOLT ", 5727175, -5103588},    {"OLDENBURG", 5913288, 99168674},
    {"PAVUVU   ", -1000545, 1898153506}, {"PEARL CTY", 2376990, -1884612428},
    {"PLANTLUNN", 5824723, 89060919},    {"POOH     ", 1956515, -1829278270},
    {"RAF BASE ", 5710721, 10051417},    {"RAPTOR   ", 5248604, 104885355},
    {"RENNES   ", 5340873, -20772265},   {"ROCHFORD ", 5736559, 8563422},
    {"ROTENBURG", 5898594, 112222591},   {"ST OMER  ", 5637684, 26339815},
    {"SANIKA   ", -1014869, 1899813829}, {"SCHONGAU ", 5318461, 129283155},
    {"SCHONGAU5", 5203009, 125442208},   {"STEEPLE M", 5784438, -2223706},
    {"STENDAL  ", 5855778, 141823399},   {"TANGMERE ", 5650063, -8344697},
    {"THALHEIM ", 5416164, 126853980},   {"TRIGUEVIL", 5479693, 5060505},
    {"VANNES   ", 5298118, -32908198},   {"VARRELBUS", 5880597, 95563022},
    {"VELIZY   ", 5420146, 26101206},    {"WARMWELL ", 5633208, -27761529},
    {"WELZOW   ", 5736065, 169873247},   {"W MALLING", 5697911, 5047249},
    {"W MAUI   ", 2328617, -1868456591}, {"WHEELER  ", 2385633, -1885026680},
    {"WOENSDREC", 5717358, 51817985},    {"YK LIQUOR", 5167725, 92434589},
};

// x rounded to single precision, in an expression: a store is the rounding.
double narrow(double x) {
  const volatile float stored = static_cast<float>(x);
  return stored;
}

// Host longitude units (2^48 to the turn) for an angle in degrees.
double host_longitude(double degrees) { return degrees * 281474976710656.0 / 360.0; }

// Host latitude metres for an angle in degrees.
double host_latitude(double degrees) { return degrees * 10001750.0 / 90.0; }

// The smallest aircraft longitude that the module turns into `target` arc
// minutes, if any does: the conversion never decreases, so bisect.
double longitude_giving(float target) {
  auto minutes = [](double l) { return waypoint_offset(0, 0.0, l).aircraft_longitude; };
  const double guess = static_cast<double>(target) * 100.0 * 0.6 * 3314.01797530864 * 65536.0;
  double below = guess - std::fabs(guess) * 1e-5 - 1.0;
  double above = guess + std::fabs(guess) * 1e-5 + 1.0;
  for (int i = 0; i < 200; ++i) {
    const double middle = below + (above - below) / 2;
    (minutes(middle) < target ? below : above) = middle;
  }
  return above;
}

std::string distance_of(double selection, double latitude, double longitude) {
  char text[16];
  std::memset(text, '#', sizeof text);
  distance_text(selection, latitude, longitude, text);
  EXPECT_EQ(std::memchr(text, '#', sizeof text), text + 5) << "wrote past the zero";
  return text;
}

std::string text_of_length(double length) {
  char text[16];
  std::memset(text, '#', sizeof text);
  distance_text_of_length(length, text);
  EXPECT_EQ(std::memchr(text, '#', sizeof text), text + 5) << "wrote past the zero";
  return text;
}

std::string formatted(float value) {
  char text[16];
  std::memset(text, '#', sizeof text);
  format_4_1f(value, text);
  EXPECT_EQ(std::memchr(text, '#', sizeof text), text + 5) << "wrote past the zero";
  return text;
}

std::string printf_4_1f(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%4.1f", value);
  return text;
}

TEST(WaypointTable, HoldsThePublishedList) {
  ASSERT_EQ(WAYPOINT_COUNT, 102);
  ASSERT_EQ(sizeof kListed / sizeof kListed[0], 102u);
  static_assert(sizeof waypoint_name == 102 * 12);
  for (int i = 0; i < WAYPOINT_COUNT; ++i) {
    SCOPED_TRACE(i);
    char slot[12] = {};
    std::memcpy(slot, kListed[i].name, 9);
    EXPECT_EQ(std::memcmp(waypoint_name[i], slot, 12), 0) << std::string(waypoint_name[i], 12);
    EXPECT_EQ(waypoint_latitude[i], kListed[i].latitude);
    EXPECT_EQ(waypoint_longitude[i], kListed[i].longitude);
  }
}

TEST(Navigation, SelectionIndexTruncatesAndStaysInTheTable) {
  const struct {
    double selection;
    int index;
  } cases[] = {{0, 0},     {1, 1},       {44.99, 44}, {101, 101}, {-0.5, 0}, {-1, 0},    {101.5, 101},
               {102, 101}, {1e300, 101}, {kInf, 101}, {-kInf, 0}, {kNaN, 0}, {-1e300, 0}};
  for (const auto& c : cases) EXPECT_EQ(waypoint_index(c.selection), c.index) << c.selection;
}

TEST(Navigation, BearingOfVector) {
  const struct {
    float north, east;
    double heading;
    int bearing;
  } cases[] = {
      {5, 0, 0, 0},           // due north: B = 2.8e-14
      {5, 0, 90, 271},        // B = -89.99999999999997
      {5, 0, 359, 1},         // B = -359
      {-5, 0, 0, 179},        // due south: B = 179.99999999999997
      {0, 5, 0, 90},          // due east
      {0, -5, 0, 271},        // due west: B = -89.99999999999994
      {100, -100, 0, 316},    // north-west
      {100, -100, 350, -34},  // B = -394.99999999999994: corrected once only
      {0, 0, 30, 60},         // at the waypoint: atan2(0, 0) = 0
      {0, 0, 0, 90},          // the same, heading 0
      {0, 1, 90.5, 0},        // B = -0.5 truncates to 0, not -1
      {0, 1, 89.5, 0},        // B = 0.5
      {0, 1, 450, 0},         // B = -360: R = -360 + 360
      {0, 1, 451, -1},        // B = -361: corrected once, still negative
      {0, 1, 811, -361},      // B = -721
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bearing_of_vector(c.north, c.east, c.heading), c.bearing)
        << "N=" << c.north << " E=" << c.east << " heading=" << c.heading;
  }
}

TEST(Navigation, BearingHeldInSixteenBits) {
  // E > 0, N = 0 gives theta = 0 exactly, so B = 90 - heading.
  const struct {
    double heading;
    int bearing;
  } cases[] = {
      {90.0 - 32767.0, 32767},         // the largest 16-bit value
      {90.0 - 32767.9, 32767},         // truncated first
      {90.0 - 32768.0, -32768 + 360},  // wraps to -32768, then corrected once
      {40000.0, 25626},                // B = -39910 keeps its low 16 bits
      {90.0 + 196608.0, 0},            // B = -3 * 65536
      {-1099511627776.0, 90},          // B = 90 + 2^40
      {1e300, 0},                      // B = -1e300: a multiple of 2^16
      {-1e300, 0},
      {kInf, 0},  // no direction at all
      {-kInf, 0},
      {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bearing_of_vector(0, 1, c.heading), c.bearing) << c.heading;
}

TEST(Navigation, PublishedPositions) {
  const double entry_74_latitude = -1000545;
  const double entry_74_longitude = 1898153506.0 * 65536.0;
  // Exactly on entry 44: its longitude as the module rounds it to single.
  const double entry_44_latitude = -1045430;
  const double entry_44_longitude = static_cast<double>(static_cast<float>(1910895905)) * 65536.0;

  const struct {
    const char* what;
    double selection, latitude, longitude, heading;
    int bearing;
    const char* text;
  } cases[] = {
      {"entry 74 to entry 44", 44, entry_74_latitude, entry_74_longitude, 0, 110, "  67"},
      {"50N 1E to a western waypoint", 45, host_latitude(50), host_longitude(1), 0, 257, "7700"},
      {"at the waypoint", 44, entry_44_latitude, entry_44_longitude, 30, 60, " 0.0"},
      {"due north of the aircraft", 44, entry_44_latitude - 50000, entry_44_longitude, 0, 0, "  26"},
      {"due north, heading 90", 44, entry_44_latitude - 50000, entry_44_longitude, 90, 271, "  26"},
      {"due south, heading 359", 44, entry_44_latitude + 50000, entry_44_longitude, 359, 181, "  26"},
      {"181 E, waypoint 160 E: due west", 44, entry_44_latitude, host_longitude(181), 0, 271, nullptr},
      {"179 E, waypoint 160 W: due east", 71, 2428542, host_longitude(179), 0, 90, nullptr},
      {"-179 given unwrapped: due east", 44, entry_44_latitude, host_longitude(-179), 0, 90, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(relative_bearing(c.selection, c.latitude, c.longitude, c.heading), c.bearing);
    if (c.text != nullptr) {
      EXPECT_EQ(distance_of(c.selection, c.latitude, c.longitude), c.text);
    }
  }

  const WAYPOINT_OFFSET from_74 = waypoint_offset(44, entry_74_latitude, entry_74_longitude);
  EXPECT_EQ(from_74.north, -24.233642578125f);
  EXPECT_EQ(from_74.east, 63.25732421875f);

  // The western waypoint from 50N 1E: 12066.85 arc minutes east unwrapped,
  // folded to 9533.15 with E positive; the sign rule turns it west.
  const WAYPOINT_OFFSET to_45 = waypoint_offset(45, host_latitude(50), host_longitude(1));
  EXPECT_NEAR(to_45.waypoint_longitude - to_45.aircraft_longitude, 12066.85, 0.01);
  EXPECT_GT(to_45.east, 0.0f);
  EXPECT_EQ(relative_bearing(45, host_latitude(50), host_longitude(1), 0),
            bearing_of_vector(to_45.north, -to_45.east, 0));

  // Across the 180th meridian the fold alone gives the side.
  EXPECT_LT(waypoint_offset(44, entry_44_latitude, host_longitude(181)).east, 0.0f);
  EXPECT_GT(waypoint_offset(71, 2428542, host_longitude(179)).east, 0.0f);
  const WAYPOINT_OFFSET unwrapped = waypoint_offset(44, entry_44_latitude, host_longitude(-179));
  EXPECT_NEAR(unwrapped.aircraft_longitude, -10740.0, 0.01);
  EXPECT_NEAR(unwrapped.waypoint_longitude - unwrapped.aircraft_longitude, 20350.2, 0.1);
  EXPECT_GT(unwrapped.east, 0.0f);
}

TEST(Navigation, HalfTurnBoundaries) {
  // A western waypoint and the aircraft on its latitude (N = 0), so that the
  // side of E alone decides between 90 (east) and 271 (west).
  const int west = 9;
  const double latitude = waypoint_latitude[west];
  const float wlon = waypoint_offset(west, 0, 0).waypoint_longitude;

  const struct {
    const char* what;
    double unwrapped;  // Wlon - Alon wanted, arc minutes
    int bearing;
  } cases[] = {
      {"strictly between 10800 and 10801: truncates to 10800, E stays positive", 10800.5, 90},
      {"10801.5: beyond, the sign rule turns E west", 10801.5, 271},
      {"-10801.5: beyond on the other side", -10801.5, 271},
      {"-10800.5: folded by the first rule, not turned", -10800.5, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const float target = static_cast<float>(static_cast<double>(wlon) - c.unwrapped);
    const double longitude = longitude_giving(target);
    const WAYPOINT_OFFSET offset = waypoint_offset(west, latitude, longitude);
    ASSERT_EQ(offset.aircraft_longitude, target);
    EXPECT_NEAR(static_cast<double>(offset.waypoint_longitude) - offset.aircraft_longitude, c.unwrapped,
                0.01);
    EXPECT_EQ(offset.north, 0.0f);
    EXPECT_GT(offset.east, 0.0f);
    EXPECT_EQ(relative_bearing(west, latitude, longitude, 0), c.bearing);
  }
}

TEST(Navigation, ExactHalfTurnIsNotFolded) {
  // d = Wlon - Alon of exactly +10800 and -10800: the span stays as it is, so
  // E has the sign of d. A fold at -10800 would make E positive.
  for (const double half : {10800.0, -10800.0}) {
    bool found = false;
    for (int index = 0; index < WAYPOINT_COUNT && !found; ++index) {
      const float wlon = waypoint_offset(index, 0, 0).waypoint_longitude;
      const double wanted = static_cast<double>(wlon) - half;
      const float target = static_cast<float>(wanted);
      if (static_cast<double>(target) != wanted) continue;  // Alon must hold it exactly
      const double longitude = longitude_giving(target);
      const WAYPOINT_OFFSET offset = waypoint_offset(index, waypoint_latitude[index], longitude);
      if (offset.aircraft_longitude != target) continue;
      found = true;
      SCOPED_TRACE(index);
      ASSERT_EQ(static_cast<double>(offset.waypoint_longitude) - offset.aircraft_longitude, half);
      const double mean_cos = std::cos(waypoint_latitude[index] / 10001750.0 * std::numbers::pi / 2);
      EXPECT_NEAR(offset.east, mean_cos * half, 1.0);
    }
    EXPECT_TRUE(found) << half;
  }
}

TEST(Navigation, DistanceTexts) {
  const struct {
    double length;
    const char* text;
  } cases[] = {
      {9.95, " 9.9"},  // the single nearest 9.95 is 9.9499998
      {9.96, "   9"},  {10, "  10"},     {0.04, " 0.0"},      {0, " 0.0"},    {0.05, " 0.1"},
      {0.25, " 0.2"},  {0.75, " 0.8"},   {1.25, " 1.2"},      {9.94, " 9.9"}, {9998.9, "9998"},
      {9999, "9999"},  {9999.5, "9999"}, {9999.9999, "9999"},  // capped first: narrowed, it would read 10000
      {12345, "9999"}, {kInf, "9999"},   {kNaN, "----"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of_length(c.length), c.text) << c.length;
}

TEST(Navigation, OneDecimalFormatMatchesPrintf) {
  const struct {
    float value;
    const char* text;
  } ties[] = {{0.25f, " 0.2"},
              {0.75f, " 0.8"},
              {1.25f, " 1.2"},
              {2.5f, " 2.5"},
              {0.125f, " 0.1"},
              {-0.0f, "-0.0"},
              {-0.04f, "-0.0"},
              {-9.94f, "-9.9"},
              {99.94f, "99.9"},
              {99.96f, "----"},
              {-9.96f, "----"},
              {1e30f, "----"},
              {static_cast<float>(kNaN), "----"}};
  for (const auto& c : ties) EXPECT_EQ(formatted(c.value), c.text) << c.value;

  // Every single within 16 steps of each hundredth from 0 to 99.95 (all the
  // ties and near-ties, and the edge of four characters), then random values.
  int mismatches = 0;
  auto check = [&](float v) {
    std::string want = printf_4_1f(v);
    if (want.size() > 4) want = "----";
    if (formatted(v) != want && ++mismatches <= 5) {
      ADD_FAILURE() << "value " << v << ": " << formatted(v) << " vs " << want;
    }
  };
  for (int hundredth = 0; hundredth <= 9995; ++hundredth) {
    const float centre = static_cast<float>(hundredth / 100.0);
    float up = centre, down = centre;
    for (int step = 0; step < 16; ++step) {
      check(up);
      check(down);
      up = std::nextafter(up, 1000.0f);
      down = std::nextafter(down, -1000.0f);
    }
  }
  std::mt19937 random(7);
  std::uniform_real_distribution<float> spread(-9.94f, 99.94f);
  for (int i = 0; i < 100000; ++i) check(spread(random));
  EXPECT_EQ(mismatches, 0);
}

TEST(Navigation, NonFiniteAndHugeInputs) {
  const double bad[] = {kNaN, kInf, -kInf, 1e300, -1e300};
  const double selections[] = {0, 9, 44, 51, 101};
  for (const double selection : selections) {
    const int index = static_cast<int>(selection);
    // Due south of the waypoint by 20 km: 10.8 arc minutes.
    const double latitude = waypoint_latitude[index] - 20000.0;
    const double longitude = narrow(waypoint_longitude[index]) * 65536.0;
    for (const double value : bad) {
      SCOPED_TRACE(testing::Message() << "selection " << selection << " value " << value);
      // No usable latitude: no direction, no distance.
      EXPECT_EQ(relative_bearing(selection, value, longitude, 0), 0);
      EXPECT_EQ(distance_of(selection, value, longitude), "----");
      // A longitude of NaN likewise. One beyond any range is infinitely far
      // away: the span is -inf after the fold, which the sign rule turns east
      // for a western waypoint and leaves west for an eastern one.
      if (std::isnan(value)) {
        EXPECT_EQ(relative_bearing(selection, latitude, value, 0), 0);
        EXPECT_EQ(distance_of(selection, latitude, value), "----");
      } else {
        EXPECT_EQ(relative_bearing(selection, latitude, value, 0), waypoint_longitude[index] < 0 ? 90 : 271);
        EXPECT_EQ(distance_of(selection, latitude, value), "9999");
      }
      // A heading with no usable value: no direction; the distance is unharmed.
      EXPECT_EQ(relative_bearing(selection, latitude, longitude, value), 0);
      EXPECT_EQ(distance_of(selection, latitude, longitude), "  10");
    }
  }
}

// The arithmetic again, written out plainly with the C library's functions,
// to hold the module against on many positions.
struct Reference {
  float north = 0;
  float east = 0;
  int bearing = 0;
  std::string text;
};

Reference reference(double selection, double lat, double lon, double heading) {
  const int i = static_cast<int>(std::trunc(selection));
  const double radians_per_degree = float(3.14159265358979323846 / 180);

  float wlat = float(kListed[i].latitude);
  float wlon = float(kListed[i].longitude);
  float Wlat = float(double(wlat) / 60 / 30.8695987654321);
  float Alat = float(lat / 60 / 30.8695987654321);
  float Wlon = float(double(wlon) / 0.6 / 3314.01797530864);
  float Alon = float(lon / 65536 / 0.6 / 3314.01797530864);
  float cosW = float(std::cos(double(Wlat) / 60 * radians_per_degree));
  if (Wlon < 0) Wlon = float(double(Wlon) + 2160000);
  Wlon = float(double(Wlon) / 100);
  float cosA = float(std::cos(double(Alat) / 60 * radians_per_degree));
  Alon = float(double(Alon) / 100);
  float N = float(double(Wlat) - double(Alat));
  double d = double(Wlon) - double(Alon);
  float D = float(d);
  if (d < -10800) D = float(21600 + double(D));
  if (D > 10800) D = float(21600 - double(D));
  float E = float((double(cosW) + double(cosA)) / 2 * double(D));

  Reference out;
  out.north = N;
  out.east = E;

  float bearing_east = E;
  long long t = static_cast<long long>(std::trunc(double(Wlon) - double(Alon)));
  if (kListed[i].longitude < 0 && std::llabs(t) > 10800) bearing_east = -bearing_east;
  double theta = std::atan2(double(N), double(bearing_east));
  double B = 90 - theta * 57.2957795130823 - heading;
  short R = short(std::trunc(B));
  if (R < 0) R = short(R + 360);
  out.bearing = R;

  double S = std::sqrt(double(N) * double(N) + double(E) * double(E));
  float dist = S > 9999 ? 9999.0f : float(S);
  char text[64];
  if (dist < 9.95) {
    std::snprintf(text, sizeof text, "%4.1f", double(dist));
  } else {
    std::snprintf(text, sizeof text, "%4d", int(dist));
  }
  out.text = text;
  return out;
}

TEST(Navigation, AgreesWithPlainReference) {
  std::mt19937_64 random(20240611);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  const double metres_per_degree = 10001750.0 / 90.0;
  const double units_per_degree = host_longitude(1);

  int mismatches = 0;
  auto compare = [&](double selection, double lat, double lon, double heading) {
    const Reference want = reference(selection, lat, lon, heading);
    const WAYPOINT_OFFSET got = waypoint_offset(waypoint_index(selection), lat, lon);
    const int bearing = relative_bearing(selection, lat, lon, heading);
    const std::string text = distance_of(selection, lat, lon);
    if (std::memcmp(&got.north, &want.north, sizeof(float)) != 0 ||
        std::memcmp(&got.east, &want.east, sizeof(float)) != 0 || bearing != want.bearing ||
        text != want.text) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << std::hexfloat << "selection " << selection << " lat " << lat << " lon " << lon
                      << " heading " << heading << std::defaultfloat << ": N " << got.north << "/"
                      << want.north << " E " << got.east << "/" << want.east << " R " << bearing << "/"
                      << want.bearing << " text '" << text << "'/'" << want.text << "'";
      }
    }
  };

  // A longitude at which dividing by the product of the factors, instead of
  // by each in turn, changes the single-precision result.
  for (int index = 0; index < WAYPOINT_COUNT; ++index) {
    compare(index, kListed[index].latitude - 1000.0, 106999067719123.0, 0);
  }

  const int cases = 200000;
  for (int n = 0; n < cases; ++n) {
    const int index = pick(WAYPOINT_COUNT);
    const double selection = index + (pick(8) == 0 ? uniform(0, 0.999) : 0.0);
    const double wlat = kListed[index].latitude;
    const double wlon_units = narrow(kListed[index].longitude) * 65536.0;
    double lat = 0, lon = 0;
    switch (pick(6)) {
      case 0: {  // near the waypoint, from metres to hundreds of kilometres
        const double reach = std::pow(10.0, uniform(-4, 1));
        lat = wlat + uniform(-reach, reach) * metres_per_degree;
        lon = wlon_units + uniform(-reach, reach) * units_per_degree;
        break;
      }
      case 1:  // anywhere, longitude delivered as -180..360 degrees
        lat = uniform(-90, 90) * metres_per_degree;
        lon = uniform(-180, 360) * units_per_degree;
        break;
      case 2:  // about the 180th meridian, either way of writing it
        lat = uniform(-30, 30) * metres_per_degree;
        lon = (pick(2) == 0 ? uniform(170, 190) : uniform(-190, -170)) * units_per_degree;
        break;
      case 3:  // on the waypoint's meridian or parallel, or on the waypoint
        lat = pick(2) == 0 ? wlat : wlat + uniform(-2, 2) * metres_per_degree;
        lon = pick(2) == 0 ? wlon_units : wlon_units + uniform(-2, 2) * units_per_degree;
        break;
      case 4: {  // the unwrapped difference within two arc minutes of a half turn
        const double wlon_minutes = static_cast<double>(waypoint_offset(index, 0, 0).waypoint_longitude);
        const double minutes = wlon_minutes + (pick(2) == 0 ? -10800.0 : 10800.0) + uniform(-2, 2);
        lat = wlat + uniform(-1, 1) * metres_per_degree;
        lon = minutes * 100.0 * 0.6 * 3314.01797530864 * 65536.0;
        break;
      }
      default:  // beyond the usual ranges
        lat = uniform(-200, 200) * metres_per_degree;
        lon = uniform(-720, 720) * units_per_degree;
        break;
    }
    double heading = 0;
    switch (pick(4)) {
      case 0:
        heading = uniform(0, 360);
        break;
      case 1:
        heading = pick(360);
        break;
      case 2:
        heading = uniform(-720, 1080);
        break;
      default:
        heading = 0;
        break;
    }

    compare(selection, lat, lon, heading);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(NavMath, SpecialValues) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 1e-310, -1e-310, 1e308, -1e308, kInf, -kInf, kNaN};
  for (const double y : values) {
    for (const double x : values) {
      const double got = nav_atan2(y, x);
      const double want = std::atan2(y, x);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << y << ", " << x;
      } else {
        EXPECT_EQ(got, want) << y << ", " << x;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << y << ", " << x;
      }
    }
  }
  EXPECT_EQ(nav_cos(0.0), 1.0);
  EXPECT_EQ(nav_cos(-0.0), 1.0);
  EXPECT_EQ(nav_cos(1e-310), 1.0);
  EXPECT_TRUE(std::isnan(nav_cos(kInf)));
  EXPECT_TRUE(std::isnan(nav_cos(-kInf)));
  EXPECT_TRUE(std::isnan(nav_cos(kNaN)));
  EXPECT_EQ(nav_sqrt(2.0), std::sqrt(2.0));
  EXPECT_TRUE(std::isnan(nav_sqrt(-1.0)));
  const struct {
    double x, whole;
  } truncations[] = {
      {2.75, 2},      {-2.75, -2},   {0.5, 0}, {-0.5, -0.0}, {4503599627370495.5, 4503599627370495.0},
      {1e300, 1e300}, {-kInf, -kInf}};
  for (const auto& c : truncations) {
    EXPECT_EQ(nav_trunc(c.x), c.whole) << c.x;
    EXPECT_EQ(std::signbit(nav_trunc(c.x)), std::signbit(c.whole)) << c.x;
  }
  EXPECT_TRUE(std::isnan(nav_trunc(kNaN)));
}

TEST(NavMath, CorrectlyRounded) {
  // Exact values rounded to double, worked out in 3000-bit arithmetic: hard
  // cases for argument reduction, and cases where glibc 2.36 is one bit off.
  const struct {
    double x, cos;
  } cosines[] = {
      {-0x1.a288eb3836d13p-1, 0x1.5e40193d149ffp-1},    {0x1.86076a0dedde2p-1, 0x1.727d3f75c59d9p-1},
      {0x1.941c79eb9d14ap+115, -0x1.1a515f051362dp-1},  {0x1.fffffffffffffp+1023, -0x1.fffe62ecfab75p-1},
      {0x1.6ac5b262ca1ffp+849, -0x1.14ae72e6ba22fp-61},  // the double nearest a multiple of pi/2
  };
  for (const auto& c : cosines) EXPECT_EQ(nav_cos(c.x), c.cos) << std::hexfloat << c.x;
  const struct {
    double y, x, angle;
  } angles[] = {
      {-0x1.8faa2dacf7afp-2, 0x1.4f281c6b178dep-1, -0x1.134678e12265dp-1},
      {0x1.09b3bap-2, 0x1.ee3bd2p-2, 0x1.f91d74fba9171p-2},
      {1.0, 1.0, 0x1.921fb54442d18p-1},
      {0x1.f453d06b81c89p-1, 1.0, 0x1.8c38745c74777p-1},  // the tail of atan(1) in the last bit
      {1.0, -1.0, 0x1.2d97c7f3321d2p+1},
      {1e-300, 1e300, 0.0},
  };
  for (const auto& c : angles) EXPECT_EQ(nav_atan2(c.y, c.x), c.angle) << std::hexfloat << c.y << ", " << c.x;
}

}  // namespace
