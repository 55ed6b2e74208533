/*
 * Follows a module's exported records from Linkage to the gauge header and on to the root
 * variable, checking each address against the module before reading through it. The steps of
 * LinkageReader share one LinkageModel: an early step stores the pointer that later ones start
 * from, so their order is fixed. A step that cannot go on records a fault and returns false, which
 * stops the chain in read_linkage. Only when all of them succeed are warnings about read-only
 * placement gathered.
 */
#include "host/records/linkage.h"

#include <utility>

#include "host/base/address.h"
#include "host/base/limits.h"
#include "host/module/library.h"

namespace gaugehost {

namespace {

// Reads one module's linkage records; each step returns false at a fault,
// after which nothing further is followed.
class LinkageReader {
 public:
  // Keeps references only, so the module, the name and the model must outlive the reader;
  // read_linkage uses it within a single call.
  LinkageReader(const ModuleLibrary& module, const std::string& who, LinkageModel& found)
      : module_(module), who_(who), found_(found) {}

  bool exports();
  bool header();
  bool routines();
  bool name();
  bool root();
  void placement();

 private:
  // Returns false so that a step can record its fault and stop in one statement.
  bool fault(const std::string& what) {
    found_.faults.push_back(who_ + ": " + what);
    return false;
  }
  bool holds(const void* address, size_t bytes) const { return module_.holds(address, bytes); }

  const ModuleLibrary& module_;
  const std::string& who_;
  LinkageModel& found_;
};

// Bounds are checked before either id is read, and both pointers are stored together at the end,
// so a fault leaves neither of them set.
bool LinkageReader::exports() {
  const auto* linkage = static_cast<const LINKAGE*>(module_.symbol("Linkage"));
  if (linkage == nullptr) return fault("exports no Linkage; not a gauge module");
  if (!holds(linkage, sizeof(LINKAGE))) return fault("its Linkage export lies outside the module");
  auto* table = static_cast<IMPORT_TABLE*>(module_.symbol("ImportTable"));
  if (table == nullptr) return fault("exports no ImportTable; not a gauge module");
  if (!holds(table, sizeof(IMPORT_TABLE))) return fault("its ImportTable export lies outside the module");
  // A fault rather than a warning, because the host's write to a read-only page would crash it.
  if (!module_.writable(table, sizeof(IMPORT_TABLE)))
    return fault("its ImportTable at " + hex(address_bits(table)) +
                 " lies in read-only data, but the host writes its service table there");
  if (linkage->id != LINKAGE_ID)
    return fault("linkage id " + hex(linkage->id) + ", expected " + hex(LINKAGE_ID) +
                 "; not a gauge module of this host");
  if (table->panels_id != IMPORT_ID_PANELS)
    return fault("ImportTable asks for table " + hex(table->panels_id) + ", expected " +
                 hex(IMPORT_ID_PANELS));
  found_.linkage = linkage;
  found_.import_table = table;
  return true;
}

bool LinkageReader::header() {
  GAUGEHDR* header = found_.linkage->gauges[0];
  if (header == nullptr) return fault("Linkage lists no gauge header");
  if (!holds(header, sizeof(GAUGEHDR)))
    return fault("the gauge header at " + hex(address_bits(header)) + " lies outside the module");
  // Checked before any later step uses the header's routines, name or root, since those are read
  // by the layout of this one version.
  if (header->version != GAUGEHDR_VERSION)
    return fault("gauge header version " + std::to_string(header->version) + ", expected " +
                 std::to_string(GAUGEHDR_VERSION));
  found_.header = header;
  return true;
}

// A routine the host may call: null (which the host treats as absent) or the
// module's own code.
bool LinkageReader::routines() {
  const GAUGEHDR& header = *found_.header;
  const std::pair<const char*, const void*> routines[] = {
      {"module_init", reinterpret_cast<const void*>(found_.linkage->init)},
      {"module_deinit", reinterpret_cast<const void*>(found_.linkage->deinit)},
      {"gauge_query", reinterpret_cast<const void*>(header.query)},
      {"gauge_install", reinterpret_cast<const void*>(header.install)},
      {"gauge_initialize", reinterpret_cast<const void*>(header.initialize)},
      {"gauge_update", reinterpret_cast<const void*>(header.update)},
      {"gauge_generate", reinterpret_cast<const void*>(header.generate)},
      {"gauge_draw", reinterpret_cast<const void*>(header.draw)},
      {"gauge_kill", reinterpret_cast<const void*>(header.kill)},
  };
  // Stops at the first bad address, in the order listed. Nothing is called here; the addresses are
  // only compared with the module's code.
  for (const auto& [routine, address] : routines)
    if (address != nullptr && !module_.holds_code(address))
      return fault(std::string(routine) + " is " + hex(address_bits(address)) +
                   ", not a routine of the module");
  return true;
}

// A gauge without a name is accepted. Otherwise the scan tests that each byte lies in the module
// before reading it, and stops at a null, at the module's edge or past the length limit; the
// checks after the loop tell these apart.
bool LinkageReader::name() {
  const char* name = found_.header->name;
  if (name == nullptr) return true;
  size_t length = 0;
  while (length <= limits::MAX_NAME_LENGTH && holds(name + length, 1) && name[length] != '\0') ++length;
  // A name of exactly MAX_NAME_LENGTH characters passes, because the scan still looks at the byte
  // after them and finds the null there. One character more takes length past the limit.
  if (length > limits::MAX_NAME_LENGTH)
    return fault("the gauge name is not terminated within " + std::to_string(limits::MAX_NAME_LENGTH) +
                 " characters");
  // The scan stopped at a byte outside the module. Length 0 means the pointer itself was bad; a
  // greater length means the name began inside and ran out.
  if (!holds(name + length, 1))
    return fault("the gauge name at " + hex(address_bits(name)) +
                 (length == 0 ? " lies outside the module" : " runs outside the module"));
  return true;
}

// Two levels of pointer: the header names a variable, and that variable holds the root element's
// address. The variable is checked before it is read, but the element only for null;
// RecordReader::walk checks where it lies.
bool LinkageReader::root() {
  ELEMENT_HEADER** root = found_.header->root;
  if (root == nullptr) return fault("gauge header has no root variable");
  if (!holds(root, sizeof(ELEMENT_HEADER*)))
    return fault("the root variable at " + hex(address_bits(root)) + " lies outside the module");
  if (*root == nullptr) return fault("gauge header has no root element");
  found_.root_var = root;
  return true;
}

// The host writes none of these, but they are the module's side of the
// boundary: they belong with the records the host is handed.
void LinkageReader::placement() {
  // The import table is missing from this list because exports() already refuses a module that
  // keeps it in read-only data.
  const std::pair<const char*, std::pair<const void*, size_t>> handed[] = {
      {"Linkage", {found_.linkage, sizeof(LINKAGE)}},
      {"the gauge header", {found_.header, sizeof(GAUGEHDR)}},
      {"the root variable", {found_.root_var, sizeof(ELEMENT_HEADER*)}},
  };
  for (const auto& [what, memory] : handed)
    if (!module_.writable(memory.first, memory.second))
      found_.warnings.push_back(who_ + ": " + what + " at " + hex(address_bits(memory.first)) +
                                " lies in read-only data");
}

}  // namespace

// The && chain runs the steps in order and stops at the first fault. Since root() comes last and
// sets root_var at its end, a non-null root_var means that every step succeeded.
LinkageModel read_linkage(const ModuleLibrary& module, const std::string& who) {
  LinkageModel found;
  LinkageReader reader(module, who, found);
  if (reader.exports() && reader.header() && reader.routines() && reader.name() && reader.root())
    reader.placement();
  return found;
}

}  // namespace gaugehost
