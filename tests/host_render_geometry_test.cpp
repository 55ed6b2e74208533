// Where the host points needles and the navigator's arrow: the two real scale
// tables at their points, between them and beyond their ends, and the turn of
// the sprite for bearings on either side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/render/needle_geometry.h"
#include "host/runtime/gauge.h"
#include "tests/support/extreme_values.h"
#include "tests/support/module_paths.h"

namespace {

using gaugetest::INF;
using gaugetest::NaN;

using RenderScalePoint = gaugehost::render::ScalePoint;

const std::vector<RenderScalePoint> FLAP_TABLE = {{101, 8, 0}, {190, 124, 8192}, {41, 173, 16383}};
constexpr PIXPOINT FLAP_PIVOT = {103, 101};
const std::vector<RenderScalePoint> COMPASS_TABLE = {
    {136, 36, 0}, {137, 234, 180}, {36, 133, 270}, {134, 36, 359}};
constexpr PIXPOINT COMPASS_PIVOT = {136, 136};

struct AngleCase {
  double value;
  double degrees;  // clockwise from up
};

// Angles differ by less than `tolerance` degrees, across 0/360.
::testing::AssertionResult same_direction(double actual, double expected, double tolerance) {
  const double gap = std::fabs(std::remainder(actual - expected, 360.0));
  if (gap <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " degrees, expected " << expected;
}

TEST(RenderScale, FlapNeedleFollowsItsThreePoints) {
  const AngleCase cases[] = {
      // On the points: UP a degree left of vertical, the 20-30 half mark, 50.
      {0, 358.7680},
      {8192, 104.8084},
      {16383, 220.7321},
      // Between them, clockwise across the top and on round the dial.
      {100, 0.0625},
      {1000, 11.7124},
      {4096, 51.7882},
      {12287.5, 162.7702},
      // Held at the ends; not a number holds at the first point.
      {-1, 358.7680},
      {-INF, 358.7680},
      {16384, 220.7321},
      {INF, 220.7321},
      {NaN, 358.7680},
  };
  for (const AngleCase& c : cases)
    EXPECT_TRUE(
        same_direction(gaugehost::render::scale_angle(FLAP_TABLE, FLAP_PIVOT, c.value), c.degrees, 1e-3))
        << "flap value " << c.value;
}

TEST(RenderScale, CompassNeedleFollowsItsFourPoints) {
  const AngleCase cases[] = {
      {0, 0.0},
      {180, 179.4154},
      {270, 271.7184},
      {359, 358.8542},
      {45, 44.8538},
      {90, 89.7077},
      {225, 225.5669},
      {300, 301.0900},
      {358, 357.8752},
      // Beyond 359 it stays a degree short of the top, not back at 0.
      {359.5, 358.8542},
      {360, 358.8542},
      {720, 358.8542},
      {-10, 0.0},
      {NaN, 0.0},
  };
  for (const AngleCase& c : cases)
    EXPECT_TRUE(same_direction(gaugehost::render::scale_angle(COMPASS_TABLE, COMPASS_PIVOT, c.value),
                               c.degrees, 1e-3))
        << "compass value " << c.value;
}

TEST(RenderScale, AngleStaysWithinOneTurn) {
  for (double value = -100; value <= 16500; value += 7.5) {
    const double a = gaugehost::render::scale_angle(FLAP_TABLE, FLAP_PIVOT, value);
    ASSERT_GE(a, 0.0) << value;
    ASSERT_LT(a, 360.0) << value;
  }
}

TEST(RenderScale, DegenerateScales) {
  EXPECT_EQ(gaugehost::render::scale_angle({}, COMPASS_PIVOT, 5.0), 0.0);
  const std::vector<RenderScalePoint> one = {{236, 136, 10}};  // due right
  for (double value : {-5.0, 10.0, 99.0, NaN})
    EXPECT_TRUE(same_direction(gaugehost::render::scale_angle(one, COMPASS_PIVOT, value), 90, 1e-9));
  // Two points at one value: the later one rules from that value on.
  const std::vector<RenderScalePoint> step = {{136, 36, 0}, {236, 136, 10}, {136, 236, 10}, {36, 136, 20}};
  EXPECT_TRUE(same_direction(gaugehost::render::scale_angle(step, COMPASS_PIVOT, 5), 45, 1e-9));
  EXPECT_TRUE(same_direction(gaugehost::render::scale_angle(step, COMPASS_PIVOT, 10), 180, 1e-9));
  EXPECT_TRUE(same_direction(gaugehost::render::scale_angle(step, COMPASS_PIVOT, 15), 225, 1e-9));
}

TEST(RenderScale, ReadsTheTablesFromTheNeedleRecords) {
  struct ModuleCase {
    const char* module;
    PIXPOINT pivot;
    const std::vector<RenderScalePoint>* scale;
  };
  const ModuleCase cases[] = {{"merrowdial", FLAP_PIVOT, &FLAP_TABLE},
                              {"ostrevane", COMPASS_PIVOT, &COMPASS_TABLE}};
  for (const ModuleCase& c : cases) {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::module_path(c.module));
    gauge.install();
    const gaugehost::ElementState& last = gauge.elements().back();
    ASSERT_EQ(last.element->kind, ELEMENT_KIND_NEEDLE) << c.module;
    const auto& needle = *reinterpret_cast<const ELEMENT_NEEDLE*>(last.element);
    EXPECT_EQ(needle.header.position.x, c.pivot.x) << c.module;
    EXPECT_EQ(needle.header.position.y, c.pivot.y) << c.module;
    const std::vector<RenderScalePoint> read = gaugehost::render::scale_of(last.model.scale);
    ASSERT_EQ(read.size(), c.scale->size()) << c.module;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].x, (*c.scale)[i].x) << c.module << " point " << i;
      EXPECT_EQ(read[i].y, (*c.scale)[i].y) << c.module << " point " << i;
      EXPECT_EQ(read[i].value, (*c.scale)[i].value) << c.module << " point " << i;
    }
    gauge.kill();
  }
}

TEST(RenderSprite, ArrowTurnsClockwiseByTheBearing) {
  // The navigator's turning factor is -1 and its value the bearing relative
  // to the nose, positive to the right.
  const AngleCase cases[] = {{0, 0}, {90, 90}, {271, 271}, {-34, 326}, {-180, 180}, {360, 0}, {-0.0, 0}};
  for (const AngleCase& c : cases) {
    const double a = gaugehost::render::sprite_angle(c.value, -1.0);
    EXPECT_TRUE(same_direction(a, c.degrees, 1e-9)) << "bearing " << c.value;
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 360.0);
  }
  // A positive factor turns the other way; the factor scales the turn.
  EXPECT_TRUE(same_direction(gaugehost::render::sprite_angle(90, 1.0), 270, 1e-9));
  EXPECT_TRUE(same_direction(gaugehost::render::sprite_angle(30, -2.0), 60, 1e-9));
}

}  // namespace
