// The one table of element kinds: each kind the records know has a row that
// fits its record, and a record's sources are found where the row says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/records/kinds.h"

namespace {

using gaugehost::element_kind;
using gaugehost::ElementKind;
using gaugehost::Source;

struct Row {
  UINT32 kind;
  const char* name;
  size_t size;
  size_t sources;  // the host variables fed before each update
  bool called;     // each source with a callback of its own
};

const Row ROWS[] = {
    {ELEMENT_KIND_STATIC_IMAGE, "static image", sizeof(ELEMENT_STATIC_IMAGE), 0, false},
    {ELEMENT_KIND_NEEDLE, "needle", sizeof(ELEMENT_NEEDLE), 1, true},
    {ELEMENT_KIND_STRING, "string", sizeof(ELEMENT_STRING), 3, false},
    {ELEMENT_KIND_ICON, "icon", sizeof(ELEMENT_ICON), 1, true},
    {ELEMENT_KIND_SPRITE, "sprite", sizeof(ELEMENT_SPRITE), 3, true},
};

TEST(RecordsElementKinds, EachKnownKindHasOneRowThatFitsItsRecord) {
  EXPECT_EQ(gaugehost::element_kinds().size(), std::size(ROWS));
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.name);
    const ElementKind* kind = element_kind(row.kind);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->kind, row.kind);
    EXPECT_STREQ(kind->name, row.name);
    EXPECT_EQ(kind->size, row.size);
    EXPECT_EQ(kind->sources.size(), row.sources);
    // Only the background may stand at the root; only a string draws no bitmap.
    EXPECT_EQ(kind->background, row.kind == ELEMENT_KIND_STATIC_IMAGE);
    EXPECT_EQ(kind->bitmap, row.kind != ELEMENT_KIND_STRING);
    for (const gaugehost::Field& field : kind->fields) {
      EXPECT_GE(field.at, sizeof(ELEMENT_HEADER)) << field.name;
      EXPECT_LE(field.at + field.size, kind->size) << field.name;
    }
    // A change is said by the one field it falls in: no two fields share a
    // byte or a name.
    std::vector<gaugehost::Field> fields(kind->fields.begin(), kind->fields.end());
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (size_t i = 1; i < fields.size(); ++i) {
      EXPECT_GE(fields[i].at, fields[i - 1].at + fields[i - 1].size)
          << fields[i].name << " within " << fields[i - 1].name;
      for (size_t j = 0; j < i; ++j) EXPECT_STRNE(fields[i].name, fields[j].name);
    }
    for (const gaugehost::Routine& routine : kind->routines)
      EXPECT_LE(routine.at + sizeof(void*), kind->size) << routine.what;
    for (const Source& source : kind->sources) {
      EXPECT_LE(source.var + sizeof(MODULE_VAR), kind->size);
      EXPECT_EQ(source.callback != Source::NONE, row.called);
      if (row.called) {
        EXPECT_LE(source.callback + sizeof(ELEMENT_CALLBACK), kind->size);
      }
    }
  }
  for (const gaugehost::Field& field : gaugehost::header_fields())
    EXPECT_LE(field.at + field.size, sizeof(ELEMENT_HEADER)) << field.name;
}

TEST(RecordsElementKinds, KindsTheHostDoesNotKnowHaveNoRow) {
  for (UINT32 kind : {3u, 5u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(element_kind(kind), nullptr) << kind;
}

FLOAT64 GAUGE_CALL second_group(MODULE_VAR*) { return 2.0; }

// Each sprite group in turn: the host feeds and calls them in their order.
TEST(RecordsElementKinds, ASourceIsReadWhereItsRowSaysInTheRecord) {
  ELEMENT_SPRITE sprite;
  std::memset(&sprite, 0, sizeof sprite);
  for (UINT32 g = 0; g < 3; ++g) sprite.group[g].source.token = 70 + g;
  sprite.group[1].callback = second_group;
  const ElementKind* kind = element_kind(ELEMENT_KIND_SPRITE);
  ASSERT_NE(kind, nullptr);
  ASSERT_EQ(kind->sources.size(), 3u);
  EXPECT_TRUE(kind->grouped);
  for (size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(&kind->sources[g].var_in(&sprite), &sprite.group[g].source);
    EXPECT_EQ(kind->sources[g].callback_in(&sprite), g == 1 ? second_group : nullptr);
  }
  // A string's sources are fed for its text callback, none called on its own.
  ELEMENT_STRING string;
  std::memset(&string, 0, sizeof string);
  const ElementKind* text = element_kind(ELEMENT_KIND_STRING);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text);
  for (size_t i = 0; i < text->sources.size(); ++i) {
    EXPECT_EQ(&text->sources[i].var_in(&string), &string.source[i]);
    EXPECT_EQ(text->sources[i].callback_in(&string), nullptr);
  }
}

// Every function pointer a record holds is one of the kind's routines: the
// load refuses each that is not the module's code, and the instruction scan
// starts from each. A sprite has one per source group, the third turning its
// texture.
TEST(RecordsElementKinds, EveryCallbackOfARecordIsAmongItsRoutines) {
  const struct {
    UINT32 kind;
    std::vector<size_t> callbacks;
  } cases[] = {
      {ELEMENT_KIND_STATIC_IMAGE, {}},
      {ELEMENT_KIND_NEEDLE, {offsetof(ELEMENT_NEEDLE, callback)}},
      {ELEMENT_KIND_STRING, {offsetof(ELEMENT_STRING, callback)}},
      {ELEMENT_KIND_ICON, {offsetof(ELEMENT_ICON, callback)}},
      {ELEMENT_KIND_SPRITE,
       {offsetof(ELEMENT_SPRITE, group[0].callback), offsetof(ELEMENT_SPRITE, group[1].callback),
        offsetof(ELEMENT_SPRITE, group[2].callback)}},
  };
  for (const auto& c : cases) {
    const ElementKind* kind = element_kind(c.kind);
    ASSERT_NE(kind, nullptr) << c.kind;
    SCOPED_TRACE(kind->name);
    std::vector<size_t> listed;
    for (const gaugehost::Routine& routine : kind->routines) listed.push_back(routine.at);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.callbacks);
    // Each source's own callback is among them.
    for (const Source& source : kind->sources) {
      if (source.callback == Source::NONE) continue;
      EXPECT_NE(std::find(listed.begin(), listed.end(), source.callback), listed.end()) << source.callback;
    }
  }
}

}  // namespace
