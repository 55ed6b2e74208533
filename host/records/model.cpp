#include "host/records/model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/base/address.h"
#include "host/module/library.h"

namespace gaugehost {

namespace {

using limits::MAX_BITMAP_ID;
using limits::MIN_BITMAP_ID;

// A field of a record the module may not change once the host has it.
struct Field {
  const char* name;
  size_t at;
  size_t size;
};

#define FIELD(type, member, label) \
  Field { label, offsetof(type, member), sizeof(static_cast<type*>(nullptr)->member) }

// The image flags are compared apart: their hidden bit is the module's.
const Field HEADER_FIELDS[] = {
    FIELD(ELEMENT_HEADER, kind, "its kind"),
    FIELD(ELEMENT_HEADER, bitmap_id, "its bitmap id"),
    FIELD(ELEMENT_HEADER, position, "its position"),
    FIELD(ELEMENT_HEADER, offset, "its offset"),
    FIELD(ELEMENT_HEADER, gauge_header, "its gauge header"),
    FIELD(ELEMENT_HEADER, next_list, "its next list"),
    FIELD(ELEMENT_HEADER, failure_list, "its failure list"),
    FIELD(ELEMENT_HEADER, second_flags, "its second flags word"),
    FIELD(ELEMENT_HEADER, reserved, "its reserved word"),
};

const Field NEEDLE_FIELDS[] = {
    FIELD(ELEMENT_NEEDLE, source.token, "its source variable's token"),
    FIELD(ELEMENT_NEEDLE, callback, "its callback"),
    FIELD(ELEMENT_NEEDLE, tip, "its tip point"),
    FIELD(ELEMENT_NEEDLE, scale, "its scale table"),
    FIELD(ELEMENT_NEEDLE, scale_count, "its scale point count"),
    FIELD(ELEMENT_NEEDLE, needle_parameter, "its needle parameter"),
};

const Field STRING_FIELDS[] = {
    FIELD(ELEMENT_STRING, source[0].token, "its first source variable's token"),
    FIELD(ELEMENT_STRING, source[1].token, "its second source variable's token"),
    FIELD(ELEMENT_STRING, source[2].token, "its third source variable's token"),
    FIELD(ELEMENT_STRING, callback, "its text callback"),
    FIELD(ELEMENT_STRING, box_size, "its box size"),
    FIELD(ELEMENT_STRING, text_colour, "its text colour"),
    FIELD(ELEMENT_STRING, background_colour, "its background colour"),
    FIELD(ELEMENT_STRING, third_colour, "its third colour"),
    FIELD(ELEMENT_STRING, font_face, "its font face"),
    FIELD(ELEMENT_STRING, font_weight, "its font weight"),
    FIELD(ELEMENT_STRING, charset, "its character set"),
    FIELD(ELEMENT_STRING, format_flags, "its text format flags"),
    FIELD(ELEMENT_STRING, max_length, "its maximum length"),
};

const Field ICON_FIELDS[] = {
    FIELD(ELEMENT_ICON, source.token, "its source variable's token"),
    FIELD(ELEMENT_ICON, callback, "its callback"),
    FIELD(ELEMENT_ICON, icon_parameter, "its icon parameter"),
};

const Field SPRITE_FIELDS[] = {
    FIELD(ELEMENT_SPRITE, group[0].source.token, "its first source group's token"),
    FIELD(ELEMENT_SPRITE, group[0].callback, "its first source group's callback"),
    FIELD(ELEMENT_SPRITE, group[0].factor, "its first source group's factor"),
    FIELD(ELEMENT_SPRITE, group[1].source.token, "its second source group's token"),
    FIELD(ELEMENT_SPRITE, group[1].callback, "its second source group's callback"),
    FIELD(ELEMENT_SPRITE, group[1].factor, "its second source group's factor"),
    FIELD(ELEMENT_SPRITE, group[2].source.token, "its third source group's token"),
    FIELD(ELEMENT_SPRITE, group[2].callback, "its third source group's callback"),
    FIELD(ELEMENT_SPRITE, group[2].factor, "its third source group's factor"),
    FIELD(ELEMENT_SPRITE, texture_factor[0], "its first texture factor"),
    FIELD(ELEMENT_SPRITE, texture_factor[1], "its second texture factor"),
};

const Field MOUSE_FIELDS[] = {
    FIELD(MOUSERECT, type, "its record type"),        FIELD(MOUSERECT, box, "its box"),
    FIELD(MOUSERECT, cursor, "its cursor"),           FIELD(MOUSERECT, help_id, "its help id"),
    FIELD(MOUSERECT, mouse_flags, "its mouse flags"), FIELD(MOUSERECT, event_id, "its event id"),
    FIELD(MOUSERECT, function, "its mouse function"), FIELD(MOUSERECT, extra, "its extra word"),
};

#undef FIELD

std::pair<const Field*, size_t> kind_fields(UINT32 kind) {
  switch (kind) {
    case ELEMENT_KIND_NEEDLE:
      return {NEEDLE_FIELDS, std::size(NEEDLE_FIELDS)};
    case ELEMENT_KIND_STRING:
      return {STRING_FIELDS, std::size(STRING_FIELDS)};
    case ELEMENT_KIND_ICON:
      return {ICON_FIELDS, std::size(ICON_FIELDS)};
    case ELEMENT_KIND_SPRITE:
      return {SPRITE_FIELDS, std::size(SPRITE_FIELDS)};
    default:
      return {nullptr, 0};
  }
}

void compare(const void* live, const void* kept, const Field* fields, size_t count,
             std::vector<std::string>& changed) {
  const auto* a = static_cast<const uint8_t*>(live);
  const auto* b = static_cast<const uint8_t*>(kept);
  for (size_t i = 0; i < count; ++i)
    if (std::memcmp(a + fields[i].at, b + fields[i].at, fields[i].size) != 0)
      changed.push_back(fields[i].name);
}

// What the host writes into an element of each kind, for the refusal of one
// kept in read-only data.
const char* host_writes(UINT32 kind) {
  switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE:
      return "its loaded image";
    case ELEMENT_KIND_STRING:
      return "its text buffer and variable values";
    default:
      return "its variable values and work space";
  }
}

}  // namespace

size_t record_size(UINT32 kind) {
  switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE:
      return sizeof(ELEMENT_STATIC_IMAGE);
    case ELEMENT_KIND_NEEDLE:
      return sizeof(ELEMENT_NEEDLE);
    case ELEMENT_KIND_STRING:
      return sizeof(ELEMENT_STRING);
    case ELEMENT_KIND_ICON:
      return sizeof(ELEMENT_ICON);
    case ELEMENT_KIND_SPRITE:
      return sizeof(ELEMENT_SPRITE);
    default:
      return 0;
  }
}

const char* kind_name(UINT32 kind) {
  switch (kind) {
    case ELEMENT_KIND_STATIC_IMAGE:
      return "static image";
    case ELEMENT_KIND_NEEDLE:
      return "needle";
    case ELEMENT_KIND_STRING:
      return "string";
    case ELEMENT_KIND_ICON:
      return "icon";
    case ELEMENT_KIND_SPRITE:
      return "sprite";
    default:
      return nullptr;
  }
}

bool RecordReader::holds(const void* address, size_t bytes) const { return module_.holds(address, bytes); }

bool RecordReader::code(const void* function) const {
  return function == nullptr || module_.holds_code(function);
}

std::string RecordReader::describe(const ELEMENT_HEADER* element) const {
  const char* kind = kind_name(element->kind);
  return who_ + ": " + (kind ? kind : "element") + " at (" + std::to_string(element->position.x) + ", " +
         std::to_string(element->position.y) + ")";
}

RecordFindings RecordReader::read_element(ELEMENT_HEADER* e, ElementModel& m) const {
  RecordFindings found;
  auto fault = [&](const std::string& what) { found.faults.push_back(m.name + ": " + what); };
  m.record = e;
  if (!holds(e, sizeof(ELEMENT_HEADER))) {
    m.name = who_ + ": element";
    fault("its record at " + hex(address_bits(e)) + " lies outside the module");
    return found;
  }
  m.name = describe(e);
  const UINT32 kind = e->kind;
  m.size = record_size(kind);
  if (m.size == 0) {
    found.problems.push_back(who_ + ": element of unknown kind " + std::to_string(kind));
    return found;
  }
  if (!holds(e, m.size)) {
    fault("its record runs outside the module");
    return found;
  }
  // From here on the host reads the copy, never the record: what it checked
  // is what it uses, however the module changes the record meanwhile.
  std::memcpy(&m.copy, e, m.size);
  const ELEMENT_HEADER& h = m.copy.header;
  if (!module_.writable(e, m.size))
    fault("its record at " + hex(address_bits(e)) + " lies in read-only data, but the host writes " +
          host_writes(kind) + " there");
  if (h.gauge_header != header_) found.problems.push_back(m.name + " names another gauge header");
  if (kind == ELEMENT_KIND_STRING) {
    if (h.bitmap_id != -1)
      found.problems.push_back(m.name + ": a string with bitmap id " + std::to_string(h.bitmap_id));
  } else if (h.bitmap_id < MIN_BITMAP_ID || h.bitmap_id > MAX_BITMAP_ID) {
    fault("bitmap id " + std::to_string(h.bitmap_id) + " is no resource number (" +
          std::to_string(MIN_BITMAP_ID) + " to " + std::to_string(MAX_BITMAP_ID) + ")");
  }

  auto callable = [&](const char* what, const void* function) {
    if (!code(function))
      fault(std::string(what) + " is " + hex(address_bits(function)) + ", not a routine of the module");
  };
  switch (kind) {
    case ELEMENT_KIND_NEEDLE: {
      const ELEMENT_NEEDLE& needle = m.copy.needle;
      callable("its callback", reinterpret_cast<const void*>(needle.callback));
      if (needle.scale == nullptr) break;
      const uint64_t bytes = uint64_t{needle.scale_count} * sizeof(NONLINEARITY);
      if (bytes > SIZE_MAX || !holds(needle.scale, static_cast<size_t>(bytes))) {
        fault("its scale table of " + std::to_string(needle.scale_count) + " points at " +
              hex(address_bits(needle.scale)) + " runs outside the module");
      } else if (needle.scale_count > limits::MAX_SCALE_POINTS) {
        found.problems.push_back(m.name + ": its scale table of " + std::to_string(needle.scale_count) +
                                 " points, more than " + std::to_string(limits::MAX_SCALE_POINTS));
      } else {
        m.scale.assign(needle.scale, needle.scale + needle.scale_count);
        if (needle.scale_count != 0 && !module_.writable(needle.scale, static_cast<size_t>(bytes)))
          found.warnings.push_back(m.name + ": its scale table at " + hex(address_bits(needle.scale)) +
                                   " lies in read-only data");
      }
      break;
    }
    case ELEMENT_KIND_STRING:
      callable("its text callback", reinterpret_cast<const void*>(m.copy.string.callback));
      break;
    case ELEMENT_KIND_ICON:
      callable("its callback", reinterpret_cast<const void*>(m.copy.icon.callback));
      break;
    case ELEMENT_KIND_SPRITE:
      for (const SPRITE_SOURCE& group : m.copy.sprite.group)
        callable("a source group's callback", reinterpret_cast<const void*>(group.callback));
      break;
    default:
      break;
  }

  if (const FAILURE_RECORD* failures = h.failure_list) {
    for (size_t i = 0;; ++i) {
      if (i == limits::MAX_FAILURE_RECORDS) {
        fault("its failure list has no end record within " + std::to_string(limits::MAX_FAILURE_RECORDS) +
              " records");
        break;
      }
      if (!holds(&failures[i], sizeof(FAILURE_RECORD))) {
        fault("its failure list at " + hex(address_bits(failures)) + " runs outside the module");
        break;
      }
      const FAILURE_RECORD record = failures[i];
      if (record.key == 0) {
        if (!module_.writable(failures, (i + 1) * sizeof(FAILURE_RECORD)))
          found.warnings.push_back(m.name + ": its failure list at " + hex(address_bits(failures)) +
                                   " lies in read-only data");
        break;
      }
      m.failures.push_back(record);
    }
  }

  if (ELEMENT_HEADER** next = h.next_list) {
    for (size_t i = 0;; ++i) {
      if (i == limits::MAX_NEXT_LIST) {
        fault("its next list has no null end within " + std::to_string(limits::MAX_NEXT_LIST) + " entries");
        break;
      }
      if (!holds(&next[i], sizeof(ELEMENT_HEADER*))) {
        fault("its next list at " + hex(address_bits(next)) + " runs outside the module");
        break;
      }
      ELEMENT_HEADER* child = next[i];
      if (child == nullptr) {
        if (!module_.writable(next, (i + 1) * sizeof(ELEMENT_HEADER*)))
          found.warnings.push_back(m.name + ": its next list at " + hex(address_bits(next)) +
                                   " lies in read-only data");
        break;
      }
      m.children.push_back(child);
    }
  }
  return found;
}

TreeModel RecordReader::read_tree(ELEMENT_HEADER* root) const {
  TreeModel tree;
  std::vector<const ELEMENT_HEADER*> ancestors;
  walk(root, 0, who_ + ": the root element", ancestors, tree);
  return tree;
}

void RecordReader::walk(ELEMENT_HEADER* e, int depth, const std::string& reached,
                        std::vector<const ELEMENT_HEADER*>& ancestors, TreeModel& tree) const {
  if (!holds(e, sizeof(ELEMENT_HEADER)))
    return tree.faults.push_back(reached + " at " + hex(address_bits(e)) + " lies outside the module");
  // An element that leads back to one it hangs from would be walked without
  // end; one reached twice on separate branches would be drawn twice. Each is
  // walked once, and said for what it is.
  if (std::find(ancestors.begin(), ancestors.end(), e) != ancestors.end()) {
    const std::string whom = describe(e);
    return tree.problems.push_back(reached + " leads back to " + whom.substr(who_.size() + 2) + ", a cycle");
  }
  for (const ElementModel& seen : tree.elements)
    if (seen.record == e) return tree.problems.push_back(describe(e) + " occurs twice in the element tree");
  if (depth > limits::MAX_DEPTH || tree.elements.size() >= limits::MAX_ELEMENTS) {
    const std::string what = who_ + ": element tree deeper than " + std::to_string(limits::MAX_DEPTH) +
                             " or larger than " + std::to_string(limits::MAX_ELEMENTS) + " elements";
    if (std::find(tree.faults.begin(), tree.faults.end(), what) == tree.faults.end())
      tree.faults.push_back(what);
    return;
  }
  ElementModel m;
  m.depth = depth;
  RecordFindings found = read_element(e, m);
  tree.faults.insert(tree.faults.end(), found.faults.begin(), found.faults.end());
  tree.problems.insert(tree.problems.end(), found.problems.begin(), found.problems.end());
  tree.warnings.insert(tree.warnings.end(), found.warnings.begin(), found.warnings.end());
  // A record the host cannot read whole is left out, and so are its children.
  if (m.size == 0 || !holds(e, m.size)) return;
  const std::vector<ELEMENT_HEADER*> children = m.children;
  const std::string name = m.name;
  tree.elements.push_back(std::move(m));
  ancestors.push_back(e);
  for (size_t i = 0; i < children.size(); ++i)
    walk(children[i], depth + 1, name + ": next list entry " + std::to_string(i + 1), ancestors, tree);
  ancestors.pop_back();
}

std::vector<std::string> RecordReader::changes(const ElementModel& m) const {
  std::vector<std::string> changed;
  const ELEMENT_HEADER* e = m.record;
  compare(e, &m.copy, HEADER_FIELDS, std::size(HEADER_FIELDS), changed);
  if (((e->image_flags ^ m.copy.header.image_flags) & ~UINT32{IMAGE_HIDDEN}) != 0)
    changed.push_back("its image flags beyond the hidden bit");
  // A record of another kind now: its fields are compared as the host
  // installed it.
  const auto [fields, count] = kind_fields(m.kind());
  compare(e, &m.copy, fields, count, changed);
  // The lists and the table it leads to, as far as the host read them.
  if (e->next_list == m.copy.header.next_list && !m.children.empty())
    for (size_t i = 0; i <= m.children.size(); ++i)
      if (e->next_list[i] != (i < m.children.size() ? m.children[i] : nullptr))
        changed.push_back("its next list's entry " + std::to_string(i + 1));
  if (e->failure_list == m.copy.header.failure_list && e->failure_list != nullptr)
    for (size_t i = 0; i <= m.failures.size(); ++i) {
      const FAILURE_RECORD& now = e->failure_list[i];
      const bool same = i < m.failures.size()
                            ? now.key == m.failures[i].key && now.action == m.failures[i].action
                            : now.key == 0;
      if (!same) changed.push_back("its failure list's record " + std::to_string(i + 1));
    }
  if (m.kind() == ELEMENT_KIND_NEEDLE) {
    const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(e);
    if (needle->scale == m.copy.needle.scale && needle->scale_count == m.copy.needle.scale_count)
      for (size_t i = 0; i < m.scale.size(); ++i)
        if (std::memcmp(&needle->scale[i].point, &m.scale[i].point, sizeof(PIXPOINT)) != 0 ||
            std::memcmp(&needle->scale[i].value, &m.scale[i].value, sizeof(FLOAT64)) != 0)
          changed.push_back("its scale table's point " + std::to_string(i + 1));
  }
  return changed;
}

RecordFindings RecordReader::read_mouse_area(const MOUSERECT* record, size_t index, MouseArea& area) const {
  RecordFindings found;
  area.record = record;
  area.copy = *record;
  if (!code(reinterpret_cast<const void*>(area.copy.function)))
    found.faults.push_back(who_ + ": mouse record " + std::to_string(index + 1) + "'s mouse function is " +
                           hex(address_bits(reinterpret_cast<const void*>(area.copy.function))) +
                           ", not a routine of the module");
  return found;
}

std::vector<std::string> RecordReader::changes(const MouseArea& area) const {
  std::vector<std::string> changed;
  compare(area.record, &area.copy, MOUSE_FIELDS, std::size(MOUSE_FIELDS), changed);
  return changed;
}

MouseModel RecordReader::read_mouse_list(const MOUSERECT* list) const {
  MouseModel mouse;
  // A list the host cannot read to its end is refused whole: no area of it
  // answers a click.
  auto refuse = [&](const std::string& why) {
    mouse.faults.push_back(who_ + ": " + why);
    mouse.areas.clear();
  };
  int depth = 0;
  for (size_t i = 0;; ++i) {
    if (i == limits::MAX_MOUSE_RECORDS) {
      refuse("mouse list has no end record within " + std::to_string(limits::MAX_MOUSE_RECORDS) + " records");
      return mouse;
    }
    const MOUSERECT* record = &list[i];
    if (!holds(record, sizeof(MOUSERECT))) {
      refuse("mouse list at " + hex(address_bits(list)) + " runs outside the module at record " +
             std::to_string(i + 1));
      return mouse;
    }
    MouseArea area;
    const RecordFindings found = read_mouse_area(record, i, area);
    if (!found.faults.empty()) {
      mouse.areas.clear();
      mouse.faults = found.faults;
      return mouse;
    }
    mouse.areas.push_back(area);
    const std::string where = who_ + ": mouse record " + std::to_string(i + 1);
    switch (area.copy.type) {
      case MOUSE_PARENT:
        ++depth;
        break;
      case MOUSE_END_OF_PARENT:
        if (depth == 0) mouse.problems.push_back(where + " closes a parent that is not open");
        depth = std::max(depth - 1, 0);
        break;
      case MOUSE_CHILD:
        if (depth == 0) mouse.problems.push_back(where + " is a child area outside every parent");
        break;
      case MOUSE_END_OF_LIST:
        if (depth != 0)
          mouse.problems.push_back(where + " ends the list with " + std::to_string(depth) +
                                   " parent(s) open");
        if (!module_.writable(list, (i + 1) * sizeof(MOUSERECT)))
          mouse.warnings.push_back(who_ + ": the mouse list at " + hex(address_bits(list)) +
                                   " lies in read-only data");
        return mouse;
      default:
        mouse.problems.push_back(where + " has unknown type " + std::to_string(area.copy.type));
        return mouse;
    }
    if (i == 0 && area.copy.type != MOUSE_PARENT)
      mouse.problems.push_back(who_ + ": the mouse list does not start with a parent area");
  }
}

}  // namespace gaugehost
