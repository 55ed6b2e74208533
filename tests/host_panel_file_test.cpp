// Panel files: what a panel author writes is read into boxes, and every
// mistake is named with its line.
#include <gtest/gtest.h>

#include <string>

#include "host/render/panel_file.h"

namespace {

using gaugehost::render::PanelError;
using gaugehost::render::parse_panel;

TEST(PanelFile, ReadsAWindowOfGauges) {
  const auto panel = parse_panel(
      "; two gauges\n"
      "[Window00]\r\n"
      "size_mm=640, 480\n"
      "\n"
      "background_color=16,32,48   // dark blue\n"
      "gauge00=wayhelm!wayhelm, 10, 10, 250, 218\n"
      "Gauge01 = merrowdial!merrowdial,270,-5,200\n",
      "cockpit.ini");
  EXPECT_EQ(panel.window, "Window00");
  ASSERT_TRUE(panel.size.has_value());
  EXPECT_EQ(panel.size->width, 640);
  EXPECT_EQ(panel.size->height, 480);
  ASSERT_TRUE(panel.background.has_value());
  EXPECT_EQ(panel.background->r, 16);
  EXPECT_EQ(panel.background->g, 32);
  EXPECT_EQ(panel.background->b, 48);
  ASSERT_EQ(panel.gauges.size(), 2u);
  const auto& first = panel.gauges[0];
  EXPECT_EQ(first.module, "wayhelm");
  EXPECT_EQ(first.gauge, "wayhelm");
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.y, 10);
  EXPECT_EQ(first.width, 250);
  EXPECT_EQ(first.height, 218);
  EXPECT_EQ(first.line, 6);
  const auto& second = panel.gauges[1];
  EXPECT_EQ(second.module, "merrowdial");
  EXPECT_EQ(second.y, -5);
  EXPECT_EQ(second.width, 200);
  EXPECT_FALSE(second.height.has_value());
  EXPECT_EQ(second.line, 7);
}

TEST(PanelFile, OptionalKeysMayBeLeftOut) {
  const auto panel = parse_panel("[window1]\ngauge00=rockets!string,0,0,60\n", "p.ini");
  EXPECT_FALSE(panel.size.has_value());
  EXPECT_FALSE(panel.background.has_value());
  ASSERT_EQ(panel.gauges.size(), 1u);
  EXPECT_EQ(panel.gauges[0].gauge, "string");
}

struct ErrorCase {
  const char* text;
  int line;
  const char* says;
};

TEST(PanelFile, MistakesAreNamedWithTheirLine) {
  const ErrorCase cases[] = {
      {"[Window00]\ngauge00=wayhelm, 10, 10, 250\n", 2, "lacks the '!'"},
      {"[Window00]\n\ngauge00=wayhelm!, 10, 10, 250\n", 3, "needs both a module and a gauge name"},
      {"[Window00]\ngauge00=!wayhelm, 10, 10, 250\n", 2, "needs both a module and a gauge name"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, ten, 10, 250\n", 2, "bad number 'ten' for the x position"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10.5, 250\n", 2, "bad number '10.5' for the y position"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10, 0\n", 2, "width 0 is out of range"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10, 250, -3\n", 2, "height -3 is out of range"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10, 99999999999\n", 2,
       "bad number '99999999999' for the width"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 10, 10\n", 2, "expected MODULE!GAUGE, X, Y, WIDTH[, HEIGHT]"},
      {"[Window00]\ngauge00=wayhelm!wayhelm, 1, 2, 3, 4, 5\n", 2, "expected MODULE!GAUGE"},
      {"[Window00]\nsize_mm=640\ngauge00=a!b,0,0,1\n", 2, "size_mm wants WIDTH,HEIGHT"},
      {"[Window00]\nsize_mm=640,x\ngauge00=a!b,0,0,1\n", 2, "bad number 'x' for the picture height"},
      {"[Window00]\nbackground_color=1,2,300\ngauge00=a!b,0,0,1\n", 2, "blue 300 is out of range"},
      {"[Window00]\ngauge00=a!b,0,0,1\nposition=0\n", 3, "unknown key 'position'"},
      {"[Window00]\ngauge00=a!b,0,0,1\ngauge_extra=a!b,0,0,1\n", 3, "unknown key 'gauge_extra'"},
      {"[Window00]\ngauge00=a!b,0,0,1\ngauge00=a!b,5,0,1\n", 3, "'gauge00' is given twice"},
      {"[Window00]\ngauge00 a!b,0,0,1\n", 2, "expected KEY=VALUE"},
      {"gauge00=a!b,0,0,1\n[Window00]\n", 1, "outside any [WindowNN] section"},
      {"[Views]\n", 1, "unknown section [Views]"},
      {"[Window00\n", 1, "lacks its closing ']'"},
      {"[Window00]\ngauge00=a!b,0,0,1\n[Window01]\ngauge00=a!b,0,0,1\n", 3, "one window"},
      // No gauges: named at the window that lacks them.
      {"; empty\n[Window00]\nsize_mm=10,10\n", 2, "has no gauges"},
      {"; nothing here\n", 1, "no [WindowNN] section"},
      {"", 1, "no [WindowNN] section"},
  };
  for (const ErrorCase& c : cases) {
    try {
      parse_panel(c.text, "cockpit.ini");
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const PanelError& error) {
      EXPECT_EQ(error.line(), c.line) << c.text;
      const std::string message = error.what();
      EXPECT_NE(message.find("cockpit.ini:" + std::to_string(c.line) + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
  }
}

}  // namespace
