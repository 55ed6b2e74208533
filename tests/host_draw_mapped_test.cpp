// Drawing in parts: a mapped picture visits only the pixels its points can
// take paint to, a clip changes nothing inside it, and the bytes of a
// picture come out the same however they are converted.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/lettering.h"
#include "draw/paint.h"
#include "draw/shapes.h"
#include "draw/text.h"

namespace {

bool bare(const draw::Rgba& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && c.a == 0.0f; }
bool same_bits(const draw::Rgba& a, const draw::Rgba& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A source with paint in (8, 5) to (30, 20) alone, with transparent
// squares inside, every painted pixel a little different and some half
// transparent.
constexpr draw::Box PAINTED{8, 5, 23, 16};

draw::Canvas source() {
  draw::Canvas canvas(40, 30);
  for (int y = PAINTED.y; y < PAINTED.bottom(); ++y)
    for (int x = PAINTED.x; x < PAINTED.right(); ++x) {
      if (((x - PAINTED.x) / 4 + (y - PAINTED.y) / 4) % 3 == 1) continue;
      const float a = (x + y) % 3 == 0 ? 0.5f : 1.0f;
      canvas.at(x, y) = {a * static_cast<float>(x) / 40.0f, a * static_cast<float>(y) / 30.0f, a * 0.25f, a};
    }
  return canvas;
}

// The source turned by `degrees` about its painted middle, shrunk by
// `shrink`, that middle put on (x, y) of the destination.
draw::Affine turned(double degrees, double shrink, double x = 32, double y = 32) {
  const double r = degrees * std::numbers::pi / 180.0, c = std::cos(r), s = std::sin(r);
  draw::Affine m{shrink * c, shrink * s, 0, -shrink * s, shrink * c, 0};
  m.x0 = 19.5 - (m.xx * x + m.xy * y);
  m.y0 = 13.0 - (m.yx * x + m.yy * y);
  return m;
}

struct MapCase {
  const char* name;
  draw::Affine map;
  int samples;
};

const MapCase MAPS[] = {
    {"upright", turned(0, 1), 1},
    {"a little turned", turned(17, 1), 1},
    {"square on", turned(90, 1), 1},
    {"turned and shrunk", turned(133.7, 2.5), 3},
    {"turned and enlarged", turned(200, 0.4), 1},
    {"shrunk four points a side", turned(301, 3.5), 4},
    {"sheared", {1, 0.5, -3, 2, 1.2, -40}, 2},
    // Every point on one line of the source: no inverse, every pixel visited.
    {"flat", {0.5, 0.5, 0, 0.5, 0.5, 0}, 1},
    {"far away", {1, 0, 5000, 0, 1, 0}, 1},
    // A needle across each edge of the 64 x 64 destination, and wholly past each.
    {"across the left edge", turned(25, 1, 2, 30), 1},
    {"across the right edge", turned(200, 1, 61, 34), 2},
    {"across the top edge", turned(95, 1.5, 30, 1), 2},
    {"across the bottom edge", turned(280, 0.8, 33, 63), 1},
    {"across a corner", turned(45, 1, 0, 0), 1},
    {"wholly left", turned(10, 1, -30, 32), 1},
    {"wholly right", turned(10, 1, 94, 32), 1},
    {"wholly above", turned(10, 1, 32, -30), 1},
    {"wholly below", turned(10, 1, 32, 94), 1},
};

TEST(DrawMapped, VisitsEveryPixelWhosePointsTakePaintAndNoOther) {
  const draw::Canvas from = source();
  const draw::Paint paint = draw::paint_of(from);
  const draw::Box painted = paint.painted;
  EXPECT_EQ(painted.x, PAINTED.x);
  EXPECT_EQ(painted.y, PAINTED.y);
  EXPECT_EQ(painted.width, PAINTED.width);
  EXPECT_EQ(painted.height, PAINTED.height);
  for (const MapCase& c : MAPS) {
    SCOPED_TRACE(c.name);
    draw::Canvas drawn(64, 64);
    drawn.draw_mapped(from, paint, c.map, c.samples, drawn.box());
    const draw::Box reach = draw::mapped_box(c.map, painted);
    const float weight = 1.0f / static_cast<float>(c.samples * c.samples);
    int changed = 0, wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // The pixel's points, summed as the map defines it.
        draw::Rgba sum;
        for (int sj = 0; sj < c.samples; ++sj)
          for (int si = 0; si < c.samples; ++si) {
            const double dx = x + (si + 0.5) / c.samples, dy = y + (sj + 0.5) / c.samples;
            const draw::Rgba s = from.sample(c.map.xx * dx + c.map.xy * dy + c.map.x0,
                                             c.map.yx * dx + c.map.yy * dy + c.map.y0);
            sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
          }
        const draw::Rgba& got = drawn.at(x, y);
        if (bare(sum) != bare(got) && ++wrong <= 3)
          ADD_FAILURE() << "(" << x << ", " << y << ") " << (bare(got) ? "left out" : "drawn without paint");
        if (bare(got)) continue;
        ++changed;
        EXPECT_TRUE(reach.contains(x, y)) << x << ", " << y;
        EXPECT_NEAR(got.r, sum.r * weight, 1e-6f);
        EXPECT_NEAR(got.a, sum.a * weight, 1e-6f);
      }
    EXPECT_EQ(wrong, 0);
    if (c.map.x0 < 1000 && std::string(c.name).find("wholly") == std::string::npos) {
      EXPECT_GT(changed, 0);
    }
  }
}

// Paint reaches two pixels all round each painted pixel and no further, in
// each direction alike, at the picture's edges too.
TEST(DrawMapped, PaintReachesTwoPixelsAllRoundAndNoFurther) {
  struct Dot {
    int x, y;
  };
  for (const Dot dot : {Dot{5, 7}, Dot{0, 0}, Dot{11, 9}}) {
    SCOPED_TRACE(std::to_string(dot.x) + ", " + std::to_string(dot.y));
    draw::Canvas canvas(12, 10);
    canvas.fill(dot.x, dot.y, 1, 1, draw::opaque(0x336699));
    const draw::Paint paint = draw::paint_of(canvas);
    for (int y = -4; y < 14; ++y)
      for (int x = -4; x < 16; ++x)
        EXPECT_EQ(paint.near_paint(x, y), std::abs(x - dot.x) <= 2 && std::abs(y - dot.y) <= 2)
            << "at " << x << ", " << y;
  }
}

TEST(DrawMapped, ClippedChangesTheClipAloneAsTheWholeDoes) {
  const draw::Canvas from = source();
  const draw::Box clips[] = {{0, 0, 64, 64}, {10, 12, 20, 9},  {0, 0, 1, 64},
                             {63, 63, 1, 1}, {-5, -5, 40, 40}, {30, 0, 0, 64}};
  for (const MapCase& c : MAPS) {
    SCOPED_TRACE(c.name);
    draw::Canvas whole(64, 64);
    whole.draw_mapped(from, c.map, c.samples);
    for (const draw::Box& clip : clips) {
      draw::Canvas part(64, 64);
      part.draw_mapped(from, draw::paint_of(from), c.map, c.samples, clip);
      int wrong = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const bool ok =
              clip.contains(x, y) ? same_bits(part.at(x, y), whole.at(x, y)) : bare(part.at(x, y));
          if (!ok && ++wrong <= 3)
            ADD_FAILURE() << "clip " << clip.x << "," << clip.y << " " << clip.width << "x" << clip.height
                          << ": pixel (" << x << ", " << y << ")";
        }
    }
  }
}

TEST(DrawCanvas, LayersAndCopiesChangeTheClipAlone) {
  const draw::Canvas layer = source();
  draw::Canvas ground(50, 40, draw::opaque(0x204060));
  draw::Canvas whole = ground;
  whole.draw(layer, 5, -3);
  const draw::Box clip{12, 0, 9, 30};
  draw::Canvas part = ground;
  part.draw(layer, 5, -3, clip);
  draw::Canvas copied = ground;
  copied.copy(whole, clip);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const draw::Rgba& expected = clip.contains(x, y) ? whole.at(x, y) : ground.at(x, y);
      ASSERT_TRUE(same_bits(part.at(x, y), expected)) << x << ", " << y;
      ASSERT_TRUE(same_bits(copied.at(x, y), expected)) << x << ", " << y;
    }
  // A layer placed where the sum of its place and size does not fit an int.
  draw::Canvas far = ground;
  far.draw(layer, INT_MAX - 10, INT_MIN + 5, far.box());
  EXPECT_TRUE(same_bits(far.at(0, 0), ground.at(0, 0)));
}

// What a drawing leaves on a 12 x 10 canvas: the same, pixel for pixel, as
// the middle of a canvas large enough to hold the whole drawing, whatever
// edges it crosses. `draw` draws with its origin at the given point.
void expect_cropped(const char* what, const std::function<void(draw::Canvas&, int, int)>& draw_at,
                    float tolerance = 0.0f) {
  constexpr int PAD = 40;
  const draw::Rgba ground = draw::opaque(0x204060);
  draw::Canvas small(12, 10, ground), large(12 + 2 * PAD, 10 + 2 * PAD, ground);
  draw_at(small, 0, 0);
  draw_at(large, PAD, PAD);
  int wrong = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const draw::Rgba &got = small.at(x, y), &want = large.at(x + PAD, y + PAD);
      const bool same = tolerance == 0.0f ? same_bits(got, want)
                                          : std::abs(got.r - want.r) <= tolerance &&
                                                std::abs(got.g - want.g) <= tolerance &&
                                                std::abs(got.b - want.b) <= tolerance &&
                                                std::abs(got.a - want.a) <= tolerance;
      if (!same && ++wrong <= 3) ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ")";
    }
}

struct MappedPlacement {
  const char* what;
  int x, y;
};
// Over each edge and corner of the 12 x 10 canvas, for a drawing of about
// 6 x 5, and wholly past each.
const MappedPlacement PLACEMENTS[] = {
    {"inside", 3, 2},
    {"across the left edge", -3, 2},
    {"across the right edge", 9, 2},
    {"across the top edge", 3, -2},
    {"across the bottom edge", 3, 8},
    {"across the top left", -3, -2},
    {"across the bottom right", 9, 8},
    {"a pixel in from the left", -5, 2},
    {"a pixel in from the right", 11, 2},
    {"wholly left", -6, 2},
    {"wholly right", 12, 2},
    {"wholly above", 3, -5},
    {"wholly below", 3, 10},
    {"far away", -1000000, 1000000},
};

TEST(DrawCanvas, DrawsAcrossEachEdgeOnlyWhatLiesInside) {
  // A layer of 6 x 5 whose every pixel differs, some half transparent.
  draw::Canvas layer(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      layer.at(x, y) = draw::faded(draw::opaque(static_cast<uint32_t>(0x102030 * (x + 1) + 0x050403 * y)),
                                   (x + y) % 2 ? 1.0f : 0.5f);
  for (const MappedPlacement& p : PLACEMENTS) {
    expect_cropped(p.what, [&](draw::Canvas& c, int ox, int oy) { c.draw(layer, ox + p.x, oy + p.y); });
    expect_cropped(p.what, [&](draw::Canvas& c, int ox, int oy) {
      c.draw(layer, ox + p.x, oy + p.y, {ox - 100, oy - 100, 212, 210});
    });
    expect_cropped(p.what, [&](draw::Canvas& c, int ox, int oy) {
      c.fill(ox + p.x, oy + p.y, 6, 5, draw::faded(draw::opaque(0xFFCC00), 0.75f));
    });
    // A picture resized and placed as a panel places its gauges.
    expect_cropped(p.what, [&](draw::Canvas& c, int ox, int oy) {
      c.draw(draw::resized(layer, 9, 7), ox + p.x - 1, oy + p.y - 1);
    });
    expect_cropped(
        p.what,
        [&](draw::Canvas& c, int ox, int oy) {
          draw::fill(c, draw::circle({ox + p.x + 3.0, oy + p.y + 2.5}, 3.2), draw::opaque(0xFFFFFF));
        },
        1e-4f);
    expect_cropped(
        p.what,
        [&](draw::Canvas& c, int ox, int oy) {
          draw::draw_centred(c, draw::Font::builtin(), {ox + p.x - 1, oy + p.y - 1, 9, 7}, "8",
                             draw::opaque(0xFFFFFF));
        },
        1e-4f);
    expect_cropped(
        p.what,
        [&](draw::Canvas& c, int ox, int oy) {
          static const draw::TextMask text = draw::letter(draw::Font::builtin(), "8", 5.0);
          draw::draw_lettering(c, text, {ox + p.x + 3.0, oy + p.y + 2.5}, 30.0, draw::opaque(0xFFFFFF));
        },
        1e-4f);
  }
}

// A picture of one colour, a single pixel wide or tall or not, resized to
// any size, down to a single pixel either way, is that colour everywhere; a
// size of nothing is empty.
TEST(DrawCanvas, ResizedToAnySizeKeepsAPictureOfOneColour) {
  const draw::Rgba colour{0.75f, 0.25f, 0.5f, 1.0f};
  const std::pair<int, int> sources[] = {{4, 3}, {1, 3}, {4, 1}, {1, 1}};
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 3}, {4, 1}, {2, 2}, {9, 7}, {0, 3}, {3, 0}};
  for (const auto& [source_width, source_height] : sources)
    for (const auto& [width, height] : sizes) {
      const draw::Canvas source(source_width, source_height, colour);
      const draw::Canvas out = draw::resized(source, width, height);
      ASSERT_EQ(out.width(), width);
      ASSERT_EQ(out.height(), height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const draw::Rgba& p = out.at(x, y);
          EXPECT_NEAR(p.r, colour.r, 1e-4) << width << "x" << height << " at " << x << "," << y;
          EXPECT_NEAR(p.g, colour.g, 1e-4) << width << "x" << height;
          EXPECT_NEAR(p.b, colour.b, 1e-4) << width << "x" << height;
          EXPECT_NEAR(p.a, colour.a, 1e-4) << width << "x" << height;
        }
    }
}

// One pixel past each edge is outside: a colour put there changes nothing.
TEST(DrawCanvas, APixelPastEachEdgeIsLeftAlone) {
  const draw::Rgba ground = draw::opaque(0x204060);
  // First those whose place, taken as an index, would still fall among the
  // pixels: a row up at the far end, a row down at the start.
  const std::pair<int, int> past[] = {{-1, 5},  {12, 0},      {-1, 1},     {12, 8},  {0, -1},
                                      {11, -1}, {0, 10},      {11, 10},    {-1, -1}, {12, 10},
                                      {-1, 0},  {INT_MIN, 0}, {0, INT_MAX}};
  for (const auto& [x, y] : past) {
    draw::Canvas canvas(12, 10, ground);
    canvas.blend(x, y, draw::opaque(0xFFFFFF));
    canvas.blend(x, y, draw::faded(draw::opaque(0xFFFFFF), 0.5f));
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 12; ++i) ASSERT_TRUE(same_bits(canvas.at(i, j), ground)) << x << "," << y;
  }
  // And the last pixel inside each edge is drawn.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{11, 0}, std::pair{0, 9}, std::pair{11, 9}}) {
    draw::Canvas canvas(12, 10, ground);
    canvas.blend(x, y, draw::opaque(0xFFFFFF));
    EXPECT_TRUE(same_bits(canvas.at(x, y), draw::opaque(0xFFFFFF))) << x << "," << y;
  }
}

TEST(DrawBox, IntersectionAndBoundingAnywhereInThePlane) {
  struct Case {
    draw::Box a, b, both, either;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {}, {0, 0, 15, 10}},
      {{0, 0, 10, 10}, {}, {}, {0, 0, 10, 10}},
      {{3, 4, 0, 7}, {1, 1, 2, 2}, {}, {1, 1, 2, 2}},
      {{INT_MAX - 5, 0, 100, 10}, {0, 0, INT_MAX, 4}, {INT_MAX - 5, 0, 5, 4}, {0, 0, INT_MAX, 10}},
  };
  const auto equal = [](const draw::Box& x, const draw::Box& y) {
    return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
  };
  for (const Case& c : cases) {
    const draw::Box both = draw::intersection(c.a, c.b), either = draw::bounding(c.a, c.b);
    EXPECT_TRUE(both.empty() ? c.both.empty() : equal(both, c.both)) << both.x << "," << both.y;
    EXPECT_TRUE(equal(either, c.either)) << either.x << "," << either.y << " " << either.width;
  }
}

// Each level from its steps is the level the arithmetic gives, at and
// around every step, across the whole range and beyond it.
TEST(DrawLevel, StepsGiveTheComputedLevel) {
  std::vector<float> parts = {0.0f,
                              -0.0f,
                              -1.0f,
                              2.0f,
                              1.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min()};
  for (int k = 0; k <= 255; ++k)
    for (const float middle : {static_cast<float>(k) / 255.0f, (static_cast<float>(k) + 0.5f) / 255.0f}) {
      const uint32_t bits = std::bit_cast<uint32_t>(middle);
      for (uint32_t d = 0; d <= 16; ++d) {
        parts.push_back(std::bit_cast<float>(bits + d));
        if (bits >= d) parts.push_back(std::bit_cast<float>(bits - d));
      }
    }
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 997) parts.push_back(std::bit_cast<float>(bits));
  int wrong = 0;
  for (const float part : parts)
    if (draw::level(part) != draw::detail::level_computed(part) && ++wrong <= 5)
      ADD_FAILURE() << "level of " << part << " (bits " << std::bit_cast<uint32_t>(part)
                    << "): " << int{draw::level(part)} << ", computed "
                    << int{draw::detail::level_computed(part)};
  EXPECT_EQ(wrong, 0);
}

TEST(DrawImage, ABoxConvertedSaysWhichPixelsChanged) {
  draw::Canvas canvas(30, 20, draw::opaque(0x336699));
  draw::Image image = canvas.to_image();
  canvas.at(4, 7) = draw::faded(draw::opaque(0xFFFFFF), 0.25f);
  canvas.at(9, 3) = draw::opaque(0x000000);
  canvas.at(20, 15) = draw::opaque(0xFF0000);  // outside the box converted
  // The same colour again changes no byte.
  canvas.at(12, 12) = draw::opaque(0x336699);
  const draw::Box changed = canvas.to_image(image, {0, 0, 15, 15});
  EXPECT_EQ(changed.x, 4);
  EXPECT_EQ(changed.y, 3);
  EXPECT_EQ(changed.width, 6);
  EXPECT_EQ(changed.height, 5);
  canvas.at(20, 15) = draw::opaque(0x336699);
  EXPECT_EQ(image.rgba, canvas.to_image().rgba);
  EXPECT_TRUE(canvas.to_image(image, canvas.box()).empty());
}

}  // namespace
