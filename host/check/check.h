// Every check a module must pass before a panel may name it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/check/instructions.h"

namespace gaugehost {

struct CheckReport;
class Gauge;
struct PeFile;

struct CheckOptions {
  int updates = 300;  // update cycles with random and hostile variable values
  unsigned seed = 20261212;
  bool keep_trace = false;
  // The processors the module's code must run on.
  CpuLevel cpu = CpuLevel::i586;
  // What the module prints is kept from the terminal and summed up in a
  // note of the report.
  bool capture_output = true;
  // A call into the module that has not returned within this is reported
  // as hung and the process ends; zero: no watchdog.
  std::chrono::milliseconds call_timeout{0};
  // The report as the process ends on a hung call, for its standard output.
  std::function<std::string(const CheckReport&)> report_on_hang;
};

struct CheckOutcome {
  std::string name;
  bool passed = false;
  std::string detail;
  bool warning = false;  // passed, but with something the module should change
};

struct CheckReport {
  std::string module;  // the file's name
  std::vector<CheckOutcome> checks;
  std::vector<std::string> notes;  // said, never a failure: what the module printed
  std::vector<std::string> trace;

  bool passed() const;
  size_t failures() const;
};

// The functions of a loaded Windows module that the host may call, as
// offsets in its file's image, named as a finding names them.
std::vector<CodeEntry> code_entries(Gauge& gauge, const PeFile& pe);

// Checks one module in this process. With a call timeout, a hung call ends
// the process (status 1) once the report, its last check failed, is written.
CheckReport check_module(const std::string& path, const CheckOptions& options = {});

}  // namespace gaugehost
