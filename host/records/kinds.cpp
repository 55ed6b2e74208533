/*
 * Holds the static tables that describe element records by kind, as offsets, sizes and labels, so
 * that generic code can read and check a record without a branch for its type. A lookup by kind
 * number yields a row, whose spans point at the field, routine and source tables and whose rule
 * function checks what offsets cannot express. RecordReader uses the rows to validate a record's
 * copy and later to compare the live record with it. The rules work on the ElementModel that
 * reading has filled, so they must run after it. All of it is constant data, so the pointers and
 * spans handed out stay valid for the life of the program.
 */
#include "host/records/kinds.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/base/limits.h"
#include "host/records/model.h"

namespace gaugehost {

namespace {

// Compared byte by byte with the host's copy, and the label of a field that differs becomes the
// text of the reported change.
const Field HEADER_FIELDS[] = {
    RECORD_FIELD(ELEMENT_HEADER, kind, "its kind"),
    RECORD_FIELD(ELEMENT_HEADER, bitmap_id, "its bitmap id"),
    RECORD_FIELD(ELEMENT_HEADER, position, "its position"),
    RECORD_FIELD(ELEMENT_HEADER, offset, "its offset"),
    RECORD_FIELD(ELEMENT_HEADER, gauge_header, "its gauge header"),
    RECORD_FIELD(ELEMENT_HEADER, next_list, "its next list"),
    RECORD_FIELD(ELEMENT_HEADER, failure_list, "its failure list"),
    RECORD_FIELD(ELEMENT_HEADER, second_flags, "its second flags word"),
    RECORD_FIELD(ELEMENT_HEADER, reserved, "its reserved word"),
};

// Of the source only the token is listed, because the host itself writes the variable's value. The
// scale entries cover just the pointer and the count; the points behind them are compared by
// RecordReader::changes.
const Field NEEDLE_FIELDS[] = {
    RECORD_FIELD(ELEMENT_NEEDLE, source.token, "its source variable's token"),
    RECORD_FIELD(ELEMENT_NEEDLE, callback, "its callback"),
    RECORD_FIELD(ELEMENT_NEEDLE, tip, "its tip point"),
    RECORD_FIELD(ELEMENT_NEEDLE, scale, "its scale table"),
    RECORD_FIELD(ELEMENT_NEEDLE, scale_count, "its scale point count"),
    RECORD_FIELD(ELEMENT_NEEDLE, needle_parameter, "its needle parameter"),
};

// The text buffer is left out, since the host writes it and it would otherwise count as a change
// by the module. The font face is compared over its whole array, so a change after the terminating
// null is reported too.
const Field STRING_FIELDS[] = {
    RECORD_FIELD(ELEMENT_STRING, source[0].token, "its first source variable's token"),
    RECORD_FIELD(ELEMENT_STRING, source[1].token, "its second source variable's token"),
    RECORD_FIELD(ELEMENT_STRING, source[2].token, "its third source variable's token"),
    RECORD_FIELD(ELEMENT_STRING, callback, "its text callback"),
    RECORD_FIELD(ELEMENT_STRING, box_size, "its box size"),
    RECORD_FIELD(ELEMENT_STRING, text_colour, "its text colour"),
    RECORD_FIELD(ELEMENT_STRING, background_colour, "its background colour"),
    RECORD_FIELD(ELEMENT_STRING, third_colour, "its third colour"),
    RECORD_FIELD(ELEMENT_STRING, font_face, "its font face"),
    RECORD_FIELD(ELEMENT_STRING, font_weight, "its font weight"),
    RECORD_FIELD(ELEMENT_STRING, charset, "its character set"),
    RECORD_FIELD(ELEMENT_STRING, format_flags, "its text format flags"),
    RECORD_FIELD(ELEMENT_STRING, max_length, "its maximum length"),
};

const Field ICON_FIELDS[] = {
    RECORD_FIELD(ELEMENT_ICON, source.token, "its source variable's token"),
    RECORD_FIELD(ELEMENT_ICON, callback, "its callback"),
    RECORD_FIELD(ELEMENT_ICON, icon_parameter, "its icon parameter"),
};

// The groups are spelled out one by one because a Field holds one fixed offset and size. As with
// the needle, the variable values are left out and only their tokens are held fixed.
const Field SPRITE_FIELDS[] = {
    RECORD_FIELD(ELEMENT_SPRITE, group[0].source.token, "its first source group's token"),
    RECORD_FIELD(ELEMENT_SPRITE, group[0].callback, "its first source group's callback"),
    RECORD_FIELD(ELEMENT_SPRITE, group[0].factor, "its first source group's factor"),
    RECORD_FIELD(ELEMENT_SPRITE, group[1].source.token, "its second source group's token"),
    RECORD_FIELD(ELEMENT_SPRITE, group[1].callback, "its second source group's callback"),
    RECORD_FIELD(ELEMENT_SPRITE, group[1].factor, "its second source group's factor"),
    RECORD_FIELD(ELEMENT_SPRITE, group[2].source.token, "its third source group's token"),
    RECORD_FIELD(ELEMENT_SPRITE, group[2].callback, "its third source group's callback"),
    RECORD_FIELD(ELEMENT_SPRITE, group[2].factor, "its third source group's factor"),
    RECORD_FIELD(ELEMENT_SPRITE, texture_factor[0], "its first texture factor"),
    RECORD_FIELD(ELEMENT_SPRITE, texture_factor[1], "its second texture factor"),
};

// These tables say where the function pointers lie that must be checked before a call. The same
// callbacks appear in the source tables, which say when they are called and with which variable,
// so a new callback normally needs an entry in both.
const Routine NEEDLE_ROUTINES[] = {{offsetof(ELEMENT_NEEDLE, callback), "its callback"}};
const Routine STRING_ROUTINES[] = {{offsetof(ELEMENT_STRING, callback), "its text callback"}};
const Routine ICON_ROUTINES[] = {{offsetof(ELEMENT_ICON, callback), "its callback"}};
const Routine SPRITE_ROUTINES[] = {
    {offsetof(ELEMENT_SPRITE, group[0].callback), "a source group's callback"},
    {offsetof(ELEMENT_SPRITE, group[1].callback), "a source group's callback"},
    {offsetof(ELEMENT_SPRITE, group[2].callback), "a source group's callback"},
};

const Source NEEDLE_SOURCES[] = {
    {.var = offsetof(ELEMENT_NEEDLE, source),
     .callback = offsetof(ELEMENT_NEEDLE, callback),
     .call = "needle callback"},
};
const Source ICON_SOURCES[] = {
    {.var = offsetof(ELEMENT_ICON, source),
     .callback = offsetof(ELEMENT_ICON, callback),
     .call = "icon callback"},
};
// The order matters: the groups are fed and called from first to third, and a callback's check
// slot is its index here.
const Source SPRITE_SOURCES[] = {
    {.var = offsetof(ELEMENT_SPRITE, group[0].source),
     .callback = offsetof(ELEMENT_SPRITE, group[0].callback),
     .call = "sprite callback"},
    {.var = offsetof(ELEMENT_SPRITE, group[1].source),
     .callback = offsetof(ELEMENT_SPRITE, group[1].callback),
     .call = "sprite callback"},
    {.var = offsetof(ELEMENT_SPRITE, group[2].source),
     .callback = offsetof(ELEMENT_SPRITE, group[2].callback),
     .call = "sprite callback"},
};
// A string's sources have no callbacks of their own: its text callback is
// called with the first source's value.
const Source STRING_SOURCES[] = {
    {.var = offsetof(ELEMENT_STRING, source[0])},
    {.var = offsetof(ELEMENT_STRING, source[1])},
    {.var = offsetof(ELEMENT_STRING, source[2])},
};

// The host fills in the loaded image itself, so a value already present in the module's record is
// reported.
void image_rules(const ElementModel& m, const std::string& at, std::vector<std::string>& problems) {
  if (m.copy.image.loaded_image != nullptr) problems.push_back(at + ": loaded image set before install");
}

// Works on the points RecordReader::read_scale copied, not on the module's table. When that table
// was null, outside the module or too long, the copy is empty: a record claiming 5 points then has
// 0 in the copy, and the mismatch is reported here.
void needle_rules(const ElementModel& m, const std::string& at, std::vector<std::string>& problems) {
  const ELEMENT_NEEDLE& needle = m.copy.needle;
  if (m.scale.size() < limits::MIN_SCALE_POINTS || m.scale.size() != needle.scale_count) {
    problems.push_back(at + ": needle scale of " + std::to_string(needle.scale_count) + " points");
    return;
  }
  // Written as a negated "greater than" so that a NaN is reported as well as an equal or falling
  // value. For the values 0, 10, 10 the test fails at index 2 and names point 3.
  for (size_t i = 1; i < m.scale.size(); ++i)
    if (!(m.scale[i].value > m.scale[i - 1].value))
      problems.push_back(at + ": needle scale values do not increase at point " + std::to_string(i + 1));
}

// The checks are independent of each other, so one record can bring several problems. A null
// callback passes the routine check during reading and is caught only here, because a string has
// no other way to produce its text.
void string_rules(const ElementModel& m, const std::string& at, std::vector<std::string>& problems) {
  const ELEMENT_STRING& string = m.copy.string;
  if (string.callback == nullptr) problems.push_back(at + ": string without a text callback");
  if (string.text_buffer != nullptr) problems.push_back(at + ": text buffer set before install");
  if (string.max_length == 0 || string.max_length > limits::MAX_TEXT_LENGTH)
    problems.push_back(at + ": maximum length " + std::to_string(string.max_length));
  // Searches the array alone for a null, so a face name that fills it completely is reported
  // rather than read past its end.
  if (std::find(std::begin(string.font_face), std::end(string.font_face), '\0') == std::end(string.font_face))
    problems.push_back(at + ": font face not terminated");
  if (string.box_size.x <= 0 || string.box_size.y <= 0) problems.push_back(at + ": empty text box");
}

// A member a row leaves out keeps its default from ElementKind: a bitmap is expected, the kind is
// no background, and there are no rules. Designated initialisers must follow the order in which
// the struct declares its members.
const ElementKind KINDS[] = {
    {
        .kind = ELEMENT_KIND_STATIC_IMAGE,
        .name = "static image",
        .size = sizeof(ELEMENT_STATIC_IMAGE),
        .background = true,
        .host_writes = "its loaded image",
        .rules = image_rules,
    },
    {
        .kind = ELEMENT_KIND_NEEDLE,
        .name = "needle",
        .size = sizeof(ELEMENT_NEEDLE),
        .fields = NEEDLE_FIELDS,
        .routines = NEEDLE_ROUTINES,
        .sources = NEEDLE_SOURCES,
        .rules = needle_rules,
    },
    {
        .kind = ELEMENT_KIND_STRING,
        .name = "string",
        .size = sizeof(ELEMENT_STRING),
        .bitmap = false,
        .fields = STRING_FIELDS,
        .host_writes = "its text buffer and variable values",
        .routines = STRING_ROUTINES,
        .sources = STRING_SOURCES,
        .text = true,
        .rules = string_rules,
    },
    {
        .kind = ELEMENT_KIND_ICON,
        .name = "icon",
        .size = sizeof(ELEMENT_ICON),
        .fields = ICON_FIELDS,
        .routines = ICON_ROUTINES,
        .sources = ICON_SOURCES,
    },
    {
        .kind = ELEMENT_KIND_SPRITE,
        .name = "sprite",
        .size = sizeof(ELEMENT_SPRITE),
        .fields = SPRITE_FIELDS,
        .routines = SPRITE_ROUTINES,
        .sources = SPRITE_SOURCES,
        .grouped = true,
    },
};

}  // namespace

// A linear search, so the order of the rows has no meaning here. The kind number may come straight
// from a module's record, so callers must be ready for null.
const ElementKind* element_kind(UINT32 kind) {
  for (const ElementKind& row : KINDS)
    if (row.kind == kind) return &row;
  return nullptr;
}

std::span<const ElementKind> element_kinds() { return KINDS; }

std::span<const Field> header_fields() { return HEADER_FIELDS; }

}  // namespace gaugehost
