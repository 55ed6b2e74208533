// The report: each measurement beside its limit, the ratio and its budget;
// the module sizes; the machine it ran on. Markdown, so that the same text
// reads on a terminal and in the docs.
#pragma once

#include <string>
#include <vector>

#include "bench/module_size.h"

namespace bench {

struct Row {
  std::string what;
  double time_ns = 0;
  std::string limit;
  double limit_ns = 0;
  double ratio = 0;         // of the least times: what the budget judges
  double paired_ratio = 0;  // the median of the ratios of paired batches
  double budget = 0;        // the most the ratio may be; 0 where none is set

  bool missed() const { return budget > 0 && !(ratio <= budget); }
};

struct Section {
  std::string title;
  std::vector<Row> rows;
};

// Where the bytes of a module may go beyond its bitmaps.
constexpr uint64_t MODULE_CODE_BUDGET = 16 * 1024;

std::string machine_text();
std::string timing_text(const std::vector<Section>& sections);
std::string size_text(const std::vector<ModuleSize>& sizes);

// One line per missed budget; empty when every budget holds.
std::vector<std::string> missed_budgets(const std::vector<Section>& sections,
                                        const std::vector<ModuleSize>& sizes);

}  // namespace bench
