// The radio compass's records as the host reads them from the module: the
// gauge header, the element tree, the scale and the mouse list, field by field.
#include <gtest/gtest.h>

#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"
#include "tests/support/record_expect.h"

namespace {

using gaugetest::all_zero;
using gaugetest::ElementRecord;
using gaugetest::expect_bare_var;
using gaugetest::MouseRecord;
using gaugetest::ScalePoint;

// Back to front, each the only child of the one before.
const ElementRecord COMPASS_ELEMENTS[] = {
    {"compass_background", ELEMENT_KIND_STATIC_IMAGE, 1000, {0, 0}, {0, 0}, 0x1, false, 272, 272, 8},
    {"compass_face", ELEMENT_KIND_ICON, 2000, {0, 0}, {0, 0}, 0x4001, false, 272, 272, 24},
    {"compass_needle", ELEMENT_KIND_NEEDLE, 3000, {136, 136}, {50, 10}, 0x4003, false, 165, 21, 8},
};

// Each entry pairs a point with the value shown there. Measured from {136, 136}, the needle's
// place in the table above, 0 is 100 pixels straight up, 180 is 98 down and 270 is 100 to the
// left. The last point, 359, is two pixels left of the first, so the scale stops just short of a
// full turn.
const ScalePoint COMPASS_SCALE[] = {
    {{136, 36}, 0.0}, {{137, 234}, 180.0}, {{36, 133}, 270.0}, {{134, 36}, 359.0}};

// One parent carrying the help id; no area acts.
const MouseRecord COMPASS_MOUSE_LIST[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0xA005, 0, 0, false},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, false},
};

// Neither install nor initialize is called, so the work spaces are seen as the module supplies
// them.
TEST(RadioCompassRecords, AsLoaded) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("ostrevane"));
  const std::vector<ELEMENT_HEADER*> tree =
      gaugetest::expect_gauge_records(gauge, "Radio_Compass_Gauge", 57, COMPASS_ELEMENTS);
  // Stops the test before tree[1] and tree[2] are indexed; the tree follows the table's order, so
  // those are the face and the needle.
  ASSERT_EQ(tree.size(), std::size(COMPASS_ELEMENTS));

  const auto* face = reinterpret_cast<const ELEMENT_ICON*>(tree[1]);
  expect_bare_var(face->source, 0, "face source");
  EXPECT_EQ(face->callback, nullptr);
  EXPECT_EQ(face->icon_parameter, 1u);
  EXPECT_TRUE(all_zero(face->host_work_92, sizeof face->host_work_92));
  EXPECT_TRUE(all_zero(face->host_work_116, sizeof face->host_work_116));

  const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(tree[2]);
  expect_bare_var(needle->source, 1, "needle source");
  // The address depends on where the module is loaded, so only its presence can be checked. It
  // must be there, because the direction reaches the needle through this callback and not through
  // its own source.
  EXPECT_NE(needle->callback, nullptr);
  // In the 165 by 21 bitmap the tip is on row 10, the middle one, and 104 pixels to the right of
  // the {50, 10} in the needle's row of the table.
  EXPECT_EQ(needle->tip.x, 154);
  EXPECT_EQ(needle->tip.y, 10);
  EXPECT_EQ(needle->needle_parameter, 0);
  EXPECT_TRUE(all_zero(needle->host_work_92, sizeof needle->host_work_92));
  EXPECT_TRUE(all_zero(needle->host_work_124, sizeof needle->host_work_124));
  gaugetest::expect_scale(*needle, COMPASS_SCALE);
}

TEST(RadioCompassRecords, MouseListAndBitmapsAsInstalled) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("ostrevane"));
  // The mouse list, its size and the loaded bitmaps are filled in by install; initialize is not
  // needed for them.
  gauge.install();

  gaugetest::expect_mouse_list(gauge, COMPASS_MOUSE_LIST);
  ASSERT_NE(gauge.mouse_size(), nullptr);
  EXPECT_EQ(gauge.mouse_size()->width, 272);
  EXPECT_EQ(gauge.mouse_size()->height, 272);

  gaugetest::expect_loaded_bitmaps(gauge, COMPASS_ELEMENTS);
  // The bitmaps are compared before the kill, and the problems read after it, so any the kill
  // itself causes are counted.
  gauge.kill();
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
