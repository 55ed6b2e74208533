/*
 * Compares the records a gauge exposes with tables of expected values and reports differences
 * through gtest, labelling most of them with the record's name or index. Most checks are EXPECTs,
 * so one run lists many mismatches. An ASSERT, break or early return stands where going on would
 * index past a table or read through a null pointer. An ASSERT leaves only the function it is in,
 * so the calling test carries on. The chain walk hands back the elements it reached, for the
 * caller to cast and check further.
 */
#include "tests/support/record_expect.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gaugetest {

// Compares raw bytes, so padding counts and a double of -0.0 fails because its sign bit is set. A
// size of 0 gives true.
bool all_zero(const void* bytes, size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

void expect_bare_var(const MODULE_VAR& var, UINT32 token, const char* where) {
  EXPECT_EQ(var.token, token) << where;
  EXPECT_EQ(var.host_word_4, 0u) << where;
  EXPECT_EQ(var.host_word_8, 0u) << where;
  EXPECT_TRUE(all_zero(&var.value, sizeof var.value)) << where;
  EXPECT_TRUE(all_zero(var.host_work, sizeof var.host_work)) << where;
}

// The result may be shorter than `records`, so callers must check its size before indexing. With
// three records and a second element whose next_list is null, one missing-list failure is added
// and two elements come back.
std::vector<ELEMENT_HEADER*> expect_element_chain(gaugehost::Gauge& gauge,
                                                  std::span<const ElementRecord> records) {
  std::vector<ELEMENT_HEADER*> tree;
  ELEMENT_HEADER* element = gauge.root();
  for (size_t i = 0; i < records.size(); ++i) {
    const ElementRecord& r = records[i];
    // ADD_FAILURE does not leave the function, so the break is what keeps the null element from
    // being read below.
    if (element == nullptr) {
      ADD_FAILURE() << r.name << " is missing from the tree";
      break;
    }
    tree.push_back(element);
    EXPECT_EQ(element->kind, r.kind) << r.name;
    EXPECT_EQ(element->bitmap_id, r.bitmap) << r.name;
    EXPECT_EQ(element->position.x, r.position.x) << r.name;
    EXPECT_EQ(element->position.y, r.position.y) << r.name;
    EXPECT_EQ(element->offset.x, r.offset.x) << r.name;
    EXPECT_EQ(element->offset.y, r.offset.y) << r.name;
    // Compares addresses, not contents: each element must point back to this very gauge's header.
    EXPECT_EQ(element->gauge_header, &gauge.header()) << r.name;
    EXPECT_EQ(element->image_flags, r.flags) << r.name;
    EXPECT_EQ(element->second_flags, 0u) << r.name;
    EXPECT_EQ(element->reserved, 0u) << r.name;
    EXPECT_EQ(element->failure_list != nullptr, r.failures) << r.name;
    EXPECT_TRUE(all_zero(element->host_work_16, sizeof element->host_work_16)) << r.name;
    EXPECT_TRUE(all_zero(element->host_work_36, sizeof element->host_work_36)) << r.name;
    // The last element must have a null next_list, so a gauge with more elements than the table
    // fails here.
    if (i + 1 == records.size()) {
      EXPECT_EQ(element->next_list, nullptr) << r.name;
      break;
    }
    if (element->next_list == nullptr) {
      ADD_FAILURE() << r.name << " has no next list";
      break;
    }
    // The list ends with a null entry, so null at index 1 means a single child.
    EXPECT_EQ(element->next_list[1], nullptr) << r.name << ": a next list of one";
    element = element->next_list[0];
  }
  return tree;
}

std::vector<ELEMENT_HEADER*> expect_gauge_records(gaugehost::Gauge& gauge, const char* name, UINT32 size_mm,
                                                  std::span<const ElementRecord> records) {
  EXPECT_STREQ(gauge.header().name, name);
  EXPECT_EQ(gauge.header().default_size_mm, size_mm);
  const std::vector<ELEMENT_HEADER*> tree = expect_element_chain(gauge, records);
  // Without a root there is nothing to cast below.
  if (tree.empty()) return tree;
  EXPECT_EQ(tree[0]->kind, ELEMENT_KIND_STATIC_IMAGE) << "the root is the background";
  // The EXPECT above does not stop the function, and the cast below is valid only for this kind.
  if (tree[0]->kind != ELEMENT_KIND_STATIC_IMAGE) return tree;
  const auto* background = reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(tree[0]);
  EXPECT_EQ(background->loaded_image, nullptr);
  EXPECT_TRUE(all_zero(background->host_work, sizeof background->host_work));
  return tree;
}

// Pairs by index, so the table must follow the order of the host's element list. Equal sizes are
// asserted first because the loop indexes both.
void expect_loaded_bitmaps(const gaugehost::Gauge& gauge, std::span<const ElementRecord> records) {
  ASSERT_EQ(gauge.elements().size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const gaugehost::ElementState& s = gauge.state_at(i);
    if (records[i].bitmap < 0) {
      EXPECT_EQ(s.bitmap, nullptr) << records[i].name;
      continue;
    }
    // Leaves the whole function, so records after the first missing bitmap go unchecked.
    ASSERT_NE(s.bitmap, nullptr) << records[i].name;
    EXPECT_EQ(s.bitmap->width, records[i].width) << records[i].name;
    EXPECT_EQ(s.bitmap->height, records[i].height) << records[i].name;
    EXPECT_EQ(s.bitmap->bits_per_pixel, records[i].bits_per_pixel) << records[i].name;
  }
}

// The string's own element header is not compared here; the chain walk does that.
void expect_string(const ELEMENT_STRING& string, const StringRecord& record) {
  const char* const where = record.name;
  // All three source slots are checked, so the table needs a token for each, even one the string
  // does not use.
  for (int i = 0; i < 3; ++i) expect_bare_var(string.source[i], record.tokens[i], where);
  EXPECT_NE(string.callback, nullptr) << where;
  EXPECT_EQ(string.text_buffer, nullptr) << where;
  EXPECT_EQ(string.box_size.x, record.box.x) << where;
  EXPECT_EQ(string.box_size.y, record.box.y) << where;
  EXPECT_EQ(string.text_colour, record.text_colour) << where;
  EXPECT_EQ(string.background_colour, 0u) << where;
  EXPECT_EQ(string.third_colour, 0x5C5C5Cu) << where;
  const char face[] = "Courier New Bold";
  // The zeroed array is as large as the field, and the face fills its first 17 bytes, terminator
  // included. Comparing the full length also catches stray bytes after the terminator, which a
  // string comparison would miss.
  char want_face[sizeof string.font_face] = {};
  std::copy(std::begin(face), std::end(face), want_face);
  EXPECT_TRUE(std::equal(std::begin(want_face), std::end(want_face), std::begin(string.font_face)))
      << where << ": the font face, zero-filled";
  EXPECT_EQ(string.font_weight, 400u) << where;
  EXPECT_EQ(string.charset, 1u) << where;
  EXPECT_EQ(string.format_flags, 0x25u) << where;
  EXPECT_EQ(string.max_length, record.max_length) << where;
  EXPECT_TRUE(all_zero(string.host_work_144, sizeof string.host_work_144)) << where;
  EXPECT_TRUE(all_zero(string.host_work_188, sizeof string.host_work_188)) << where;
  EXPECT_TRUE(all_zero(string.host_work_200, sizeof string.host_work_200)) << where;
  EXPECT_TRUE(all_zero(string.host_work_220, sizeof string.host_work_220)) << where;
  EXPECT_TRUE(all_zero(string.host_work_296, sizeof string.host_work_296)) << where;
}

void expect_scale(const ELEMENT_NEEDLE& needle, std::span<const ScalePoint> scale) {
  // Stops on a different count, since the loop indexes the needle's scale by the table's size.
  ASSERT_EQ(needle.scale_count, scale.size());
  for (size_t i = 0; i < scale.size(); ++i) {
    EXPECT_EQ(needle.scale[i].point.x, scale[i].point.x) << "scale point " << i;
    EXPECT_EQ(needle.scale[i].point.y, scale[i].point.y) << "scale point " << i;
    // An exact comparison with no tolerance, so the table must hold the very double the module
    // stores.
    EXPECT_EQ(needle.scale[i].value, scale[i].value) << "scale point " << i;
    EXPECT_TRUE(all_zero(needle.scale[i].host_work, sizeof needle.scale[i].host_work)) << "scale point " << i;
  }
}

void expect_mouse_list(const gaugehost::Gauge& gauge, std::span<const MouseRecord> records) {
  ASSERT_EQ(gauge.mouse_list().size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const MOUSERECT& got = *gauge.mouse_list()[i];
    const MouseRecord& want = records[i];
    // Messages count mouse records from 1, so index 0 is reported as record 1, whereas scale
    // points count from 0.
    EXPECT_EQ(got.type, want.type) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.x, want.box.x) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.y, want.box.y) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.width, want.box.width) << "mouse record " << i + 1;
    EXPECT_EQ(got.box.height, want.box.height) << "mouse record " << i + 1;
    EXPECT_EQ(got.cursor, want.cursor) << "mouse record " << i + 1;
    EXPECT_EQ(got.help_id, want.help_id) << "mouse record " << i + 1;
    EXPECT_EQ(got.mouse_flags, want.flags) << "mouse record " << i + 1;
    EXPECT_EQ(got.event_id, want.event_id) << "mouse record " << i + 1;
    // The table says only whether a handler is present, so a wrong but non-null function passes.
    EXPECT_EQ(got.function != nullptr, want.function) << "mouse record " << i + 1;
    EXPECT_EQ(got.extra, 0u) << "mouse record " << i + 1;
  }
}

}  // namespace gaugetest
