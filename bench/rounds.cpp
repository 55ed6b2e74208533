#include "bench/rounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bench {

// Keeps every run's time and prints nothing: the table comes at the end.
class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(Rounds& rounds) : rounds_(rounds) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        rounds_.failures_.push_back(run.run_name.function_name + ": " + run.error_message);
        continue;
      }
      rounds_.samples_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    }
  }

 private:
  Rounds& rounds_;
};

void Rounds::run(int rounds) {
  Collector collector(*this);
  for (int r = 0; r < rounds; ++r) {
    fprintf(stderr, "\rround %d of %d", r + 1, rounds);
    fflush(stderr);
    benchmark::RunSpecifiedBenchmarks(&collector);
  }
  fprintf(stderr, "\n");
}

std::vector<double> Rounds::times(const std::string& name) const {
  auto found = samples_.find(name);
  return found == samples_.end() ? std::vector<double>{} : found->second;
}

std::vector<double> Rounds::sum(const std::vector<std::string>& names) const {
  std::vector<double> total;
  for (const std::string& name : names) {
    const std::vector<double> t = times(name);
    if (t.empty()) return {};
    if (total.empty()) total.assign(t.size(), 0.0);
    if (t.size() != total.size())
      throw std::runtime_error("'" + name + "' ran in fewer rounds than the others");
    for (size_t i = 0; i < t.size(); ++i) total[i] += t[i];
  }
  return total;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double median_ratio(const std::vector<double>& measured, const std::vector<double>& limit) {
  std::vector<double> ratios;
  for (size_t i = 0; i < measured.size() && i < limit.size(); ++i) ratios.push_back(measured[i] / limit[i]);
  return median(ratios);
}

}  // namespace bench
