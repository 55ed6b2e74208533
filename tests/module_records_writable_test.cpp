// Every record a module hands the host lies in writable memory of the loaded
// module: Linkage, ImportTable, the gauge header, the root variable, each
// element with its next list, failure list and scale, the mouse list and
// every variable the module names to a service. The host of that era may
// write into any of them; in a read-only section that write would fault.
// The protection is the one the loader gave the pages: the Windows build
// asks the system about the real .gau, the native one reads the process map.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fstream>
#include <sstream>
#endif

#include "host/runtime/gauge.h"
#include "host/runtime/host.h"
#include "tests/support/module_paths.h"

namespace {

// Whether the page holding `address` may be written as the module was loaded.
bool writable_page(const void* address) {
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) return false;
  const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (info.Protect & writable) != 0 && (info.Protect & PAGE_GUARD) == 0;
#else
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    const size_t dash = range.find('-');
    const uintptr_t low = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (at >= low && at < high) return permissions.size() > 1 && permissions[1] == 'w';
  }
  return false;
#endif
}

struct Record {
  std::string what;
  const void* address;
  size_t bytes;
};

// Both ends of the record: a record may straddle a page boundary.
bool writable(const Record& r) {
  return writable_page(r.address) && writable_page(static_cast<const char*>(r.address) + r.bytes - 1);
}

class ModuleRecordsWritable : public ::testing::TestWithParam<std::string> {};

TEST_P(ModuleRecordsWritable, EveryRecordHandedToTheHostIsWritable) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path(GetParam()));
  gauge.module_init();
  gauge.install();
  gauge.initialize();
  gauge.update();
  gauge.draw();

  std::vector<Record> records = {
      {"Linkage", &gauge.linkage(), sizeof(LINKAGE)},
      {"ImportTable", &gauge.import_table(), sizeof(IMPORT_TABLE)},
      {"the gauge header", &gauge.header(), sizeof(GAUGEHDR)},
      {"the root variable", gauge.header().root, sizeof(ELEMENT_HEADER*)},
  };
  // Each element with its lists and scale, as the host's model of the tree
  // reached and sized them.
  ASSERT_FALSE(gauge.records().elements.empty()) << GetParam() << ": the host holds no element";
  for (const gaugehost::ElementModel& e : gauge.records().elements) {
    records.push_back({e.name, e.record, e.size});
    const ELEMENT_HEADER& header = e.copy.header;
    if (header.failure_list != nullptr)
      records.push_back({e.name + "'s failure list", header.failure_list,
                         (e.failures.size() + 1) * sizeof(FAILURE_RECORD)});
    if (e.kind() == ELEMENT_KIND_NEEDLE)
      records.push_back(
          {e.name + "'s scale", e.copy.needle.scale, e.copy.needle.scale_count * sizeof(NONLINEARITY)});
    if (header.next_list != nullptr)
      records.push_back(
          {e.name + "'s next list", header.next_list, (e.children.size() + 1) * sizeof(ELEMENT_HEADER*)});
  }
  for (size_t i = 0; i < gauge.mouse_list().size(); ++i)
    records.push_back({"mouse record " + std::to_string(i), gauge.mouse_list()[i], sizeof(MOUSERECT)});
  // The variables outside the elements the host sees only as the module
  // names them to a service.
  for (const gaugehost::TraceEntry& call : host.trace())
    if (call.direction == gaugehost::TraceEntry::Direction::ModuleToHost && !call.args.empty() &&
        (call.name == "lookup_var" || call.name == "initialize_var"))
      records.push_back({"the variable named to " + call.name,
                         reinterpret_cast<const void*>(static_cast<uintptr_t>(call.args[0])),
                         sizeof(MODULE_VAR)});
  gauge.kill();

  for (const Record& r : records) EXPECT_TRUE(writable(r)) << GetParam() << ": " << r.what << " is read-only";
  // A stack or heap address is writable too: each record must be the module's.
  for (const Record& r : records)
    EXPECT_TRUE(gauge.holds(r.address, r.bytes)) << GetParam() << ": " << r.what;
}

std::vector<std::string> module_names() {
  std::vector<std::string> names;
  std::string all = GAUGE_MODULE_NAMES;
  for (size_t from = 0; from <= all.size();) {
    const size_t comma = all.find(',', from);
    names.push_back(all.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(AllModules, ModuleRecordsWritable, ::testing::ValuesIn(module_names()),
                         [](const ::testing::TestParamInfo<std::string>& module) { return module.param; });

}  // namespace
