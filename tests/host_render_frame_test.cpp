// A gauge's picture kept from frame to frame, drawn again only where its
// elements changed: at every frame it is the picture drawn whole, byte for
// byte, and the box it returns holds every pixel that changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/base/limits.h"
#include "host/render/frame_renderer.h"
#include "host/render/layers.h"
#include "host/render/picture_size.h"
#include "host/render/renderer.h"
#include "host/runtime/actions.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"
#include "tests/support/module_paths.h"

namespace {

using gaugehost::Action;
using gaugehost::Click;
using gaugehost::Setting;
using gaugehost::render::Box;
using gaugehost::render::FrameRenderer;
using gaugehost::render::Image;

Setting set(UINT32 token, double value) { return Setting{token, value, false}; }

// What a step does to the picture.
enum class Change {
  none,  // nothing the renderer reads: an empty box
  part,  // some pixels, not all: a box inside the picture, smaller than it
  any,   // something the renderer reads (the pixels may or may not move)
};

struct Step {
  std::vector<Action> actions;
  Change change;
};

struct FrameCase {
  const char* module;
  std::vector<Step> steps;  // the first is drawn whole
};

// Navigator: the power button, and the previous and next buttons.
constexpr Click POWER_BUTTON{10, 95};
constexpr Click PREVIOUS_BUTTON{75, 98};
constexpr Click NEXT_BUTTON{105, 98};
// The flap indicator's lever: an event for the host, nothing drawn.
constexpr Click LEVER{150, 100};
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

const FrameCase CASES[] = {
    {"rockets",
     {{{set(359, 7)}, Change::any},
      {{set(359, 7)}, Change::none},
      {{set(359, 8)}, Change::part},
      {{set(359, 12)}, Change::part},
      {{set(359, -5)}, Change::any},
      {{set(359, 99)}, Change::any},
      {{}, Change::none}}},
    {"merrowdial",
     {{{set(329, 0), set(10, 0)}, Change::any},
      {{set(329, 100)}, Change::part},
      {{set(329, 100)}, Change::none},
      {{LEVER}, Change::none},
      // The lit face, below the needle, shown and hidden again.
      {{set(10, 1)}, Change::part},
      {{set(329, 8192)}, Change::part},
      {{set(329, 8200)}, Change::part},
      {{set(10, 0)}, Change::part},
      {{set(329, 16383)}, Change::part},
      {{set(10, 1), set(329, 4000)}, Change::part},
      {{set(329, -5000)}, Change::part},
      {{set(329, 16383), set(10, 0)}, Change::part}}},
    {"ostrevane",
     {{{set(86, 0)}, Change::any},
      {{set(86, 1)}, Change::part},
      {{set(86, 10)}, Change::part},
      {{set(86, 135)}, Change::part},
      {{set(86, 135)}, Change::none},
      {{set(86, 270)}, Change::part},
      {{set(86, 359)}, Change::part},
      // Beyond the card's end the needle stays where it was.
      {{set(86, 720)}, Change::any},
      {{set(86, NOT_A_NUMBER)}, Change::part},
      {{set(86, -30)}, Change::any},
      {{set(86, 90)}, Change::part}}},
    {"wayhelm",
     {{{}, Change::any},
      {{set(86, 40)}, Change::none},
      {{POWER_BUTTON}, Change::part},
      // 20 arc minutes south of ABBEVILLE, heading north, then turning.
      {{set(71, 5537420), set(72, 1391302795264.0), set(86, 0)}, Change::part},
      {{set(86, 30)}, Change::part},
      {{set(86, 30)}, Change::none},
      {{set(71, 5574463), set(72, 1341302795264.0)}, Change::part},
      {{NEXT_BUTTON}, Change::part},
      {{NEXT_BUTTON, NEXT_BUTTON}, Change::part},
      {{PREVIOUS_BUTTON}, Change::part},
      {{set(86, 200)}, Change::part},
      {{POWER_BUTTON}, Change::part},
      {{set(86, 10)}, Change::none}}},
};

size_t differing_pixels(const Image& a, const Image& b) {
  size_t differ = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2] ||
        a.rgba[i + 3] != b.rgba[i + 3])
      ++differ;
  return differ;
}

// Every pixel that differs between the two pictures lies inside `box`.
void expect_holds_changes(const Image& before, const Image& after, const Box& box) {
  size_t outside = 0;
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      const uint8_t* a = before.at(x, y);
      const uint8_t* b = after.at(x, y);
      if (std::equal(a, a + 4, b) || box.contains(x, y)) continue;
      if (++outside == 1) ADD_FAILURE() << "pixel (" << x << ", " << y << ") changed outside the box";
    }
  EXPECT_EQ(outside, 0u);
}

std::string rows_of(const Image& image, const Box& box) {
  std::string rows;
  for (int y = box.y; y < box.y + box.height; ++y)
    rows.append(reinterpret_cast<const char*>(image.at(box.x, y)), static_cast<size_t>(box.width) * 4);
  return rows;
}

TEST(RenderFrame, EveryFrameIsTheWholeDrawingAndItsBoxHoldsTheChange) {
  for (const FrameCase& c : CASES) {
    SCOPED_TRACE(c.module);
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::module_path(c.module));
    gaugehost::GaugeLife life(gauge);
    life.start();
    FrameRenderer frames;
    Image before;
    for (size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      for (const Action& action : c.steps[step].actions) gaugehost::apply(gauge, action);
      life.frame();
      const Box box = frames.redraw(gauge);
      const Image whole = gaugehost::render::render(gauge);
      const Image& kept = frames.image();
      ASSERT_EQ(kept.width, whole.width);
      ASSERT_EQ(kept.height, whole.height);
      EXPECT_EQ(differing_pixels(kept, whole), 0u);
      EXPECT_TRUE(frames.pixels(box) == rows_of(whole, box)) << "the box's bytes are not the picture's";
      const Box picture{0, 0, whole.width, whole.height};
      if (step == 0) {
        EXPECT_EQ(box.x, 0);
        EXPECT_EQ(box.y, 0);
        EXPECT_EQ(box.width, whole.width);
        EXPECT_EQ(box.height, whole.height);
      } else {
        expect_holds_changes(before, whole, box);
        const Box inside = draw::intersection(box, picture);
        EXPECT_TRUE(box.empty() || (inside.x == box.x && inside.y == box.y && inside.width == box.width &&
                                    inside.height == box.height));
        switch (c.steps[step].change) {
          case Change::none:
            EXPECT_EQ(box.width, 0);
            break;
          case Change::part:
            EXPECT_GT(differing_pixels(before, whole), 0u) << "the step changes nothing to see";
            EXPECT_FALSE(box.empty());
            EXPECT_LT(int64_t{box.width} * box.height, int64_t{whole.width} * whole.height);
            break;
          case Change::any:
            break;
        }
      }
      // Drawn again with nothing changed: nothing to draw.
      EXPECT_EQ(frames.redraw(gauge).width, 0);
      EXPECT_EQ(differing_pixels(frames.image(), whole), 0u);
      before = whole;
    }
    EXPECT_TRUE(host.problems().empty()) << host.problems().front();
    life.stop();
  }
}

TEST(RenderFrame, RefusesWhatCannotBeDrawn) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("rockets"));
  FrameRenderer frames;
  // Not installed yet: as render() says it.
  EXPECT_THROW(frames.redraw(gauge), gaugehost::HostError);
  gaugehost::GaugeLife(gauge).start();
  gauge.update();
  const Box whole = frames.redraw(gauge);
  EXPECT_EQ(frames.pixels({}), "");
  // A box that ends at the picture's last row and column is inside it.
  const Image& image = frames.image();
  for (const Box inside :
       {whole, Box{whole.width - 1, whole.height - 1, 1, 1}, Box{0, whole.height - 1, whole.width, 1},
        Box{whole.width - 1, 0, 1, whole.height}})
    EXPECT_EQ(frames.pixels(inside), rows_of(image, inside)) << inside.x << "," << inside.y;
  for (const Box outside :
       {Box{-1, 0, 2, 2}, Box{0, 0, whole.width + 1, 1}, Box{0, whole.height - 1, 1, 2}}) {
    try {
      frames.pixels(outside);
      ADD_FAILURE() << "no error for a box outside the picture";
    } catch (const gaugehost::HostError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("not inside"), std::string::npos) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
  gaugehost::GaugeLife(gauge).stop();
}

// One picture of the tool holds at most limits::MAX_PICTURE_PIXELS pixels:
// that many are taken, one more is refused, in one line naming the picture.
TEST(RenderBudget, APictureOfTheMostPixelsIsTakenAndOneMoreRefused) {
  using gaugehost::render::budget_pixels;
  const double most = static_cast<double>(gaugehost::limits::MAX_PICTURE_PIXELS);
  EXPECT_NO_THROW(budget_pixels(4096, 4096, "the picture"));
  EXPECT_NO_THROW(budget_pixels(16777216, 1, "the picture"));
  EXPECT_NO_THROW(budget_pixels(most, "the sheet"));
  struct Case {
    std::function<void()> call;
    const char* says;
  };
  const Case cases[] = {
      {[] { budget_pixels(4097, 4096, "the picture"); },
       "the picture would be 4097 x 4096 pixels, more than the 16777216 one picture may have"},
      {[] { budget_pixels(16777217, 1, "the picture"); },
       "the picture would be 16777217 x 1 pixels, more than the 16777216 one picture may have"},
      {[most] { budget_pixels(most + 1, "the sheet"); },
       "the sheet would take 16777217 pixels, more than the 16777216 one picture may have"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "taken: " << c.says;
    } catch (const gaugehost::HostError& error) {
      EXPECT_EQ(std::string(error.what()), c.says);
    }
  }
}

// Elements may share a bitmap and differ in whether black is drawn: each way
// of drawing it is a layer of its own, kept and handed out again, whichever
// of them is asked for first.
TEST(RenderLayers, ABitmapSharedByElementsIsALayerPerWayItIsDrawn) {
  using gaugehost::render::Layer;
  using gaugehost::render::layer_of;
  struct Way {
    bool black_transparent;
    bool mapped;
  };
  const Way orders[][4] = {
      {{false, false}, {true, false}, {false, true}, {true, true}},
      {{true, false}, {false, false}, {true, true}, {false, true}},
  };
  for (const auto& order : orders) {
    // A black pixel beside a coloured one.
    const auto bitmap = std::make_shared<const gaugehost::Bitmap>(
        gaugehost::Bitmap{.width = 2, .height = 1, .bits_per_pixel = 24, .pixels = {0x000000, 0x336699}});
    std::vector<std::shared_ptr<const Layer>> layers;
    for (const Way& way : order) {
      SCOPED_TRACE(std::string("black transparent ") + (way.black_transparent ? "yes" : "no") + ", mapped " +
                   (way.mapped ? "yes" : "no") + ", first " + (order[0].black_transparent ? "yes" : "no"));
      const std::shared_ptr<const Layer> layer = layer_of(bitmap, way.black_transparent, way.mapped);
      ASSERT_NE(layer, nullptr);
      ASSERT_EQ(layer->canvas.width(), 2);
      EXPECT_EQ(layer->canvas.at(0, 0).a, way.black_transparent ? 0.0f : 1.0f);
      EXPECT_EQ(layer->canvas.at(1, 0).a, 1.0f);
      EXPECT_EQ(layer->paint.painted.x, way.black_transparent ? 1 : 0);
      EXPECT_EQ(layer->paint.painted.width, way.black_transparent ? 1 : 2);
      for (const std::shared_ptr<const Layer>& before : layers) EXPECT_NE(layer, before);
      EXPECT_EQ(layer_of(bitmap, way.black_transparent, way.mapped), layer) << "not kept";
      layers.push_back(layer);
    }
  }
}

// A sprite whose texture is missing shows nothing through its window,
// however it turns.
TEST(RenderFrame, ASpriteWithoutItsTextureTurnsNoPixel) {
  ELEMENT_SPRITE sprite{};
  sprite.header.position = {4, 4};
  const gaugehost::Bitmap ring{
      .width = 8, .height = 8, .bits_per_pixel = 24, .pixels = std::vector<uint32_t>(64, 0)};
  for (const double turn : {0.0, 1.5}) {
    const std::vector<Box> bands =
        gaugehost::render::turning_bands(sprite, nullptr, ring, turn, Box{0, 0, 16, 16}, 4);
    ASSERT_EQ(bands.size(), 4u);
    for (const Box& band : bands) EXPECT_TRUE(band.empty()) << band.x << ", " << band.y << " " << band.width;
  }
}

}  // namespace
