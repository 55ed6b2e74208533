// The navigator's records as the host reads them from the module: the gauge
// header, the element tree with its two strings and the arrow, and the mouse
// list, field by field, every host work space zero, and the bitmaps the host
// loads for them.
#include <gtest/gtest.h>

#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"
#include "tests/support/record_expect.h"

namespace {

using gaugetest::all_zero;
using gaugetest::ElementRecord;
using gaugetest::expect_bare_var;
using gaugetest::MouseRecord;
using gaugetest::StringRecord;

// Back to front, each the only child of the one before.
const ElementRecord NAVIGATOR_ELEMENTS[] = {
    {"navigator_background", ELEMENT_KIND_STATIC_IMAGE, 4096, {0, 0}, {0, 0}, 0x0, false, 125, 109, 8},
    {"distance_string", ELEMENT_KIND_STRING, -1, {59, 10}, {0, 0}, 0x6, false, 0, 0, 0},
    {"name_string", ELEMENT_KIND_STRING, -1, {5, 63}, {0, 0}, 0x6, false, 0, 0, 0},
    {"bearing_sprite", ELEMENT_KIND_SPRITE, 16384, {6, 10}, {32, 36}, 0x7, false, 256, 256, 8},
};

const StringRecord STRINGS[] = {
    {"distance_string", {71, 72, 1}, {58, 25}, 0xCBCBCB, 4},
    {"name_string", {0, 0, 1}, {112, 25}, 0xCBCBCB, 9},
};

// Power, previous and next inside a parent over the whole face.
const MouseRecord NAVIGATOR_MOUSE_LIST[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
    {MOUSE_PARENT, {0, 0, 125, 109}, -1, 0, 0, 0, false},
    {MOUSE_CHILD, {4, 90, 22, 18}, 5, 0, 0x20000000, 0, true},
    {MOUSE_CHILD, {70, 92, 22, 15}, 2, 0, 0x20200000, 0, true},
    {MOUSE_CHILD, {99, 92, 22, 15}, 1, 0, 0x20200000, 0, true},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, false},
};

TEST(NavigatorRecords, AsLoaded) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("wayhelm"));
  const std::vector<ELEMENT_HEADER*> tree =
      gaugetest::expect_gauge_records(gauge, "wayhelm", 100, NAVIGATOR_ELEMENTS);
  ASSERT_EQ(tree.size(), std::size(NAVIGATOR_ELEMENTS));

  const auto* distance = reinterpret_cast<const ELEMENT_STRING*>(tree[1]);
  const auto* name = reinterpret_cast<const ELEMENT_STRING*>(tree[2]);
  gaugetest::expect_string(*distance, STRINGS[0]);
  gaugetest::expect_string(*name, STRINGS[1]);
  EXPECT_NE(distance->callback, name->callback);

  const auto* sprite = reinterpret_cast<const ELEMENT_SPRITE*>(tree[3]);
  for (int g = 0; g < 2; ++g) {
    expect_bare_var(sprite->group[g].source, 0, "an unused sprite group");
    EXPECT_EQ(sprite->group[g].callback, nullptr) << "group " << g + 1;
    EXPECT_EQ(sprite->group[g].factor, 0.0) << "group " << g + 1;
  }
  expect_bare_var(sprite->group[2].source, 1, "the turning group");
  EXPECT_NE(sprite->group[2].callback, nullptr);
  EXPECT_EQ(sprite->group[2].factor, -1.0);
  EXPECT_EQ(sprite->texture_factor[0], 3.5f);
  EXPECT_EQ(sprite->texture_factor[1], 3.5f);
  EXPECT_TRUE(all_zero(sprite->host_work_188, sizeof sprite->host_work_188));
}

TEST(NavigatorRecords, MouseListAndBitmapsAsInstalled) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("wayhelm"));
  gauge.install();

  gaugetest::expect_mouse_list(gauge, NAVIGATOR_MOUSE_LIST);
  ASSERT_NE(gauge.mouse_size(), nullptr);
  EXPECT_EQ(gauge.mouse_size()->width, 125);
  EXPECT_EQ(gauge.mouse_size()->height, 109);

  gaugetest::expect_loaded_bitmaps(gauge, NAVIGATOR_ELEMENTS);
  gauge.kill();
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
