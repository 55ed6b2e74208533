// The host's own model of a module's records: read once, in their real byte
// layout, every pointer checked before it is followed and every record the
// host writes into checked to be writable. The element services, the
// renderer and `check` work from the model; a record the module changes at
// run time is compared with it and validated again before it is used.
#pragma once

#include <string>
#include <vector>

#include "frame/records/elements.h"
#include "host/base/limits.h"
#include "host/records/kinds.h"

namespace gaugehost {

class ModuleLibrary;

// An element record's bytes, whatever its kind.
union ElementCopy {
  ELEMENT_HEADER header;
  ELEMENT_STATIC_IMAGE image;
  ELEMENT_NEEDLE needle;
  ELEMENT_STRING string;
  ELEMENT_ICON icon;
  ELEMENT_SPRITE sprite;
};

// One element as the host validated it.
struct ElementModel {
  ELEMENT_HEADER* record = nullptr;  // where the module keeps it
  ElementCopy copy{};                // its bytes when validated: what the host draws from
  size_t size = 0;                   // of its kind's record
  int depth = 0;
  std::string name;                       // the module and e.g. "needle at (16, 8)"
  std::vector<ELEMENT_HEADER*> children;  // its next list
  std::vector<FAILURE_RECORD> failures;   // its failure list, without the end record
  std::vector<NONLINEARITY> scale;        // a needle's scale table
  bool usable = true;                     // false while a change at run time fails validation

  UINT32 kind() const { return copy.header.kind; }
};

// One record of the mouse list as the host validated it.
struct MouseArea {
  const MOUSERECT* record = nullptr;
  MOUSERECT copy{};
  bool usable = true;
};

// What the host found reading the records. `faults` are records it cannot
// use at all (a pointer it could not follow, a record it must write into in
// read-only data): the module is refused. `problems` it can use but finds
// wrong; `warnings` are host-facing records in read-only data.
struct RecordFindings {
  std::vector<std::string> faults;
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

struct TreeModel : RecordFindings {
  std::vector<ElementModel> elements;  // back to front, as the host walks the tree

  // The root, where it is of a kind that may stand there (see kinds.h); null
  // where it is not, or the tree has no element the host could read.
  const ElementModel* background() const;
};

struct MouseModel : RecordFindings {
  std::vector<MouseArea> areas;  // up to and including the end record
};

// Reads one gauge's records against the memory of its module.
class RecordReader {
 public:
  RecordReader(const ModuleLibrary& module, const GAUGEHDR* header, std::string module_name)
      : module_(module), header_(header), who_(std::move(module_name)) {}

  TreeModel read_tree(ELEMENT_HEADER* root) const;
  MouseModel read_mouse_list(const MOUSERECT* list) const;

  // One element record on its own (not its children): whether the host may
  // use it as it is now. Fills `element` from the record.
  RecordFindings read_element(ELEMENT_HEADER* record, ElementModel& element) const;
  RecordFindings read_mouse_area(const MOUSERECT* record, size_t index, MouseArea& area) const;

  // The fields of a record the module changed since it was validated, beyond
  // what a module may change at run time (its elements' hidden bits, the
  // value of a token-0 variable), each as "its <field>".
  std::vector<std::string> changes(const ElementModel& element) const;
  std::vector<std::string> changes(const MouseArea& area) const;

  std::string describe(const ELEMENT_HEADER* element) const;

 private:
  // `ancestors`: the elements `e` hangs from, the root first.
  void walk(ELEMENT_HEADER* e, int depth, const std::string& reached,
            std::vector<const ELEMENT_HEADER*>& ancestors, TreeModel& tree) const;
  // A needle's scale table, into `m.scale` when the host can use it.
  void read_scale(ElementModel& m, RecordFindings& found) const;
  bool holds(const void* address, size_t bytes) const;
  bool code(const void* function) const;

  const ModuleLibrary& module_;
  const GAUGEHDR* header_;
  std::string who_;
};

}  // namespace gaugehost
