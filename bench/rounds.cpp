#include "bench/rounds.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace bench {

namespace {

// Long enough that the clock's own cost vanishes, short enough that most
// batches run between two of the scheduler's interruptions.
constexpr double BATCH_SECONDS = 100e-6;

double least(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

void Rounds::add(const std::string& name, Body body) { bodies_[name] = std::move(body); }

int Rounds::compare(const Comparison& comparison) {
  for (const std::vector<std::string>* side : {&comparison.measured, &comparison.limit})
    for (const std::string& name : *side)
      if (!bodies_.count(name)) throw std::logic_error("no benchmark named '" + name + "'");
  comparisons_.push_back({comparison, std::vector<std::vector<double>>(comparison.measured.size()),
                          std::vector<std::vector<double>>(comparison.limit.size())});
  return static_cast<int>(comparisons_.size()) - 1;
}

void Rounds::filter(const std::string& regex) { filter_ = std::regex(regex.empty() ? ".*" : regex); }

bool Rounds::ran(int comparison) const {
  const Sampled& s = comparisons_.at(static_cast<size_t>(comparison));
  return !s.measured.empty() && !s.measured[0].empty();
}

// Doubles the calls of one batch until the batch lasts long enough; the
// quickest of three tries at each size, so that one interruption does not
// leave a body with too few calls.
int64_t Rounds::calibrate(const std::string& name) {
  auto found = calls_.find(name);
  if (found != calls_.end()) return found->second;
  int64_t calls = 1;
  for (;;) {
    double quickest = std::numeric_limits<double>::infinity();
    for (int attempt = 0; attempt < 3; ++attempt) {
      prepare_();
      Batch b(calls);
      bodies_.at(name)(b);
      quickest = std::min(quickest, b.seconds());
    }
    if (quickest >= BATCH_SECONDS || calls >= (int64_t{1} << 40)) break;
    calls *= 2;
  }
  calls_[name] = calls;
  return calls;
}

// One batch of the body; nanoseconds per call.
double Rounds::batch(const std::string& name) {
  prepare_();
  Batch b(calibrate(name));
  bodies_.at(name)(b);
  return b.seconds() * 1e9 / static_cast<double>(b.calls());
}

void Rounds::run(int rounds, double seconds_each) {
  const auto kept = [&](const Comparison& c) {
    for (const std::vector<std::string>* side : {&c.measured, &c.limit})
      for (const std::string& name : *side)
        if (!std::regex_search(name, filter_)) return false;
    return true;
  };
  for (int r = 0; r < rounds; ++r) {
    fprintf(stderr, "\rround %d of %d", r + 1, rounds);
    fflush(stderr);
    for (Sampled& s : comparisons_) {
      if (!kept(s.comparison)) continue;
      const auto start = std::chrono::steady_clock::now();
      // Pairs of batches, the figure first in one pair and the limit first in
      // the next, so that neither always follows the other.
      for (int pair = 0;; ++pair) {
        for (int side = 0; side < 2; ++side) {
          const bool figure = (side == 0) == (pair % 2 == 0);
          const std::vector<std::string>& names = figure ? s.comparison.measured : s.comparison.limit;
          std::vector<std::vector<double>>& samples = figure ? s.measured : s.limit;
          for (size_t i = 0; i < names.size(); ++i) samples[i].push_back(batch(names[i]));
        }
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent >= seconds_each && pair % 2 == 1) break;
      }
    }
  }
  fprintf(stderr, "\n");
}

Figures Rounds::figures(int comparison) const {
  const Sampled& s = comparisons_.at(static_cast<size_t>(comparison));
  Figures f;
  for (const std::vector<double>& samples : s.measured) f.measured_ns += least(samples);
  for (const std::vector<double>& samples : s.limit) f.limit_ns += least(samples);
  f.ratio = f.limit_ns > 0 ? f.measured_ns / f.limit_ns : 0.0;
  const size_t pairs = s.measured.empty() ? 0 : s.measured[0].size();
  std::vector<double> ratios, times;
  for (size_t k = 0; k < pairs; ++k) {
    double measured = 0, limit = 0;
    for (const std::vector<double>& samples : s.measured) measured += samples[k];
    for (const std::vector<double>& samples : s.limit) limit += samples[k];
    times.push_back(measured);
    if (limit > 0) ratios.push_back(measured / limit);
  }
  f.measured_median_ns = median(times);
  f.paired_ratio = median(ratios);
  f.pairs = static_cast<int>(pairs);
  return f;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace bench
