/*
 * Copies a module's element tree and mouse list into host-side models, checking addresses and list
 * lengths on the way, and later compares the live records with those copies. read_tree walks depth
 * first from the root, and read_element turns one record into an ElementModel with its own copies
 * of the scale, failures and children. Faults, problems and warnings are collected side by side,
 * and in the tree a finding at one element does not stop the reading of its siblings. Both forms
 * of changes() follow the stored record pointers without checking their bounds again, so they are
 * meant for records that reading has accepted.
 */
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

const Field MOUSE_FIELDS[] = {
    RECORD_FIELD(MOUSERECT, type, "its record type"),
    RECORD_FIELD(MOUSERECT, box, "its box"),
    RECORD_FIELD(MOUSERECT, cursor, "its cursor"),
    RECORD_FIELD(MOUSERECT, help_id, "its help id"),
    RECORD_FIELD(MOUSERECT, mouse_flags, "its mouse flags"),
    RECORD_FIELD(MOUSERECT, event_id, "its event id"),
    RECORD_FIELD(MOUSERECT, function, "its mouse function"),
    RECORD_FIELD(MOUSERECT, extra, "its extra word"),
};

// Compares raw bytes of the listed fields, so bytes between those fields do not matter, while a
// floating-point value going from 0.0 to -0.0 counts as a change.
void compare(const void* live, const void* kept, std::span<const Field> fields,
             std::vector<std::string>& changed) {
  const auto* a = static_cast<const uint8_t*>(live);
  const auto* b = static_cast<const uint8_t*>(kept);
  for (const Field& field : fields)
    if (std::memcmp(a + field.at, b + field.at, field.size) != 0) changed.push_back(field.name);
}

}  // namespace

bool RecordReader::holds(const void* address, size_t bytes) const { return module_.holds(address, bytes); }

// Null passes, as the host treats a missing routine as absent; whoever needs one has to check for
// that separately.
bool RecordReader::code(const void* function) const {
  return function == nullptr || module_.holds_code(function);
}

// Reads the live record, so the caller must first have checked that its header lies in the module.
// A result looks like "who: needle at (10, 20)", with "element" for an unknown kind.
std::string RecordReader::describe(const ELEMENT_HEADER* element) const {
  const ElementKind* kind = element_kind(element->kind);
  return who_ + ": " + (kind ? kind->name : "element") + " at (" + std::to_string(element->position.x) +
         ", " + std::to_string(element->position.y) + ")";
}

// On each early way out m.scale stays empty. A null table brings no finding here, and needle_rules
// reports the missing points later.
void RecordReader::read_scale(ElementModel& m, RecordFindings& found) const {
  const ELEMENT_NEEDLE& needle = m.copy.needle;
  if (needle.scale == nullptr) return;
  // Multiplied in 64 bits because a 32-bit size_t could wrap: if a point took 16 bytes, 0x10000000
  // of them would come to 0 bytes and pass the bounds check.
  const uint64_t bytes = uint64_t{needle.scale_count} * sizeof(NONLINEARITY);
  if (bytes > SIZE_MAX || !holds(needle.scale, static_cast<size_t>(bytes))) {
    found.faults.push_back(m.name + ": its scale table of " + std::to_string(needle.scale_count) +
                           " points at " + hex(address_bits(needle.scale)) + " runs outside the module");
  } else if (needle.scale_count > limits::MAX_SCALE_POINTS) {
    found.problems.push_back(m.name + ": its scale table of " + std::to_string(needle.scale_count) +
                             " points, more than " + std::to_string(limits::MAX_SCALE_POINTS));
  } else {
    m.scale.assign(needle.scale, needle.scale + needle.scale_count);
    if (needle.scale_count != 0 && !module_.writable(needle.scale, static_cast<size_t>(bytes)))
      found.warnings.push_back(m.name + ": its scale table at " + hex(address_bits(needle.scale)) +
                               " lies in read-only data");
  }
}

// Fills m and returns what it found. After a failed bounds check on the record or an unknown kind
// it stops at once; later faults are gathered together, so a module's author sees them in one go.
RecordFindings RecordReader::read_element(ELEMENT_HEADER* e, ElementModel& m) const {
  RecordFindings found;
  auto fault = [&](const std::string& what) { found.faults.push_back(m.name + ": " + what); };
  m.record = e;
  // The header must be inside the module before its kind can be read, and the kind is needed to
  // know the full size, hence two bounds checks.
  if (!holds(e, sizeof(ELEMENT_HEADER))) {
    m.name = who_ + ": element";
    fault("its record at " + hex(address_bits(e)) + " lies outside the module");
    return found;
  }
  m.name = describe(e);
  const ElementKind* kind = element_kind(e->kind);
  if (kind == nullptr) {
    // The size is not set on this path, and walk takes a size of 0 as the sign to leave the
    // element out.
    found.problems.push_back(who_ + ": element of unknown kind " + std::to_string(e->kind));
    return found;
  }
  m.size = kind->size;
  if (!holds(e, m.size)) {
    fault("its record runs outside the module");
    return found;
  }
  // From here on the host reads the copy, never the record: what it checked
  // is what it uses, however the module changes the record meanwhile.
  std::memcpy(&m.copy, e, m.size);
  const ELEMENT_HEADER& h = m.copy.header;
  // Reading goes on after this fault, since a read-only record can still be read and may have more
  // to report.
  if (!module_.writable(e, m.size))
    fault("its record at " + hex(address_bits(e)) + " lies in read-only data, but the host writes " +
          kind->host_writes + " there");
  if (h.gauge_header != header_) found.problems.push_back(m.name + " names another gauge header");
  if (!kind->bitmap) {
    if (h.bitmap_id != -1)
      found.problems.push_back(m.name + ": a string with bitmap id " + std::to_string(h.bitmap_id));
  } else if (h.bitmap_id < MIN_BITMAP_ID || h.bitmap_id > MAX_BITMAP_ID) {
    fault("bitmap id " + std::to_string(h.bitmap_id) + " is no resource number (" +
          std::to_string(MIN_BITMAP_ID) + " to " + std::to_string(MAX_BITMAP_ID) + ")");
  }

  // The pointers are taken from the copy at the offsets the kind's row gives. memcpy is used
  // because the offset is only known at run time and the bytes have no static type here.
  for (const Routine& routine : kind->routines) {
    const void* function;
    std::memcpy(&function, reinterpret_cast<const char*>(&m.copy) + routine.at, sizeof function);
    if (!code(function))
      fault(std::string(routine.what) + " is " + hex(address_bits(function)) +
            ", not a routine of the module");
  }
  // Only a needle's copy may be read through its needle member, so the kind is tested first.
  if (kind->kind == ELEMENT_KIND_NEEDLE) read_scale(m, found);

  if (const FAILURE_RECORD* failures = h.failure_list) {
    for (size_t i = 0;; ++i) {
      // The limit counts the end record too: with a limit of 8, seven records and an end record
      // pass, while eight records without an end are a fault.
      if (i == limits::MAX_FAILURE_RECORDS) {
        fault("its failure list has no end record within " + std::to_string(limits::MAX_FAILURE_RECORDS) +
              " records");
        break;
      }
      if (!holds(&failures[i], sizeof(FAILURE_RECORD))) {
        fault("its failure list at " + hex(address_bits(failures)) + " runs outside the module");
        break;
      }
      // Copied once, so the key tested for the end and the record stored come from the same read.
      const FAILURE_RECORD record = failures[i];
      if (record.key == 0) {
        // i is the index of the end record, so i + 1 covers it as well: two entries and the end
        // make three records to check.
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
      // The address is only collected here; walk checks it before anything is read through it.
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

// walk stores a parent before its children, and a root that cannot be read brings no children, so
// the first element is the root whenever there is one. The pointer is good until elements changes.
const ElementModel* TreeModel::background() const {
  if (elements.empty()) return nullptr;
  const ElementKind* kind = element_kind(elements.front().kind());
  return kind != nullptr && kind->background ? &elements.front() : nullptr;
}

TreeModel RecordReader::read_tree(ELEMENT_HEADER* root) const {
  TreeModel tree;
  std::vector<const ELEMENT_HEADER*> ancestors;
  walk(root, 0, who_ + ": the root element", ancestors, tree);
  return tree;
}

// Stores elements in depth-first order, parents before children, with the depth kept in each. The
// order of the guards matters: bounds come first because describe reads the record, and the cycle
// test precedes the search for duplicates because an ancestor is also among the stored elements
// and would be reported as occurring twice.
void RecordReader::walk(ELEMENT_HEADER* e, int depth, const std::string& reached,
                        std::vector<const ELEMENT_HEADER*>& ancestors, TreeModel& tree) const {
  if (!holds(e, sizeof(ELEMENT_HEADER)))
    return tree.faults.push_back(reached + " at " + hex(address_bits(e)) + " lies outside the module");
  // An element that leads back to one it hangs from would be walked without
  // end; one reached twice on separate branches would be drawn twice. Each is
  // walked once, and said for what it is.
  if (std::find(ancestors.begin(), ancestors.end(), e) != ancestors.end()) {
    // describe puts the module's name and ": " in front, and reached has that name already, so
    // those characters are cut: with who "G", "G: needle at (1, 2)" becomes "needle at (1, 2)".
    const std::string whom = describe(e);
    return tree.problems.push_back(reached + " leads back to " + whom.substr(who_.size() + 2) + ", a cycle");
  }
  for (const ElementModel& seen : tree.elements)
    if (seen.record == e) return tree.problems.push_back(describe(e) + " occurs twice in the element tree");
  // The root has depth 0, so MAX_DEPTH + 1 levels are allowed. The depth limit also bounds this
  // recursion.
  if (depth > limits::MAX_DEPTH || tree.elements.size() >= limits::MAX_ELEMENTS) {
    const std::string what = who_ + ": element tree deeper than " + std::to_string(limits::MAX_DEPTH) +
                             " or larger than " + std::to_string(limits::MAX_ELEMENTS) + " elements";
    // Every branch beyond the limit ends up here, so the same message is added only once.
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
  // Copied before m is moved away. A reference into tree.elements would not do either, because the
  // recursion appends to that vector and may reallocate it.
  const std::vector<ELEMENT_HEADER*> children = m.children;
  const std::string name = m.name;
  tree.elements.push_back(std::move(m));
  ancestors.push_back(e);
  for (size_t i = 0; i < children.size(); ++i)
    walk(children[i], depth + 1, name + ": next list entry " + std::to_string(i + 1), ancestors, tree);
  // Leaves ancestors holding just the path to the current element, so an element shared by two
  // branches is not taken for a cycle.
  ancestors.pop_back();
}

// Takes the live record as it is now and names what differs from the copy. An empty result means
// that nothing the host relies on has changed.
std::vector<std::string> RecordReader::changes(const ElementModel& m) const {
  std::vector<std::string> changed;
  const ELEMENT_HEADER* e = m.record;
  compare(e, &m.copy, header_fields(), changed);
  // XOR leaves the bits that differ, and the mask drops the hidden bit: toggling only that bit
  // gives 0 and is no change.
  if (((e->image_flags ^ m.copy.header.image_flags) & ~UINT32{IMAGE_HIDDEN}) != 0)
    changed.push_back("its image flags beyond the hidden bit");
  // A record of another kind now: its fields are compared as the host
  // installed it.
  if (const ElementKind* kind = element_kind(m.kind())) compare(e, &m.copy, kind->fields, changed);
  // The lists and the table it leads to, as far as the host read them.
  if (e->next_list == m.copy.header.next_list && !m.children.empty())
    for (size_t i = 0; i <= m.children.size(); ++i)
      if (e->next_list[i] != (i < m.children.size() ? m.children[i] : nullptr))
        changed.push_back("its next list's entry " + std::to_string(i + 1));
  // If the pointer itself changed, the header comparison has already said so, and the new list has
  // not been checked, so it is not followed. The loop runs one past the stored records to see that
  // the end record is still there: with two stored, index 2 must still have key 0.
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
    // With a new pointer or count the needle's field comparison has already reported it, and
    // reading the old number of points through them could leave the module. Point and value are
    // compared separately, so any padding in the entry is ignored.
    if (needle->scale == m.copy.needle.scale && needle->scale_count == m.copy.needle.scale_count)
      for (size_t i = 0; i < m.scale.size(); ++i)
        if (std::memcmp(&needle->scale[i].point, &m.scale[i].point, sizeof(PIXPOINT)) != 0 ||
            std::memcmp(&needle->scale[i].value, &m.scale[i].value, sizeof(FLOAT64)) != 0)
          changed.push_back("its scale table's point " + std::to_string(i + 1));
  }
  return changed;
}

// Dereferences the record straight away, so the caller must have checked its bounds. The index
// counts from 0, while messages count from 1.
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
  compare(area.record, &area.copy, MOUSE_FIELDS, changed);
  return changed;
}

// Reads records until the end record, keeping the number of open parents in depth. Parent, child,
// end of parent, end of list gives depths 1, 1, 0, 0 and no problem. Faults empty the list of
// areas, whereas problems leave the areas read so far in place.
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
    // Checked record by record, since the length of the list is unknown until its end record turns
    // up.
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
    // Stored before its type is looked at, so the end record and one of unknown type are among the
    // areas as well.
    mouse.areas.push_back(area);
    const std::string where = who_ + ": mouse record " + std::to_string(i + 1);
    switch (area.copy.type) {
      case MOUSE_PARENT:
        ++depth;
        break;
      case MOUSE_END_OF_PARENT:
        if (depth == 0) mouse.problems.push_back(where + " closes a parent that is not open");
        // Held at 0 after a stray closing record. At -1 the next parent would only bring the count
        // back to 0, and its children would be reported as lying outside every parent.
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
        // Reading stops here, because after a type the host does not know the records that follow
        // cannot be relied on to be a list.
        mouse.problems.push_back(where + " has unknown type " + std::to_string(area.copy.type));
        return mouse;
    }
    // Tested after the switch, so a list made up of nothing but its end record has already
    // returned and is accepted as empty.
    if (i == 0 && area.copy.type != MOUSE_PARENT)
      mouse.problems.push_back(who_ + ": the mouse list does not start with a parent area");
  }
}

}  // namespace gaugehost
