// Measuring a figure against its limit on a machine that other work shares.
// The two are measured in turn, batch against batch, a few hundred times per
// round over several rounds, each batch a tenth of a millisecond or so: a
// neighbour's load lands on some batches and not on others, and on both sides
// alike. A figure is then compared with its limit by the least time per call
// each took in any of its batches (load only ever adds time), with the median
// over the pairs of batches of their ratio beside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace bench {

// One batch of calls of a measured body: the body sets up what it needs,
// then hands its call to time(), which alone is measured.
class Batch {
 public:
  explicit Batch(int64_t calls) : calls_(calls) {}

  template <class Call>
  void time(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < calls_; ++i) call();
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  int64_t calls() const { return calls_; }
  double seconds() const { return seconds_; }

 private:
  int64_t calls_;
  double seconds_ = 0;
};

using Body = std::function<void(Batch&)>;

// A figure against its limit, each the sum of one or more bodies; a figure
// held to a fixed time has no limit bodies.
struct Comparison {
  std::vector<std::string> measured;
  std::vector<std::string> limit;
};

struct Figures {
  double measured_ns = 0;         // the least per call, summed over the figure's bodies
  double measured_median_ns = 0;  // the median over its batches
  double limit_ns = 0;
  double ratio = 0;         // measured_ns / limit_ns
  double paired_ratio = 0;  // the median over the pairs of batches of their ratio
  int pairs = 0;
};

class Rounds {
 public:
  // `prepare` runs before every batch, outside its time.
  explicit Rounds(std::function<void()> prepare) : prepare_(std::move(prepare)) {}

  void add(const std::string& name, Body body);

  // Returns the comparison's number; a comparison naming a body left out by
  // the filter is not run.
  int compare(const Comparison& comparison);

  // Bodies whose names do not match are left out; empty keeps all.
  void filter(const std::string& regex);

  // Runs every comparison `rounds` times in turn, each for about
  // `seconds_each` per round; reports progress on stderr.
  void run(int rounds, double seconds_each);

  bool ran(int comparison) const;
  Figures figures(int comparison) const;

 private:
  struct Sampled {
    Comparison comparison;
    std::vector<std::vector<double>> measured, limit;  // per body, ns per call, batch by batch
  };
  int64_t calibrate(const std::string& name);
  double batch(const std::string& name);

  std::function<void()> prepare_;
  std::map<std::string, Body> bodies_;
  std::map<std::string, int64_t> calls_;  // per batch, found once
  std::vector<Sampled> comparisons_;
  std::regex filter_{".*"};
};

double median(std::vector<double> values);

}  // namespace bench
