// The drawing library the host and the art program share: its built-in face,
// the host's choice of face, text placed in boxes and on dials, and how
// shapes and layers combine on a canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "draw/builtin_face.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/lettering.h"
#include "draw/paint.h"
#include "draw/shapes.h"
#include "draw/text.h"
#include "host/base/error.h"
#include "host/render/string_font.h"

namespace {

// The ink of a canvas: its bounding box and its coverage-weighted centre.
struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double cx = 0, cy = 0, total = 0;
};

Ink ink_of(const draw::Canvas& canvas) {
  Ink ink;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      const float a = canvas.at(x, y).a;
      if (a <= 0.0f) continue;
      ink.x0 = std::min(ink.x0, x);
      ink.y0 = std::min(ink.y0, y);
      ink.x1 = std::max(ink.x1, x);
      ink.y1 = std::max(ink.y1, y);
      ink.cx += (x + 0.5) * a;
      ink.cy += (y + 0.5) * a;
      ink.total += a;
    }
  if (ink.total > 0) {
    ink.cx /= ink.total;
    ink.cy /= ink.total;
  }
  return ink;
}

// The face every string is drawn in stands in for the one the records name:
// fixed pitch, 0.6 em (1229 of 2048 units) per character, as theirs.
TEST(DrawFace, BuiltInFaceIsFixedPitchAtTheRecordsFacesWidth) {
  const draw::Font& face = draw::Font::builtin();
  for (int c = ' '; c <= '~'; ++c) EXPECT_EQ(face.advance(static_cast<unsigned char>(c)), 1229) << char(c);
  EXPECT_GT(face.ascent(), face.cap_height());
  EXPECT_LT(face.descent(), 0);
}

// Whatever fonts the machine has or lacks, the face is in the program: a
// string draws ink with no file read.
TEST(DrawFace, BuiltInFaceDrawsEveryDigit) {
  const draw::Font& face = draw::Font::builtin();
  for (char digit = '0'; digit <= '9'; ++digit) {
    draw::Canvas canvas(30, 30);
    draw::draw_centred(canvas, face, {0, 0, 30, 30}, std::string(1, digit), draw::opaque(0xFFFFFF));
    EXPECT_GT(ink_of(canvas).total, 20.0) << digit;
  }
}

class StringFont : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : written_) std::filesystem::remove(path);
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() / ("gaugehost_font_" + name)).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    written_.push_back(path);
    return path;
  }

 private:
  std::vector<std::string> written_;
};

TEST_F(StringFont, BuiltInUnlessTheOverrideNamesAFile) {
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("")})
    EXPECT_EQ(gaugehost::render::load_string_font(none).get(), &draw::Font::builtin());
}

TEST_F(StringFont, OverrideIsReadFromItsFile) {
  const std::string path = write(
      "copy.ttf", std::vector<uint8_t>(draw::BUILTIN_FACE, draw::BUILTIN_FACE + draw::BUILTIN_FACE_SIZE));
  const auto font = gaugehost::render::load_string_font(path);
  ASSERT_NE(font, nullptr);
  EXPECT_NE(font.get(), &draw::Font::builtin());
  EXPECT_EQ(font->advance('M'), draw::Font::builtin().advance('M'));
}

// The built-in face with the line's ascent and descent (its hhea table's
// fourth to seventh bytes) both set to zero.
std::vector<uint8_t> face_without_line_height() {
  std::vector<uint8_t> face(draw::BUILTIN_FACE, draw::BUILTIN_FACE + draw::BUILTIN_FACE_SIZE);
  const size_t tables = size_t{face[4]} << 8 | face[5];
  for (size_t t = 0; t < tables; ++t) {
    const uint8_t* entry = &face[12 + t * 16];
    if (std::memcmp(entry, "hhea", 4) != 0) continue;
    const size_t at = size_t{entry[8]} << 24 | size_t{entry[9]} << 16 | size_t{entry[10]} << 8 | entry[11];
    std::fill(face.begin() + static_cast<std::ptrdiff_t>(at + 4),
              face.begin() + static_cast<std::ptrdiff_t>(at + 8), uint8_t{0});
  }
  return face;
}

TEST_F(StringFont, UnusableOverrideIsOneLineNamingTheFile) {
  const std::string missing =
      (std::filesystem::temp_directory_path() / "gaugehost_font_missing.ttf").string();
  const std::pair<std::string, const char*> cases[] = {
      {missing, "cannot be read"},
      {write("text.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}), "not a TrueType font"},
      {write("empty.ttf", {}), "not a TrueType font"},
      {write("cut.ttf", std::vector<uint8_t>(draw::BUILTIN_FACE, draw::BUILTIN_FACE + 12)),
       "not a TrueType font"},
      {write("flat.ttf", face_without_line_height()), "no usable line height"},
  };
  for (const auto& [path, says] : cases) {
    try {
      gaugehost::render::load_string_font(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const gaugehost::HostError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find(path), std::string::npos) << what;
      EXPECT_NE(what.find("GAUGEHOST_FONT"), std::string::npos) << what;
      EXPECT_NE(what.find(says), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// A string stands in the middle of its box, as large as the box allows, and
// never outside it.
TEST(DrawText, LineIsCentredInItsBoxAndFillsIt) {
  struct Case {
    draw::Box box;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 60, 30}, "12"},   {{7, 3, 60, 30}, "07"}, {{10, 20, 53, 17}, "CALAIS"},
      {{2, 2, 44, 15}, "75.0"}, {{0, 0, 20, 40}, "WW"}, {{5, 5, 120, 18}, "86=135"},
  };
  const draw::Font& face = draw::Font::builtin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    draw::Canvas canvas(c.box.x + c.box.width + 10, c.box.y + c.box.height + 10);
    draw::draw_centred(canvas, face, c.box, c.text, draw::opaque(0xFFFFFF));
    const Ink ink = ink_of(canvas);
    ASSERT_GT(ink.total, 0.0);
    EXPECT_GE(ink.x0, c.box.x);
    EXPECT_GE(ink.y0, c.box.y);
    EXPECT_LT(ink.x1, c.box.x + c.box.width);
    EXPECT_LT(ink.y1, c.box.y + c.box.height);
    // Left and right margins alike to a pixel (the glyphs' own side bearings
    // are alike in a fixed-pitch face).
    EXPECT_LE(std::abs((ink.x0 - c.box.x) - (c.box.x + c.box.width - 1 - ink.x1)), 2);
    // The line fills the box's width or its height, bar the margins.
    const int fitted = draw::fitted_height(face, c.text, c.box);
    const double width = draw::line_width(face, c.text, fitted / double(face.ascent() - face.descent()));
    EXPECT_TRUE(width > c.box.width - 2 - 2.0 * fitted / 10 || fitted == c.box.height - 2)
        << "height " << fitted << " width " << width;
  }
}

// Lettering on a dial keeps its ink centred on its point at any angle.
TEST(DrawLettering, InkCentredOnItsPointAtAnyAngle) {
  const draw::TextMask text = draw::letter(draw::Font::builtin(), "88", 15.0);
  for (double degrees : {0.0, 30.0, 90.0, 135.0, 180.0, 270.0, 333.0}) {
    draw::Canvas canvas(80, 80);
    draw::draw_lettering(canvas, text, {40.0, 40.0}, degrees, draw::opaque(0xFFFFFF));
    const Ink ink = ink_of(canvas);
    // An upright line snaps to whole pixels: half a pixel of room.
    EXPECT_NEAR(ink.cx, 40.0, 0.6) << degrees;
    EXPECT_NEAR(ink.cy, 40.0, 0.6) << degrees;
    // Two figures side by side: longer along the turned line than across it.
    const draw::Point along = draw::direction(degrees + 90.0);
    double reach_along = 0, reach_across = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if (canvas.at(x, y).a > 0.5f) {
          const draw::Point d{x + 0.5 - ink.cx, y + 0.5 - ink.cy};
          reach_along = std::max(reach_along, std::abs(draw::dot(d, along)));
          reach_across = std::max(reach_across, std::abs(draw::cross(along, d)));
        }
    EXPECT_GT(reach_along, reach_across * 1.2) << degrees;
  }
}

// Shapes cover pixels by their distance from the outline: whole inside,
// none outside, a share at the edge unless the edge is hard; and a pixel
// would be touched too faintly to see is left as it was.
TEST(DrawPaint, CoverageFollowsTheDistanceToTheOutline) {
  struct Case {
    int x, y;
    draw::Edge edge;
    float coverage;  // the pixel's centre lies 0.5 - coverage outside the outline
  };
  const Case cases[] = {
      {9, 9, draw::Edge::smooth, 1.0f},      // the centre
      {9, 1, draw::Edge::smooth, 0.0f},      // well outside
      {14, 11, draw::Edge::smooth, 0.757f},  // (14.5, 11.5): 0.257 inside
      {14, 12, draw::Edge::smooth, 0.352f},  // (14.5, 12.5): 0.148 outside
      {14, 11, draw::Edge::hard, 1.0f},     {14, 12, draw::Edge::hard, 0.0f},
  };
  for (const Case& c : cases) {
    draw::Canvas canvas(20, 20);
    draw::fill(canvas, draw::circle({10.0, 10.0}, 5.0), draw::opaque(0xFFFFFF), c.edge);
    EXPECT_NEAR(canvas.at(c.x, c.y).a, c.coverage, 1e-3) << c.x << "," << c.y;
  }
  // (14.5, 9.5) lies 0.478 outside a circle of 4.05: covered 0.022, below the
  // faintest shown, so the pixel is left as it was.
  draw::Canvas canvas(20, 20);
  draw::fill(canvas, draw::circle({10.0, 10.0}, 4.05), draw::opaque(0xFFFFFF));
  EXPECT_EQ(canvas.at(14, 9).a, 0.0f);
  EXPECT_GT(canvas.at(13, 9).a, 0.5f);
}

// Layers combine premultiplied: what shows through a half-covered pixel is
// the layer beneath, with no dark fringe where the top layer's transparent
// surroundings were black.
// A colour whose coverage is zero or below, of either sign and down to
// minus infinity, leaves the pixel as it was; the least coverage above zero
// does not.
TEST(DrawCanvas, ACoverageOfZeroOrBelowLeavesThePixel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const struct {
    float a;
    bool leaves;
  } cases[] = {{0.0f, true}, {-0.0f, true}, {-tiny, true}, {-0.5f, true},
               {-inf, true}, {tiny, false}, {0.5f, false}};
  for (const auto& c : cases) {
    const draw::Rgba ground = draw::opaque(0x204060);
    draw::Canvas canvas(1, 1, ground);
    canvas.blend(0, 0, {0.5f, 0.5f, 0.5f, c.a});
    const draw::Rgba& p = canvas.at(0, 0);
    const bool left = p.r == ground.r && p.g == ground.g && p.b == ground.b && p.a == ground.a;
    EXPECT_EQ(left, c.leaves) << c.a;
  }
}

TEST(DrawCanvas, HalfCoveredPixelsBlendWithoutFringes) {
  struct Case {
    draw::Rgba ground;
    uint8_t r, g, b, a;
  };
  const Case cases[] = {
      {{}, 255, 255, 255, 128},                      // on nothing: white, half opaque
      {draw::opaque(0x000000), 128, 128, 128, 255},  // on black: mid grey
      {draw::opaque(0xFF0000), 255, 128, 128, 255},  // on red: pink
  };
  for (const Case& c : cases) {
    draw::Canvas layer(1, 1);
    layer.blend(0, 0, draw::faded(draw::opaque(0xFFFFFF), 0.5f));
    draw::Canvas canvas(1, 1, c.ground);
    canvas.draw(layer, 0, 0);
    const draw::Image image = canvas.to_image();
    const uint8_t* p = image.at(0, 0);
    EXPECT_EQ(p[0], c.r);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.b);
    EXPECT_EQ(p[3], c.a);
  }
}

}  // namespace
