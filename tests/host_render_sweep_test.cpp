// A sweep's frames run from its first value to its last in even steps, also
// where the span itself is beyond a double; its contact sheet lays them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/cli/arguments.h"
#include "host/render/sheet.h"

namespace {

TEST(Sweep, EvenStepsFromEndToEnd) {
  struct Case {
    const char* text;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"86=0:360:5", {0, 90, 180, 270, 360}},
      {"329=16383:0:3", {16383, 8191.5, 0}},
      {"86=-1.7e308:1.7e308:3", {-1.7e308, 0, 1.7e308}},
      // A span of nothing: every frame exactly the one value, none rounded past it.
      {"33=5:5:114", std::vector<double>(114, 5.0)},
  };
  for (const Case& c : cases) {
    const std::vector<double> values = gaugehost::cli::parse_sweep(c.text, false).values();
    ASSERT_EQ(values.size(), c.values.size()) << c.text;
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_FALSE(std::isnan(values[i])) << c.text;
      EXPECT_DOUBLE_EQ(values[i], c.values[i]) << c.text << " frame " << i;
      EXPECT_GE(values[i], std::min(c.values.front(), c.values.back())) << c.text << " frame " << i;
      EXPECT_LE(values[i], std::max(c.values.front(), c.values.back())) << c.text << " frame " << i;
    }
  }
}

// The sheet's cells are as wide as the widest frame (at least 64 pixels,
// for the labels) and as high as the highest, 8 pixels apart and from the
// edges, a label's 18 rows under each; each frame is centred in its cell.
TEST(Sweep, ASheetsFramesSitCentredInCellsOfTheLargestFrame) {
  using gaugehost::render::Frame;
  struct Shape {
    int width, height;
    uint32_t colour;
  };
  const Shape shapes[] = {{70, 20, 0xFF0000}, {30, 40, 0x00FF00}, {70, 40, 0x0000FF}};
  std::vector<Frame> frames;
  for (const Shape& f : shapes) {
    draw::Canvas picture(f.width, f.height);
    picture.fill(0, 0, f.width, f.height, draw::opaque(f.colour));
    frames.push_back({std::move(picture), "86=1"});
  }
  const draw::Image sheet = gaugehost::render::contact_sheet(frames, 2);
  const int cell_w = 70, cell_h = 40, pitch_x = cell_w + 8, pitch_y = cell_h + 18 + 8;
  EXPECT_EQ(sheet.width, 8 + 2 * pitch_x);
  EXPECT_EQ(sheet.height, 8 + 2 * pitch_y);
  for (size_t i = 0; i < frames.size(); ++i) {
    const Shape& f = shapes[i];
    const int x = 8 + static_cast<int>(i % 2) * pitch_x + (cell_w - f.width) / 2;
    const int y = 8 + static_cast<int>(i / 2) * pitch_y + (cell_h - f.height) / 2;
    const auto colour = [&](int px, int py) {
      const uint8_t* p = sheet.at(px, py);
      return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(colour(x, y), f.colour);
    EXPECT_EQ(colour(x + f.width - 1, y + f.height - 1), f.colour);
    EXPECT_NE(colour(x - 1, y), f.colour);
    EXPECT_NE(colour(x, y - 1), f.colour);
    EXPECT_NE(colour(x + f.width, y + f.height - 1), f.colour);
    EXPECT_NE(colour(x + f.width - 1, y + f.height), f.colour);
  }
  // A narrow frame gets a cell of 64 for its label.
  std::vector<Frame> narrow;
  narrow.push_back({draw::Canvas(10, 10), "86=1"});
  const draw::Image one = gaugehost::render::contact_sheet(narrow);
  EXPECT_EQ(one.width, 8 + 64 + 8);
  EXPECT_EQ(one.height, 8 + 10 + 18 + 8);
}

}  // namespace
