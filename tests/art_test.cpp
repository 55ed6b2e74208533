// The committed gauge bitmaps: their file format, the pixels the gauges' records
// depend on, and that they are exactly what the drawing code produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "host/base/files.h"
#include "tools/art/gauges.h"

namespace {

// Two steps up from this source file's own path, so the bitmaps are found relative to the path the
// compiler was given for it.
const std::filesystem::path kRepoRoot = std::filesystem::path(__FILE__).parent_path().parent_path();

// Empty for a file that cannot be read: the checks on its bytes then fail.
std::vector<uint8_t> repo_file(const std::string& relative) {
  return gaugehost::read_file((kRepoRoot / relative).string()).value_or(std::vector<uint8_t>{});
}

// Reads four bytes, lowest first. Each byte is widened before its shift, so a top byte of 128 or
// more never reaches a sign bit, and at() throws on a truncated file instead of reading past its
// end.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Channels are ints so that differences such as p.r - p.g can go negative without wrapping.
struct Pixel {
  int r, g, b;
  bool operator==(const Pixel&) const = default;
  // Lets a failed EXPECT_EQ print the colours as numbers.
  friend std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << "," << p.g << "," << p.b << ")";
  }
};

// Exact on purpose: (1,1,1) is not black, and the ring and face tests rely on that difference.
bool black(Pixel p) { return p == Pixel{0, 0, 0}; }
// The smallest channel decides, so the grey (203,203,203) counts as white here too.
bool white(Pixel p) { return std::min({p.r, p.g, p.b}) >= 200; }
bool red(Pixel p) { return p.r >= 150 && p.r - p.g >= 100 && p.g == p.b; }
// Leaves pure black out, so a dark pixel is also one that was really painted; the face's
// (15,15,15) qualifies.
bool dark(Pixel p) { return !black(p) && std::max({p.r, p.g, p.b}) < 128; }

// A bitmap as the modules carry it: bottom-up, 40-byte header, uncompressed.
struct Bmp {
  int width = 0, height = 0, bits = 0;
  std::vector<Pixel> pixels;  // from the top row down
  // Keep x below width: only the combined index is checked, and x == width names the first pixel
  // of the next row.
  Pixel at(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }
  Pixel at(double x, double y) const {
    // Floor, not a plain cast: a cast would pull -0.5 up to pixel 0, while floor gives -1.
    return at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }
};

// Decodes the 8-bit and 24-bit forms into colours, top row first. A file too short for its headers
// gives an empty Bmp, which is why the tests assert the pixel count before they look at any pixel.
Bmp load(const std::string& relative) {
  const std::vector<uint8_t> b = repo_file(relative);
  Bmp bmp;
  if (b.size() < 54) return bmp;
  bmp.width = static_cast<int>(u32(b, 18));
  bmp.height = static_cast<int>(u32(b, 22));
  bmp.bits = u16(b, 28);
  // Rows are padded to whole 4-byte units: 125 pixels of 8 bits are 1000 bits, (1000 + 31) / 32 =
  // 32 units, so 128 bytes.
  const size_t stride = (static_cast<size_t>(bmp.width) * static_cast<size_t>(bmp.bits) + 31) / 32 * 4;
  const size_t offset = u32(b, 10);
  for (int y = 0; y < bmp.height; ++y) {
    // The file stores the bottom row first, so picture row 0 is read from the last stored row.
    const size_t row = offset + stride * static_cast<size_t>(bmp.height - 1 - y);
    for (int x = 0; x < bmp.width; ++x) {
      // With 8 bits the stored byte is an index into the palette, which starts right after the 54
      // header bytes with 4 bytes an entry; otherwise the pixel's own 3 bytes are the colour.
      const size_t at = bmp.bits == 8 ? 54 + 4 * static_cast<size_t>(b.at(row + static_cast<size_t>(x)))
                                      : row + 3 * static_cast<size_t>(x);
      // Both palette entries and 24-bit pixels are stored blue, green, red.
      bmp.pixels.push_back({b.at(at + 2), b.at(at + 1), b.at(at)});
    }
  }
  return bmp;
}

// Clockwise from straight up, as the host turns needles.
double gauge_angle(double dx, double dy) {
  // The swapped arguments put zero at the top, and dy is negated because rows count downward:
  // (0,-1) gives 0, (1,0) gives 90 and (0,1) gives 180.
  const double a = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
  // atan2 is negative for the left half, so (-1,0) comes out as -90 and is returned as 270.
  return a < 0.0 ? a + 360.0 : a;
}
double gauge_angle_to(int from_x, int from_y, int to_x, int to_y) {
  return gauge_angle(to_x - from_x, to_y - from_y);
}
// The pixel `radius` from the centre of pixel (x, y) toward `degrees`.
Pixel along(const Bmp& bmp, double x, double y, double degrees, double radius) {
  const double a = degrees * std::numbers::pi / 180.0;
  // The halves start the walk at the middle of the pixel, so rounding down treats all directions
  // alike. From (103,101) toward 90 degrees at radius 66 it reaches (169.5,101.5), which is pixel
  // (169,101).
  return bmp.at(x + 0.5 + radius * std::sin(a), y + 0.5 - radius * std::cos(a));
}

// ---------------------------------------------------------------------------

struct Format {
  const char* path;
  int width, height, bits;
};
// The expected set of bitmaps. The comparison with the drawing code also checks its length, so a
// bitmap added there needs an entry here.
constexpr Format kFormats[] = {
    {"wayhelm/bitmaps/4096.bmp", 125, 109, 8},    {"wayhelm/bitmaps/16384.bmp", 256, 256, 8},
    {"wayhelm/bitmaps/16387.bmp", 51, 51, 8},     {"merrowdial/bitmaps/4096.bmp", 200, 204, 8},
    {"merrowdial/bitmaps/5376.bmp", 80, 7, 8},    {"merrowdial/bitmaps/5632.bmp", 151, 151, 8},
    {"rockets/bitmaps/4096.bmp", 60, 30, 8},      {"ostrevane/bitmaps/1000.bmp", 272, 272, 8},
    {"ostrevane/bitmaps/2000.bmp", 272, 272, 24}, {"ostrevane/bitmaps/3000.bmp", 165, 21, 8},
};

TEST(ArtFormat, EveryBitmapIsABottomUpUncompressedDibOfItsSizeAndDepth) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.path);
    const std::vector<uint8_t> b = repo_file(f.path);
    ASSERT_GE(b.size(), 54u);
    // 256 entries of 4 bytes for 8-bit files; 24-bit files carry no palette.
    const uint32_t palette = f.bits == 8 ? 1024 : 0;
    const uint32_t stride = (static_cast<uint32_t>(f.width * f.bits) + 31) / 32 * 4;
    // For the 60 by 30 box the stride is 60, so the image takes 1800 bytes and the file 54 + 1024
    // + 1800 = 2878.
    const uint32_t image = stride * static_cast<uint32_t>(f.height);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), b.size());
    EXPECT_EQ(u32(b, 10), 54 + palette);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(u32(b, 18), static_cast<uint32_t>(f.width));
    EXPECT_EQ(u32(b, 22), static_cast<uint32_t>(f.height));  // positive: bottom-up
    EXPECT_EQ(u16(b, 26), 1);
    EXPECT_EQ(u16(b, 28), f.bits);
    EXPECT_EQ(u32(b, 30), 0u);
    EXPECT_EQ(u32(b, 34), image);
    EXPECT_EQ(u32(b, 46), f.bits == 8 ? 256u : 0u);
    EXPECT_EQ(b.size(), 54 + palette + image);
    const uint32_t used = static_cast<uint32_t>(f.width * f.bits / 8);
    // The EXPECT on the size above does not stop the test, and b[] is unchecked, so the loop
    // repeats the size condition before it touches the padding. A 125-pixel row has 3 such bytes,
    // all zero.
    for (uint32_t row = 0; row < static_cast<uint32_t>(f.height) && b.size() == 54 + palette + image; ++row) {
      for (uint32_t pad = used; pad < stride; ++pad) EXPECT_EQ(b[54 + palette + row * stride + pad], 0);
    }
  }
}

// The drawing code is the source of the bitmaps: the committed files are its output.
TEST(ArtFormat, CommittedBitmapsAreWhatTheDrawingCodeProduces) {
  const std::vector<art::BitmapFile> drawn = art::draw_all();
  // Equal counts are needed because the loop below visits only the drawn files and would not
  // notice a listed one that is no longer drawn.
  ASSERT_EQ(drawn.size(), std::size(kFormats));
  for (const art::BitmapFile& file : drawn) {
    SCOPED_TRACE(file.path);
    // Compared inside EXPECT_TRUE, so a mismatch prints the hint and not two whole files. A
    // missing file reads as empty and fails here as well.
    EXPECT_TRUE(repo_file(file.path) == file.bytes) << "regenerate with draw_gauges";
  }
}

// ---------------------------------------------------------------------------

TEST(NavigatorArt, ArrowTextureIsExactlyTheGreyArrowOnBlack) {
  const Bmp t = load("wayhelm/bitmaps/16384.bmp");
  ASSERT_EQ(t.pixels.size(), 256u * 256u);
  for (int y = 0; y < 256; ++y) {
    // 2 pixels wide on rows 56-57, 2 wider every 2 rows, a 10-pixel shaft from row 64 to 127.
    const int half = y < 56 || y > 127 ? 0 : std::min(5, (y - 56) / 2 + 1);
    for (int x = 0; x < 256; ++x) {
      // The arrow is centred between columns 125 and 126: a half of 1 covers 125 to 126, and a
      // half of 5 covers 121 to 130.
      const bool arrow = half > 0 && x >= 126 - half && x <= 125 + half;
      ASSERT_EQ(t.at(x, y), (arrow ? Pixel{203, 203, 203} : Pixel{0, 0, 0})) << x << "," << y;
    }
  }
}

TEST(NavigatorArt, RingHasItsMarkAndNearBlackInside) {
  const Bmp ring = load("wayhelm/bitmaps/16387.bmp");
  ASSERT_EQ(ring.pixels.size(), 51u * 51u);
  const Pixel grey{203, 203, 203};
  for (int y = 0; y < 51; ++y) {
    for (int x = 0; x < 51; ++x) {
      // The mark is 3 pixels wide on rows 2 to 5 and narrows to 1 pixel on rows 6 and 7. It must
      // be tested before the distance: (25,3) lies 22 from the centre and would otherwise be
      // expected to be (1,1,1).
      const bool mark = (y >= 2 && y <= 5 && x >= 24 && x <= 26) || ((y == 6 || y == 7) && x == 25);
      const double d = std::hypot(x - 25.0, y - 25.0);
      if (mark) {
        EXPECT_EQ(ring.at(x, y), grey) << x << "," << y;
      } else if (d < 22.5) {
        EXPECT_EQ(ring.at(x, y), (Pixel{1, 1, 1})) << x << "," << y;
      } else if (d >= 24.0 && d <= 25.0) {
        EXPECT_EQ(ring.at(x, y), grey) << x << "," << y;  // the band every ring pixel shares
      } else if (d > 26.5) {
        // Distances from 22.5 to 24 and from 25 to 26.5 are left unchecked, since the ring's edges
        // fall there.
        EXPECT_EQ(ring.at(x, y), (Pixel{0, 0, 0})) << x << "," << y;
      }
    }
  }
  for (auto [x, y] : {std::pair{25, 0}, {0, 25}, {50, 25}, {25, 50}}) EXPECT_EQ(ring.at(x, y), grey);
}

TEST(NavigatorArt, FaceHasABlackDisplayInAGreyFrame) {
  const Bmp face = load("wayhelm/bitmaps/4096.bmp");
  ASSERT_EQ(face.pixels.size(), 125u * 109u);
  for (int y = 0; y < 109; ++y) {
    for (int x = 0; x < 125; ++x) {
      const bool display = x >= 4 && x <= 120 && y >= 4 && y <= 89;
      // The equality works both ways: the display must be wholly black, and no pixel outside it,
      // frame or bottom row, may be.
      ASSERT_EQ(black(face.at(x, y)), display) << x << "," << y;
    }
  }
}

TEST(NavigatorArt, BottomRowItemsStayInTheirBoxes) {
  const Bmp face = load("wayhelm/bitmaps/4096.bmp");
  ASSERT_EQ(face.pixels.size(), 125u * 109u);
  struct Item {
    int x0, x1;
  };
  // PWR, the globe, the chevrons: light markings; the gaps between carry none.
  const Item items[] = {{4, 25}, {34, 58}, {70, 91}, {99, 120}};
  for (int y = 92; y <= 106; ++y) {
    for (int x = 4; x <= 120; ++x) {
      const bool inside =
          std::any_of(std::begin(items), std::end(items), [x](Item i) { return x >= i.x0 && x <= i.x1; });
      // The gaps are columns 26 to 33, 59 to 69 and 92 to 98. They may hold any colour that is not
      // light.
      if (!inside) {
        EXPECT_FALSE(white(face.at(x, y))) << x << "," << y;
      }
    }
  }
  for (const Item& item : items) {
    int marked = 0;
    for (int y = 92; y <= 106; ++y) {
      for (int x = item.x0; x <= item.x1; ++x) marked += white(face.at(x, y));
    }
    // A lower bound, so that an item left undrawn fails while its exact shape stays free.
    EXPECT_GE(marked, 12) << item.x0;
  }
}

// The chevron's tip is on the button's middle row; its arms reach the rows above and below.
int first_light(const Bmp& face, int y, int x0, int x1, int step) {
  // The sign of step picks the starting end, x0 going right or x1 going left. Both bounds are
  // tested because the walk may leave at either one; a row without light pixels then gives -1.
  for (int x = step > 0 ? x0 : x1; x >= x0 && x <= x1; x += step) {
    if (white(face.at(x, y))) return x;
  }
  return -1;
}

TEST(NavigatorArt, ChevronsPointTowardTheirSide) {
  const Bmp face = load("wayhelm/bitmaps/4096.bmp");
  ASSERT_EQ(face.pixels.size(), 125u * 109u);
  struct Case {
    int x0, x1, sense;  // -1 left, +1 right
  };
  for (const Case& c : {Case{70, 91, -1}, Case{99, 120, 1}}) {
    // Scans inward from the side the chevron should point to, so each row yields its outermost
    // light pixel. Row 99 is the middle of rows 92 to 106, and row 95 crosses an arm.
    const int tip = first_light(face, 99, c.x0, c.x1, -c.sense);
    const int arm = first_light(face, 95, c.x0, c.x1, -c.sense);
    ASSERT_GE(tip, 0);
    ASSERT_GE(arm, 0);
    // The sense folds both directions into one check: for the left chevron a tip at 75 and an arm
    // at 79 would give (75 - 79) * -1 = 4. The tip must lead by at least 2 pixels.
    EXPECT_GT((tip - arm) * c.sense, 1) << c.x0;
  }
}

// ---------------------------------------------------------------------------

TEST(RocketArt, BoxIsAllBlack) {
  const Bmp box = load("rockets/bitmaps/4096.bmp");
  ASSERT_EQ(box.pixels.size(), 60u * 30u);
  for (const Pixel& p : box.pixels) ASSERT_TRUE(black(p));
}

// ---------------------------------------------------------------------------

constexpr int kFlapPivotX = 103, kFlapPivotY = 101;
// Where the lit face lies on the background, as in the gauge's record. Subtracting it moves the
// pivot into the lit bitmap, to (77,75).
constexpr int kLitX = 26, kLitY = 26;

// A tolerance of 0 demands the mark at exactly that angle. The radius also tells the kinds apart:
// 66 for long marks, 68 for short ones.
struct FlapMark {
  const char* name;
  double degrees;  // clockwise from straight up, seen from the pivot
  double tolerance;
  double radius;
};

std::vector<FlapMark> flap_marks() {
  // The UP point is slightly left of the top, at about 358.8 degrees. Taking off 360 makes it
  // about -1.2, so the list ascends and the midpoints between neighbours fall in the real gaps.
  const double up = gauge_angle_to(kFlapPivotX, kFlapPivotY, 101, 8) - 360.0;
  const double half = gauge_angle_to(kFlapPivotX, kFlapPivotY, 190, 124);
  const double fifty = gauge_angle_to(kFlapPivotX, kFlapPivotY, 41, 173);
  // The scale's own points lie on their marks; the rest stand at about the stated angles.
  return {{"UP", up, 0.0, 66.0},   {"0-10", (up + 33) / 2, 2.5, 68.0},
          {"10", 33, 2.5, 66.0},   {"10-20", (33 + 78) / 2.0, 2.5, 68.0},
          {"20", 78, 2.5, 66.0},   {"8192", half, 0.0, 68.0},
          {"30", 126, 2.5, 66.0},  {"30-40", 153, 2.5, 68.0},
          {"40", 180, 2.5, 66.0},  {"40-50", 200, 2.5, 68.0},
          {"50", fifty, 0.0, 66.0}};
}

// Whether a marking shows within `tolerance` degrees of `degrees`, in the
// plain face (white) and at the same place in the lit face (red).
bool mark_near(const Bmp& face, const Bmp& lit, const FlapMark& m) {
  // Quarter-degree steps move about 0.3 pixels at this radius, so no pixel of the arc is jumped.
  // The 1e-9 keeps the last step despite rounding; a tolerance of 0 leaves a single try.
  for (double a = m.degrees - m.tolerance; a <= m.degrees + m.tolerance + 1e-9; a += 0.25) {
    // Both faces must show the mark at the same angle, or the markings would shift when the light
    // comes on.
    if (white(along(face, kFlapPivotX, kFlapPivotY, a, m.radius)) &&
        red(along(lit, kFlapPivotX - kLitX, kFlapPivotY - kLitY, a, m.radius)))
      return true;
  }
  return false;
}

TEST(FlapArt, MarksStandWhiteOnThePlainFaceAndRedOnTheLitFace) {
  const Bmp face = load("merrowdial/bitmaps/4096.bmp");
  const Bmp lit = load("merrowdial/bitmaps/5632.bmp");
  ASSERT_EQ(face.pixels.size(), 200u * 204u);
  ASSERT_EQ(lit.pixels.size(), 151u * 151u);
  const std::vector<FlapMark> marks = flap_marks();
  for (const FlapMark& m : marks) EXPECT_TRUE(mark_near(face, lit, m)) << m.name;
  // Between neighbouring marks: bare face, in both.
  for (size_t i = 0; i + 1 < marks.size(); ++i) {
    // UP at about -1.2 and the next mark at about 15.9 give a gap near 7.3 degrees.
    const double gap = (marks[i].degrees + marks[i + 1].degrees) / 2.0;
    EXPECT_EQ(along(face, kFlapPivotX, kFlapPivotY, gap, 68.0), (Pixel{15, 15, 15})) << gap;
    EXPECT_EQ(along(lit, kFlapPivotX - kLitX, kFlapPivotY - kLitY, gap, 68.0), (Pixel{15, 15, 15})) << gap;
  }
  // Short marks are short: nothing at the inner end of the long marks.
  for (const FlapMark& m : marks) {
    // The exact comparison holds because the radii are copied unchanged from the literals in
    // flap_marks().
    if (m.radius == 68.0) {
      EXPECT_FALSE(white(along(face, kFlapPivotX, kFlapPivotY, m.degrees, 59.0))) << m.name;
    }
  }
}

TEST(FlapArt, InstrumentCornersAreTransparentAndTheFaceIsDarkGrey) {
  const Bmp face = load("merrowdial/bitmaps/4096.bmp");
  ASSERT_EQ(face.pixels.size(), 200u * 204u);
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 203}, {199, 203}, {2, 2}})
    EXPECT_TRUE(black(face.at(x, y)));
  for (auto [x, y] : {std::pair{100, 0}, {0, 100}, {17, 17}, {182, 186}}) EXPECT_FALSE(black(face.at(x, y)));
  EXPECT_EQ(face.at(kFlapPivotX, kFlapPivotY), (Pixel{15, 15, 15}));
  EXPECT_EQ(face.at(60, 120), (Pixel{15, 15, 15}));
}

TEST(FlapArt, LitFaceIsADarkDiscOnPureBlack) {
  const Bmp lit = load("merrowdial/bitmaps/5632.bmp");
  ASSERT_EQ(lit.pixels.size(), 151u * 151u);
  for (int y = 0; y < 151; ++y) {
    for (int x = 0; x < 151; ++x) {
      const double d = std::hypot(x - 75.0, y - 75.0);
      // The band from 74.5 to 75.5 belongs to the disc's edge and may go either way.
      if (d > 75.5) {
        EXPECT_TRUE(black(lit.at(x, y))) << x << "," << y;
      }
      if (d < 74.5) {
        EXPECT_FALSE(black(lit.at(x, y))) << x << "," << y;
      }
      EXPECT_FALSE(white(lit.at(x, y))) << x << "," << y;
    }
  }
}

TEST(FlapArt, NeedleTapersFromAFullHeightBarToItsTipPixel) {
  const Bmp n = load("merrowdial/bitmaps/5376.bmp");
  ASSERT_EQ(n.pixels.size(), 80u * 7u);
  // Starts at the full height, so the first column may be as tall as the bitmap and each later one
  // no taller than the one before.
  int previous = 7;
  for (int x = 0; x < 80; ++x) {
    int top = 7, bottom = -1;
    for (int y = 0; y < 7; ++y) {
      if (!black(n.at(x, y))) top = std::min(top, y), bottom = std::max(bottom, y);
    }
    // This is the check that catches an empty column: with no painted pixel, top stays 7 and
    // bottom -1, whose sum of 6 would pass the centring check below.
    ASSERT_LE(top, 3) << x;
    EXPECT_EQ(top + bottom, 6) << x;  // centred on row 3
    for (int y = top; y <= bottom; ++y) EXPECT_FALSE(black(n.at(x, y))) << x << "," << y;
    EXPECT_LE(bottom - top + 1, previous) << x;
    previous = bottom - top + 1;
  }
  for (int y = 0; y < 7; ++y) EXPECT_FALSE(black(n.at(0, y)));
  // After the loop this is the height of the last column, which must be the single tip pixel.
  EXPECT_EQ(previous, 1);
  EXPECT_TRUE(white(n.at(79, 3)));
  EXPECT_TRUE(white(n.at(40, 3)));
  // Column 5 of row 3 is the needle's offset in the gauge's record, so the bar must be painted
  // there.
  EXPECT_FALSE(black(n.at(5, 3)));
}

// ---------------------------------------------------------------------------

constexpr int kCompassCentre = 136;

// Where the host's needle stands for a reading: straight between the scale's points.
double compass_needle_angle(double value) {
  struct Point {
    double value;
    int x, y;
  };
  // The same points as the gauge's compass_scale. Change both together, or the marks are checked
  // against angles the needle does not take.
  constexpr Point scale[] = {{0, 136, 36}, {180, 137, 234}, {270, 36, 133}, {359, 134, 36}};
  // Picks the segment that holds the value; readings are expected from 0 to 359. A value on a
  // shared point, such as 180, gets the same angle from either side.
  size_t i = value <= 180 ? 0 : value <= 270 ? 1 : 2;
  double a0 = gauge_angle_to(kCompassCentre, kCompassCentre, scale[i].x, scale[i].y);
  double a1 = gauge_angle_to(kCompassCentre, kCompassCentre, scale[i + 1].x, scale[i + 1].y);
  // Keeps a segment running clockwise if its end has passed the top; the present points already
  // ascend.
  if (a1 < a0) a1 += 360.0;
  // For 90 the first segment runs from 0 to about 179.4 degrees, so half of it gives about 89.7:
  // the marks follow the scale's points, not the ideal circle.
  return a0 + (a1 - a0) * (value - scale[i].value) / (scale[i + 1].value - scale[i].value);
}

TEST(CompassArt, ScalePointsLieOnTheMarks) {
  for (const char* path : {"ostrevane/bitmaps/1000.bmp", "ostrevane/bitmaps/2000.bmp"}) {
    SCOPED_TRACE(path);
    const Bmp dial = load(path);
    ASSERT_EQ(dial.pixels.size(), 272u * 272u);
    // The point for 359 is not among these, because marks stand only at multiples of five.
    for (auto [x, y] : {std::pair{136, 36}, {137, 234}, {36, 133}})
      EXPECT_TRUE(white(dial.at(x, y))) << x << "," << y;
  }
}

TEST(CompassArt, MarksEveryFiveDegreesLongerAtTens) {
  const Bmp dial = load("ostrevane/bitmaps/1000.bmp");
  ASSERT_EQ(dial.pixels.size(), 272u * 272u);
  for (int v = 0; v < 360; v += 5) {
    const double a = compass_needle_angle(v);
    EXPECT_TRUE(white(along(dial, kCompassCentre, kCompassCentre, a, 112.0))) << v;
    // Radius 100 is reached only by the long marks, so this must be white at the tens and must not
    // be at the fives between them.
    EXPECT_EQ(white(along(dial, kCompassCentre, kCompassCentre, a, 100.0)), v % 10 == 0) << v;
    const double gap = compass_needle_angle(v + 2.5);
    EXPECT_TRUE(dark(along(dial, kCompassCentre, kCompassCentre, gap, 112.0))) << v + 2.5;
  }
}

TEST(CompassArt, NumeralsEveryThirtyDegreesButNoneAtTheTop) {
  const Bmp dial = load("ostrevane/bitmaps/1000.bmp");
  ASSERT_EQ(dial.pixels.size(), 272u * 272u);
  // The white in a 16-pixel square around the numerals' circle at each 30 degrees.
  auto ink = [&dial](int value) {
    const double a = compass_needle_angle(value) * std::numbers::pi / 180.0;
    // Adding 136.5 starts from the middle of the centre pixel. For 90 this gives about (215,136).
    const int cx = static_cast<int>(136.5 + 79.0 * std::sin(a));
    const int cy = static_cast<int>(136.5 - 79.0 * std::cos(a));
    int count = 0;
    // Reaches 8 pixels each way from the centre, so 17 rows and 17 columns are counted.
    for (int y = cy - 8; y <= cy + 8; ++y) {
      for (int x = cx - 8; x <= cx + 8; ++x) count += white(dial.at(x, y));
    }
    return count;
  };
  EXPECT_EQ(ink(0), 0);
  for (int v = 30; v < 360; v += 30) EXPECT_GE(ink(v), 20) << v;
}

TEST(CompassArt, TitleStandsBelowTheCentre) {
  const Bmp dial = load("ostrevane/bitmaps/1000.bmp");
  ASSERT_EQ(dial.pixels.size(), 272u * 272u);
  // Inside the numerals' circle only the title is lettered.
  int below = 0, above = 0;
  for (int y = 0; y < 272; ++y) {
    for (int x = 0; x < 272; ++x) {
      // The conditional picks which counter to increment; row 136 itself counts as above. The
      // limit of 62 stays inside the numerals, whose circle has radius 79.
      if (std::hypot(x - 136.0, y - 136.0) < 62.0 && white(dial.at(x, y))) ++(y > 136 ? below : above);
    }
  }
  EXPECT_GE(below, 60);
  EXPECT_EQ(above, 0);
}

TEST(CompassArt, FaceIconIsTheInstrumentsFaceOnPureBlack) {
  const Bmp dial = load("ostrevane/bitmaps/1000.bmp");
  const Bmp face = load("ostrevane/bitmaps/2000.bmp");
  ASSERT_EQ(dial.pixels.size(), 272u * 272u);
  ASSERT_EQ(face.pixels.size(), 272u * 272u);
  for (int y = 0; y < 272; ++y) {
    for (int x = 0; x < 272; ++x) {
      const double d = std::hypot(x - 136.0, y - 136.0);
      if (d > 121.5) {
        ASSERT_TRUE(black(face.at(x, y))) << x << "," << y;
      }
      if (d < 118.0) {
        // One file is 8-bit and the other 24-bit, so this compares decoded colours, not bytes.
        // Between 118 and 121.5 the rim is left unchecked.
        ASSERT_EQ(face.at(x, y), dial.at(x, y)) << x << "," << y;
      }
    }
  }
  // The face itself is opaque in both, so the panel behind does not show through.
  for (auto [x, y] : {std::pair{136, 100}, {136, 200}, {60, 136}, {200, 160}}) {
    EXPECT_TRUE(dark(dial.at(x, y))) << x << "," << y;
    EXPECT_TRUE(dark(face.at(x, y))) << x << "," << y;
  }
  // The instrument around the face: bezel and screws on a transparent backing.
  EXPECT_TRUE(black(dial.at(0, 0)));
  EXPECT_TRUE(black(dial.at(271, 271)));
  for (auto [x, y] : {std::pair{136, 6}, {6, 136}, {22, 22}, {249, 22}, {22, 249}, {249, 249}})
    EXPECT_FALSE(black(dial.at(x, y))) << x << "," << y;
}

TEST(CompassArt, NeedlePointsRightFromADarkHubWithADarkTail) {
  const Bmp n = load("ostrevane/bitmaps/3000.bmp");
  ASSERT_EQ(n.pixels.size(), 165u * 21u);
  // Column 154 of row 10 is the tip in the gauge's record, and column 50 the offset that lies on
  // the pivot.
  EXPECT_TRUE(white(n.at(154, 10)));
  EXPECT_TRUE(white(n.at(100, 10)));
  EXPECT_TRUE(dark(n.at(50, 10)));
  EXPECT_TRUE(dark(n.at(10, 10)));
  EXPECT_TRUE(dark(n.at(30, 10)));  // the bar between
  // The middle row must be painted without a break from the tail to the tip.
  for (int x = 10; x <= 154; ++x) EXPECT_FALSE(black(n.at(x, 10))) << x;
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 165; ++x) {
      if (x >= 155) {
        EXPECT_TRUE(black(n.at(x, y))) << x << "," << y;
      }
      // Compares only painted against unpainted, so shading may differ between the halves: row 3
      // mirrors row 17.
      EXPECT_EQ(black(n.at(x, y)), black(n.at(x, 20 - y))) << x << "," << y;  // symmetric about row 10
    }
  }
  EXPECT_TRUE(black(n.at(0, 0)));
  EXPECT_TRUE(black(n.at(100, 3)));
  EXPECT_TRUE(black(n.at(30, 3)));
}

}  // namespace
