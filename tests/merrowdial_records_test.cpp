// The flap indicator's records as the host reads them from the module: the
// gauge header, the element tree, the scale, the failure list and the mouse
// list, field by field, and the bitmaps the host loads for them.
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
const ElementRecord FLAP_ELEMENTS[] = {
    {"flap_background", ELEMENT_KIND_STATIC_IMAGE, 4096, {0, 0}, {0, 0}, 0x3, false, 200, 204, 8},
    {"flap_lit_face", ELEMENT_KIND_ICON, 5632, {26, 26}, {0, 0}, 0x7, false, 151, 151, 8},
    {"flap_needle", ELEMENT_KIND_NEEDLE, 5376, {103, 101}, {5, 3}, 0x3, true, 80, 7, 8},
};

// The values ascend from 0.0 to 16383.0, the same two limits the needle's callback clamps to, so a
// shown value cannot fall off the scale.
const ScalePoint FLAP_SCALE[] = {{{101, 8}, 0.0}, {{190, 124}, 8192.0}, {{41, 173}, 16383.0}};

// The children are the click areas as x, y, width and height. The upper two carry the event id the
// host sends; the lever carries 0 there, because the gauge itself sends its event with the
// position of the click.
const MouseRecord FLAP_MOUSE_LIST[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0xA015, 0, 0, false},
    {MOUSE_CHILD, {0, 0, 100, 50}, 5, 0, 0x20000000, 0x1003B, false},
    {MOUSE_CHILD, {0, 150, 100, 50}, 5, 0, 0x20000000, 0x10043, false},
    {MOUSE_CHILD, {101, 0, 100, 200}, 5, 0, 0x20800000, 0, true},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, false},
};

// Nothing is installed here, so the fields are those the module was loaded with and no kill is
// needed.
TEST(FlapIndicatorRecords, AsLoaded) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("merrowdial"));
  const std::vector<ELEMENT_HEADER*> tree =
      gaugetest::expect_gauge_records(gauge, "merrowdial", 65, FLAP_ELEMENTS);
  ASSERT_EQ(tree.size(), std::size(FLAP_ELEMENTS));

  const auto* lit_face = reinterpret_cast<const ELEMENT_ICON*>(tree[1]);
  // Token 1 supplies only the number the lit face hands back. The light that hides or shows it is
  // token 10, a separate variable the module looks up itself.
  expect_bare_var(lit_face->source, 1, "lit face source");
  EXPECT_NE(lit_face->callback, nullptr);
  EXPECT_EQ(lit_face->icon_parameter, 1u);
  EXPECT_TRUE(all_zero(lit_face->host_work_92, sizeof lit_face->host_work_92));
  EXPECT_TRUE(all_zero(lit_face->host_work_116, sizeof lit_face->host_work_116));

  const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(tree[2]);
  expect_bare_var(needle->source, 329, "needle source");
  EXPECT_NE(needle->callback, nullptr);
  EXPECT_NE(needle->callback, lit_face->callback);
  // The needle's bitmap is 80 by 7, so the tip is its last column, 79, in the middle row, 3 of 0
  // to 6.
  EXPECT_EQ(needle->tip.x, 79);
  EXPECT_EQ(needle->tip.y, 3);
  EXPECT_EQ(needle->needle_parameter, 360);
  EXPECT_TRUE(all_zero(needle->host_work_92, sizeof needle->host_work_92));
  EXPECT_TRUE(all_zero(needle->host_work_124, sizeof needle->host_work_124));
  gaugetest::expect_scale(*needle, FLAP_SCALE);
  ASSERT_NE(needle->header.failure_list, nullptr);
  EXPECT_EQ(needle->header.failure_list[0].key, 1u);
  EXPECT_EQ(needle->header.failure_list[0].action, 0u);
  // A key of 0 ends the list, which therefore holds one real entry.
  EXPECT_EQ(needle->header.failure_list[1].key, 0u);
  EXPECT_EQ(needle->header.failure_list[1].action, 0u);
}

TEST(FlapIndicatorRecords, MouseListAndBitmapsAsInstalled) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("merrowdial"));
  gauge.install();

  gaugetest::expect_mouse_list(gauge, FLAP_MOUSE_LIST);
  // Install gives the mouse list the size of the loaded background, hence the same 200 by 204 as
  // flap_background above.
  ASSERT_NE(gauge.mouse_size(), nullptr);
  EXPECT_EQ(gauge.mouse_size()->width, 200);
  EXPECT_EQ(gauge.mouse_size()->height, 204);

  gaugetest::expect_loaded_bitmaps(gauge, FLAP_ELEMENTS);
  // Comes after the last look at the mouse list and bitmaps, and before the check for problems,
  // which then covers kill as well.
  gauge.kill();
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
