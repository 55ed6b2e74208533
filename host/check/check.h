// Every check a module must pass before a panel may name it.
#pragma once

#include <string>
#include <vector>

namespace gaugehost {

struct CheckOptions {
  int updates = 300;  // update cycles with random and hostile variable values
  unsigned seed = 20261212;
  bool keep_trace = false;
};

struct CheckOutcome {
  std::string name;
  bool passed = false;
  std::string detail;
  bool warning = false;  // passed, but with something the module should change
};

struct CheckReport {
  std::string module;
  std::vector<CheckOutcome> checks;
  std::vector<std::string> trace;

  bool passed() const;
  size_t failures() const;
};

CheckReport check_module(const std::string& path, const CheckOptions& options = {});

}  // namespace gaugehost
