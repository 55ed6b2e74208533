// The radio compass's records as the host reads them from the module: the
// gauge header, the element tree, the scale and the mouse list, field by field.
#include <gtest/gtest.h>

#include <algorithm>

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
  int width, height, bits_per_pixel;  // of the bitmap the host loads
};

// Back to front, each the only child of the one before.
const ElementRecord ELEMENTS[] = {
    {"compass_background", ELEMENT_KIND_STATIC_IMAGE, 1000, {0, 0}, {0, 0}, 0x1, 272, 272, 8},
    {"compass_face", ELEMENT_KIND_ICON, 2000, {0, 0}, {0, 0}, 0x4001, 272, 272, 24},
    {"compass_needle", ELEMENT_KIND_NEEDLE, 3000, {136, 136}, {50, 10}, 0x4003, 165, 21, 8},
};

struct ScalePoint {
  PIXPOINT point;
  double value;
};

const ScalePoint SCALE[] = {{{136, 36}, 0.0}, {{137, 234}, 180.0}, {{36, 133}, 270.0}, {{134, 36}, 359.0}};

struct MouseRecord {
  MOUSE_RECORD_TYPE type;
  SINT32 cursor;
  UINT32 help_id;
};

// Boxes, flags, events, functions and extra words are all zero.
const MouseRecord MOUSE_LIST[] = {
    {MOUSE_PARENT, -1, 0xA005},
    {MOUSE_END_OF_PARENT, -1, 0},
    {MOUSE_END_OF_LIST, -1, 0},
};

void expect_bare_var(const MODULE_VAR& var, UINT32 token, const char* where) {
  EXPECT_EQ(var.token, token) << where;
  EXPECT_EQ(var.host_word_4, 0u) << where;
  EXPECT_EQ(var.host_word_8, 0u) << where;
  EXPECT_TRUE(all_zero(&var.value, sizeof var.value)) << where;
  EXPECT_TRUE(all_zero(var.host_work, sizeof var.host_work)) << where;
}

TEST(RadioCompassRecords, AsLoaded) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("ostrevane"));
  const GAUGEHDR& header = gauge.header();
  EXPECT_STREQ(header.name, "Radio_Compass_Gauge");
  EXPECT_EQ(header.default_size_mm, 57u);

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
    EXPECT_EQ(element->failure_list, nullptr) << r.name;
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

  const auto* face = reinterpret_cast<const ELEMENT_ICON*>(tree[1]);
  expect_bare_var(face->source, 0, "face source");
  EXPECT_EQ(face->callback, nullptr);
  EXPECT_EQ(face->icon_parameter, 1u);
  EXPECT_TRUE(all_zero(face->host_work_92, sizeof face->host_work_92));
  EXPECT_TRUE(all_zero(face->host_work_116, sizeof face->host_work_116));

  const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(tree[2]);
  expect_bare_var(needle->source, 1, "needle source");
  EXPECT_NE(needle->callback, nullptr);
  EXPECT_EQ(needle->tip.x, 154);
  EXPECT_EQ(needle->tip.y, 10);
  EXPECT_EQ(needle->needle_parameter, 0);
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
}

TEST(RadioCompassRecords, MouseListAndBitmapsAsInstalled) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("ostrevane"));
  gauge.install();

  ASSERT_EQ(gauge.mouse_list().size(), std::size(MOUSE_LIST));
  for (size_t i = 0; i < std::size(MOUSE_LIST); ++i) {
    const MOUSERECT& got = *gauge.mouse_list()[i];
    EXPECT_EQ(got.type, MOUSE_LIST[i].type) << "mouse record " << i + 1;
    EXPECT_EQ(got.cursor, MOUSE_LIST[i].cursor) << "mouse record " << i + 1;
    EXPECT_EQ(got.help_id, MOUSE_LIST[i].help_id) << "mouse record " << i + 1;
    EXPECT_TRUE(all_zero(&got.box, sizeof got.box)) << "mouse record " << i + 1;
    EXPECT_EQ(got.mouse_flags, 0u) << "mouse record " << i + 1;
    EXPECT_EQ(got.event_id, 0u) << "mouse record " << i + 1;
    EXPECT_EQ(got.function, nullptr) << "mouse record " << i + 1;
    EXPECT_EQ(got.extra, 0u) << "mouse record " << i + 1;
  }
  ASSERT_NE(gauge.mouse_size(), nullptr);
  EXPECT_EQ(gauge.mouse_size()->width, 272);
  EXPECT_EQ(gauge.mouse_size()->height, 272);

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
