// Each gauge drawn by the host in a few states, compared with pictures that
// were looked at and found right: needles on their marks, text legible, the
// arrow toward its waypoint, black transparent where the flags say so.
//
// The pictures are what `gaugehost render MODULE [actions] -o tests/golden/NAME.png`
// writes for the same actions. When a drawing change is meant, a failing case
// leaves its new picture in golden_actual/ under the working directory: look
// at it, then copy it over the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/render/picture_file.h"
#include "host/render/renderer.h"
#include "host/runtime/actions.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"
#include "tests/support/module_paths.h"

namespace {

using gaugehost::Action;
using gaugehost::Click;
using gaugehost::Setting;
using gaugehost::render::Image;

// Levels a channel may differ by: room for the last bit of a sine from
// another C library, far below a needle or letter out of place.
constexpr int TOLERANCE = 3;

struct GoldenCase {
  const char* name;
  const char* module;
  std::vector<Action> actions;
};

Setting golden_set(UINT32 token, double value) { return Setting{token, value, false}; }

// Navigator: the power button, and the previous and next buttons.
constexpr Click NAVIGATOR_POWER{10, 95};
constexpr Click NAVIGATOR_PREVIOUS{75, 98};
constexpr Click NAVIGATOR_NEXT{105, 98};

const GoldenCase GOLDEN_CASES[] = {
    {"rockets_07", "rockets", {golden_set(359, 7)}},
    {"rockets_minus5", "rockets", {golden_set(359, -5)}},
    // Plain face with the needle at UP; lit face at the half mark; plain at 40.
    {"merrowdial_up", "merrowdial", {golden_set(329, 0), golden_set(10, 0)}},
    {"merrowdial_half_lit", "merrowdial", {golden_set(329, 8192), golden_set(10, 1)}},
    {"merrowdial_40", "merrowdial", {golden_set(329, 13107), golden_set(10, 0)}},
    {"ostrevane_000", "ostrevane", {golden_set(86, 0)}},
    {"ostrevane_135", "ostrevane", {golden_set(86, 135)}},
    {"ostrevane_270", "ostrevane", {golden_set(86, 270)}},
    // Switched off: the face alone.
    {"wayhelm_off", "wayhelm", {}},
    // 20 arc minutes south of ABBEVILLE, heading north: the arrow straight up.
    {"wayhelm_ahead",
     "wayhelm",
     {NAVIGATOR_POWER, golden_set(71, 5537420), golden_set(72, 1391302795264.0), golden_set(86, 0)}},
    // West of ABBEVILLE heading 30, stepped on to ALPS 3: the arrow to the right.
    {"wayhelm_alps",
     "wayhelm",
     {NAVIGATOR_POWER, golden_set(71, 5574463), golden_set(72, 1341302795264.0), golden_set(86, 30),
      NAVIGATOR_NEXT, NAVIGATOR_NEXT, NAVIGATOR_PREVIOUS}},
};

Image draw(const GoldenCase& c) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path(c.module));
  gaugehost::GaugeLife life(gauge);
  life.start();
  for (const Action& action : c.actions) gaugehost::apply(gauge, action);
  life.frame();
  Image image = gaugehost::render::render(gauge);
  life.stop();
  EXPECT_TRUE(host.problems().empty()) << c.name << ": " << host.problems().front();
  return image;
}

void keep_actual(const Image& image, const std::string& name) {
  std::filesystem::create_directories("golden_actual");
  const std::string path = "golden_actual/" + name + ".png";
  gaugehost::render::write_png(image, path);
  ADD_FAILURE() << "the new picture is in " << std::filesystem::absolute(path).string();
}

TEST(RenderGolden, EveryGaugeInItsStates) {
  for (const GoldenCase& c : GOLDEN_CASES) {
    SCOPED_TRACE(c.name);
    const Image actual = draw(c);
    Image expected;
    try {
      expected =
          gaugehost::render::read_png(gaugetest::source_path(std::string("tests/golden/") + c.name + ".png"));
    } catch (const gaugehost::HostError& error) {
      ADD_FAILURE() << error.what();
      keep_actual(actual, c.name);
      continue;
    }
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    int worst = 0;
    size_t off = 0;
    for (size_t i = 0; i < actual.rgba.size(); ++i) {
      const int gap = std::abs(actual.rgba[i] - expected.rgba[i]);
      worst = std::max(worst, gap);
      if (gap > TOLERANCE) ++off;
    }
    if (off > 0) {
      ADD_FAILURE() << off << " channel values differ by more than " << TOLERANCE << " (worst by " << worst
                    << ")";
      keep_actual(actual, c.name);
    }
  }
}

// Independently of the pictures: the needle's pixels lie along the direction
// its scale gives, and where an element's bit 0 is set its black is clear.
struct GoldenNeedle {
  const char* module;
  std::vector<Action> actions;
  PIXPOINT pivot;
  double degrees;  // clockwise from up
  double radius;   // a point of the pointer's white length
};

TEST(RenderNeedle, LiesAlongItsScaleDirection) {
  const GoldenNeedle cases[] = {
      {"ostrevane", {golden_set(86, 0)}, {136, 136}, 0.0, 75},
      {"ostrevane", {golden_set(86, 90)}, {136, 136}, 89.7077, 75},
      {"ostrevane", {golden_set(86, 200)}, {136, 136}, 199.9277, 75},
      // The lit face hidden: its child, the needle, is drawn all the same.
      {"merrowdial", {golden_set(329, 8192), golden_set(10, 0)}, {103, 101}, 104.8084, 45},
      {"merrowdial", {golden_set(329, 16383), golden_set(10, 1)}, {103, 101}, 220.7321, 45},
  };
  for (const GoldenNeedle& c : cases) {
    const Image image = draw({"", c.module, c.actions});
    const double radians = c.degrees * std::numbers::pi / 180.0;
    const int x = static_cast<int>(std::lround(c.pivot.x + c.radius * std::sin(radians)));
    const int y = static_cast<int>(std::lround(c.pivot.y - c.radius * std::cos(radians)));
    const uint8_t* p = image.at(x, y);
    EXPECT_GT(std::min({p[0], p[1], p[2]}), 200)
        << c.module << " at " << c.degrees << ": (" << x << ", " << y << ")";
    EXPECT_EQ(p[3], 255) << c.module << " at " << c.degrees;
  }
}

TEST(RenderTransparency, FollowsTheBlackBitOfEachElement) {
  // The compass background and the flap background have bit 0: their pure
  // black corners are clear. The rocket counter's has not: all opaque.
  EXPECT_EQ(draw({"", "ostrevane", {}}).at(0, 0)[3], 0);
  EXPECT_EQ(draw({"", "merrowdial", {}}).at(0, 0)[3], 0);
  const Image rockets = draw({"", "rockets", {golden_set(359, 0)}});
  for (int y = 0; y < rockets.height; ++y)
    for (int x = 0; x < rockets.width; ++x) ASSERT_EQ(rockets.at(x, y)[3], 255) << x << ", " << y;
}

}  // namespace
