// The flap indicator's records as the host reads them from the module: the
// gauge header, the element tree, the scale, the failure list and the mouse
// list, field by field, and the bitmaps the host loads for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/gauge.h"
#include "tests/support/module_paths.h"

namespace {

bool all_zero(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

struct ElementRecord {
  const char* name;
  ELEMENT_KIND kind;
  SINT32 bitmap;
  PIXPOINT position;
  PIXPOINT offset;
  UINT32 flags;
  bool failures;
  int width, height, bits_per_pixel;  // of the bitmap the host loads
};

// Back to front, each the only child of the one before.
const ElementRecord ELEMENTS[] = {
    {"flap_background", ELEMENT_KIND_STATIC_IMAGE, 4096, {0, 0}, {0, 0}, 0x3, false, 200, 204, 8},
    {"flap_lit_face", ELEMENT_KIND_ICON, 5632, {26, 26}, {0, 0}, 0x7, false, 151, 151, 8},
    {"flap_needle", ELEMENT_KIND_NEEDLE, 5376, {103, 101}, {5, 3}, 0x3, true, 80, 7, 8},
};

struct ScalePoint {
  PIXPOINT point;
  double value;
};

const ScalePoint SCALE[] = {{{101, 8}, 0.0}, {{190, 124}, 8192.0}, {{41, 173}, 16383.0}};

struct MouseRecord {
  MOUSE_RECORD_TYPE type;
  MOUSE_BOX box;
  SINT32 cursor;
  UINT32 help_id;
  UINT32 flags;
  UINT32 event_id;
  bool function;
};

const MouseRecord MOUSE_LIST[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0xA015, 0, 0, false},
    {MOUSE_CHILD, {0, 0, 100, 50}, 5, 0, 0x20000000, 0x1003B, false},
    {MOUSE_CHILD, {0, 150, 100, 50}, 5, 0, 0x20000000, 0x10043, false},
    {MOUSE_CHILD, {101, 0, 100, 200}, 5, 0, 0x20800000, 0, true},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, false},
};

void expect_bare_var(const MODULE_VAR& var, UINT32 token, const char* where) {
  EXPECT_EQ(var.token, token) << where;
  EXPECT_EQ(var.host_word_4, 0u) << where;
  EXPECT_EQ(var.host_word_8, 0u) << where;
  EXPECT_TRUE(all_zero(&var.value, sizeof var.value)) << where;
  EXPECT_TRUE(all_zero(var.host_work, sizeof var.host_work)) << where;
}

TEST(FlapIndicatorRecords, AsLoaded) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("merrowdial"));
  const GAUGEHDR& header = gauge.header();
  EXPECT_STREQ(header.name, "merrowdial");
  EXPECT_EQ(header.default_size_mm, 65u);

  ELEMENT_HEADER* element = gauge.root();
  std::vector<ELEMENT_HEADER*> tree;
  for (const ElementRecord& r : ELEMENTS) {
    ASSERT_NE(element, nullptr) << r.name;
    tree.push_back(element);
    EXPECT_EQ(element->kind, r.kind) << r.name;
    EXPECT_EQ(element->bitmap_id, r.bitmap) << r.name;
    EXPECT_EQ(element->position.x, r.position.x) << r.name;
    EXPECT_EQ(element->position.y, r.position.y) << r.name;
    EXPECT_EQ(element->offset.x, r.offset.x) << r.name;
    EXPECT_EQ(element->offset.y, r.offset.y) << r.name;
    EXPECT_EQ(element->gauge_header, &header) << r.name;
    EXPECT_EQ(element->image_flags, r.flags) << r.name;
    EXPECT_EQ(element->second_flags, 0u) << r.name;
    EXPECT_EQ(element->reserved, 0u) << r.name;
    EXPECT_EQ(element->failure_list != nullptr, r.failures) << r.name;
    EXPECT_TRUE(all_zero(element->host_work_16, sizeof element->host_work_16)) << r.name;
    EXPECT_TRUE(all_zero(element->host_work_36, sizeof element->host_work_36)) << r.name;
    if (&r == &ELEMENTS[std::size(ELEMENTS) - 1]) {
      EXPECT_EQ(element->next_list, nullptr) << r.name;
      break;
    }
    ASSERT_NE(element->next_list, nullptr) << r.name;
    EXPECT_EQ(element->next_list[1], nullptr) << r.name << ": a next list of one";
    element = element->next_list[0];
  }

  const auto* background = reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(tree[0]);
  EXPECT_EQ(background->loaded_image, nullptr);
  EXPECT_TRUE(all_zero(background->host_work, sizeof background->host_work));

  const auto* lit_face = reinterpret_cast<const ELEMENT_ICON*>(tree[1]);
  expect_bare_var(lit_face->source, 1, "lit face source");
  EXPECT_NE(lit_face->callback, nullptr);
  EXPECT_EQ(lit_face->icon_parameter, 1u);
  EXPECT_TRUE(all_zero(lit_face->host_work_92, sizeof lit_face->host_work_92));
  EXPECT_TRUE(all_zero(lit_face->host_work_116, sizeof lit_face->host_work_116));

  const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(tree[2]);
  expect_bare_var(needle->source, 329, "needle source");
  EXPECT_NE(needle->callback, nullptr);
  EXPECT_NE(needle->callback, lit_face->callback);
  EXPECT_EQ(needle->tip.x, 79);
  EXPECT_EQ(needle->tip.y, 3);
  EXPECT_EQ(needle->needle_parameter, 360);
  EXPECT_TRUE(all_zero(needle->host_work_92, sizeof needle->host_work_92));
  EXPECT_TRUE(all_zero(needle->host_work_124, sizeof needle->host_work_124));
  ASSERT_EQ(needle->scale_count, std::size(SCALE));
  for (size_t i = 0; i < std::size(SCALE); ++i) {
    EXPECT_EQ(needle->scale[i].point.x, SCALE[i].point.x) << "scale point " << i;
    EXPECT_EQ(needle->scale[i].point.y, SCALE[i].point.y) << "scale point " << i;
    EXPECT_EQ(needle->scale[i].value, SCALE[i].value) << "scale point " << i;
    EXPECT_TRUE(all_zero(needle->scale[i].host_work, sizeof needle->scale[i].host_work))
        << "scale point " << i;
  }
  ASSERT_NE(needle->header.failure_list, nullptr);
  EXPECT_EQ(needle->header.failure_list[0].key, 1u);
  EXPECT_EQ(needle->header.failure_list[0].action, 0u);
  EXPECT_EQ(needle->header.failure_list[1].key, 0u);
  EXPECT_EQ(needle->header.failure_list[1].action, 0u);
}

TEST(FlapIndicatorRecords, MouseListAndBitmapsAsInstalled) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("merrowdial"));
  gauge.install();

  ASSERT_EQ(gauge.mouse_list().size(), std::size(MOUSE_LIST));
  for (size_t i = 0; i < std::size(MOUSE_LIST); ++i) {
    const MOUSERECT& got = *gauge.mouse_list()[i];
    const MouseRecord& want = MOUSE_LIST[i];
    EXPECT_EQ(got.type, want.type) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.x, want.box.x) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.y, want.box.y) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.width, want.box.width) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.height, want.box.height) << "mouse record " << i + 1;
    EXPECT_EQ(got.cursor, want.cursor) << "mouse record " << i + 1;
    EXPECT_EQ(got.help_id, want.help_id) << "mouse record " << i + 1;
    EXPECT_EQ(got.mouse_flags, want.flags) << "mouse record " << i + 1;
    EXPECT_EQ(got.event_id, want.event_id) << "mouse record " << i + 1;
    EXPECT_EQ(got.function != nullptr, want.function) << "mouse record " << i + 1;
    EXPECT_EQ(got.extra, 0u) << "mouse record " << i + 1;
  }
  ASSERT_NE(gauge.mouse_size(), nullptr);
  EXPECT_EQ(gauge.mouse_size()->width, 200);
  EXPECT_EQ(gauge.mouse_size()->height, 204);

  ASSERT_EQ(gauge.elements().size(), std::size(ELEMENTS));
  for (size_t i = 0; i < std::size(ELEMENTS); ++i) {
    const gaugehost::ElementState& s = gauge.state_at(i);
    ASSERT_NE(s.bitmap, nullptr) << ELEMENTS[i].name;
    EXPECT_EQ(s.bitmap->width, ELEMENTS[i].width) << ELEMENTS[i].name;
    EXPECT_EQ(s.bitmap->height, ELEMENTS[i].height) << ELEMENTS[i].name;
    EXPECT_EQ(s.bitmap->bits_per_pixel, ELEMENTS[i].bits_per_pixel) << ELEMENTS[i].name;
  }
  gauge.kill();
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
