// Every registered benchmark run once per round, in order, for several
// rounds: a measurement and its limit are then taken moments apart, and a
// ratio is the median over the rounds of its per-round values, which another
// process taking the core for a while moves little.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

class Rounds {
 public:
  // Runs all registered benchmarks `rounds` times; reports progress on stderr.
  void run(int rounds);

  // CPU nanoseconds per iteration of the benchmark `name`, one per round; none
  // for a benchmark that did not run (left out by --benchmark_filter). A sum
  // of several names is taken round by round.
  std::vector<double> times(const std::string& name) const;
  std::vector<double> sum(const std::vector<std::string>& names) const;

  // Benchmarks that stopped with an error, with the error.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  friend class Collector;
  std::map<std::string, std::vector<double>> samples_;
  std::vector<std::string> failures_;
};

double median(std::vector<double> values);

// The median over the rounds of measured / limit, round by round.
double median_ratio(const std::vector<double>& measured, const std::vector<double>& limit);

}  // namespace bench
