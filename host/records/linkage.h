// The records a module is found by: its Linkage and ImportTable exports, the
// gauge header Linkage names, the gauge's name and its root variable. They
// are read and validated in the order the host follows them, and the first
// the host cannot use ends the reading: nothing is followed through it.
#pragma once

#include <string>

#include "frame/records/linkage.h"
#include "host/records/model.h"

namespace gaugehost {

class ModuleLibrary;

// What the host found; a record is set only when it could be used. One
// fault at most: the module is refused.
struct LinkageModel : RecordFindings {
  const LINKAGE* linkage = nullptr;
  IMPORT_TABLE* import_table = nullptr;  // the host writes its service table there
  GAUGEHDR* header = nullptr;
  ELEMENT_HEADER** root_var = nullptr;
};

// `who` names the module in what the reading finds.
LinkageModel read_linkage(const ModuleLibrary& module, const std::string& who);

}  // namespace gaugehost
