// What a live view's frame costs where Google Benchmark is not at hand (the
// Windows build, under wine): one gauge swept through a host value as a
// slider sweeps it, each step's frame timed by the wall clock, drawn whole
// (render) and brought up to date (FrameRenderer, with the changed pixels'
// bytes); and frames where nothing changed.
//
// usage: frame_time MODULE TOKEN=FROM:TO:STEPS [--rounds N] [--whole yes|no] [--set T=V]...
//                   [--click X,Y]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/render/renderer.h"
#include "host/runtime/actions.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"
#if __has_include("host/render/frame_renderer.h")
#include "host/render/frame_renderer.h"
// Set only when the header is found; otherwise the whole FrameRenderer part of run() drops out and
// the program still builds.
#define HAVE_FRAME_RENDERER 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The host value to sweep and the points it passes through, both ends included.
struct Sweep {
  UINT32 token = 0;
  double from = 0, to = 0;
  int steps = 2;
  // Step i runs from 0 to steps - 1. With 0:100:5, step 1 gives 0 + 100 * 1 / 4 = 25 and step 4
  // gives 100. A single step returns from, which avoids dividing by zero.
  double at(int i) const { return steps == 1 ? from : from + (to - from) * i / (steps - 1); }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy because sorting would disturb the caller's order. An even count averages the
// two middle values: 1, 2, 4, 9 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The times must not be empty, since the least and the most are read through iterators; callers
// check this or have run at least one step.
void report(const char* what, const std::vector<double>& times, const std::string& extra = "") {
  printf("%-34s median %9.3f ms  least %9.3f ms  most %9.3f ms  (%zu frames)%s\n", what, median(times),
         *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
         times.size(), extra.c_str());
}

int run(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: frame_time MODULE TOKEN=FROM:TO:STEPS [--rounds N] [--set T=V]... [--click X,Y]...\n");
    return 2;
  }
  Sweep sweep;
  // All four fields must parse. At least one step is required, which also keeps the whole-frame
  // lists non-empty when they are reported.
  if (sscanf(argv[2], "%u=%lf:%lf:%d", &sweep.token, &sweep.from, &sweep.to, &sweep.steps) != 4 ||
      sweep.steps < 1) {
    fprintf(stderr, "frame_time: a sweep is TOKEN=FROM:TO:STEPS, not '%s'\n", argv[2]);
    return 2;
  }
  int rounds = 3;
  bool whole_too = true;
  std::vector<gaugehost::Action> actions;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--rounds") {
      // Text that is no number becomes 0 and is raised to one round.
      rounds = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--whole") {
      whole_too = value != "no";
    } else if (option == "--set") {
      gaugehost::Setting s{};
      if (sscanf(value.c_str(), "%u=%lf", &s.token, &s.value) != 2) throw gaugehost::HostError("bad --set");
      actions.push_back(s);
    } else if (option == "--click") {
      gaugehost::Click c{};
      if (sscanf(value.c_str(), "%d,%d", &c.x, &c.y) != 2) throw gaugehost::HostError("bad --click");
      actions.push_back(c);
    } else {
      throw gaugehost::HostError("unknown option '" + option + "'");
    }
  }

  gaugehost::Host host;
  gaugehost::Gauge gauge(host, argv[1]);
  gaugehost::GaugeLife(gauge).start();
  // Settings and clicks are applied in command-line order, after the start and before any timing,
  // so each click meets the values set before it.
  for (const gaugehost::Action& action : actions) gaugehost::apply(gauge, action);
  // Brings the gauge to step i without making a picture, so that callers can time the picture
  // apart from the module's own work.
  const auto step = [&](int i) {
    host.set_var(sweep.token, sweep.at(i));
    gauge.update();
    gauge.draw();
  };

  std::vector<double> whole, update_alone;
  for (int r = 0; r < (whole_too ? rounds : 0); ++r)
    for (int i = 0; i < sweep.steps; ++i) {
      Clock::time_point start = Clock::now();
      step(i);
      update_alone.push_back(ms_since(start));
      // The clock restarts here so that the update and draw just recorded are not counted again in
      // the render.
      start = Clock::now();
      const gaugehost::render::Image image = gaugehost::render::render(gauge);
      whole.push_back(ms_since(start));
      if (image.rgba.empty()) return 1;
    }
  if (whole_too) {
    report("update and draw (the module's)", update_alone);
    report("drawn whole (render)", whole);
  }

#ifdef HAVE_FRAME_RENDERER
  gaugehost::render::FrameRenderer frames;
  // The first step is set before the clock starts; the redraw that follows is the renderer's first
  // and is reported apart from the sweep.
  step(0);
  Clock::time_point start = Clock::now();
  frames.redraw(gauge);
  const double first = ms_since(start);
  std::vector<double> changed, unchanged;
  double pixels = 0;
  for (int r = 0; r < rounds; ++r)
    for (int i = 1; i < sweep.steps; ++i) {
      step(i);
      start = Clock::now();
      const gaugehost::render::Box box = frames.redraw(gauge);
      // Fetching the box's bytes is inside the timed span, as a view has to fetch them to show the
      // change.
      const std::string bytes = frames.pixels(box);
      changed.push_back(ms_since(start));
      // Four bytes make a pixel, so 400 bytes count as 100.
      pixels += static_cast<double>(bytes.size() / 4);
      // Setting the same value again must leave the picture as it is; a box that is not empty ends
      // the run with 1.
      step(i);
      start = Clock::now();
      if (!frames.redraw(gauge).empty()) return 1;
      unchanged.push_back(ms_since(start));
    }
  char extra[64];
  snprintf(extra, sizeof extra, ", %.0f pixels a frame",
           changed.empty() ? 0.0 : pixels / static_cast<double>(changed.size()));
  printf("%-34s %9.3f ms\n", "FrameRenderer, first (whole)", first);
  if (!changed.empty()) report("FrameRenderer, a step of the sweep", changed, extra);
  if (!unchanged.empty()) report("FrameRenderer, nothing changed", unchanged);
#endif
  gaugehost::GaugeLife(gauge).stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    fprintf(stderr, "frame_time: %s\n", error.what());
    return 2;
  }
}
