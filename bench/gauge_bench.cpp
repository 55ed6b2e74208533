// make bench: what each gauge takes from the simulator's frame and what its
// file adds to every panel that names it, each beside the limit it cannot go
// below, with the budgets checked. Exits non-zero when a budget is missed.
//
// usage: gauge_bench [--rounds N] [--min-time SECONDS] [--modules DIR]
//                    [--dist DIR] [--output FILE] [--filter REGEX]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/module_size.h"
#include "bench/rounds.h"
#include "bench/scene.h"
#include "bench/table.h"
#include "host/base/error.h"
#include "host/render/frame_renderer.h"
#include "host/render/renderer.h"

namespace {

using bench::ModuleFunction;
using Kind = ModuleFunction::Kind;

// A call that adds host events (a button press) empties the host's logs this
// often, so that a long run measures the call and not a growing log; every
// function is measured in the same loop, the empty ones too.
constexpr int LOG_CLEAR_INTERVAL = 1024;
// The traced cycle writes some ten entries a cycle; its log is emptied sooner.
constexpr int TRACE_CLEAR_INTERVAL = 64;
constexpr double RENDER_SCALE = 4.0;

// Budgets, as ratios to the limits.
constexpr double NAVIGATOR_MATH_BUDGET = 3.0;
constexpr double CALLBACK_BUDGET = 3.0;
constexpr double CYCLE_BUDGET = 2.0;

// A live view draws a frame after each change of a host value: at most this
// long natively, at the background's size, so that the Windows build under
// emulation, a hundred and more times slower at the drawing's x87
// arithmetic, keeps up with a slider.
constexpr double FRAME_GOAL_NS = 100e3;
constexpr double FRAME_BUDGET = 1.0;

// A frame's change for each gauge: its value stepping to and fro, as a
// slider moved by a sixtieth of its travel steps it (the count by one).
struct FrameChange {
  const char* module;
  UINT32 token;
  double from, to;
  const char* what;
};
const FrameChange FRAME_CHANGES[] = {
    {"rockets", 359, 7.0, 8.0, "the count from 7 to 8 and back"},
    {"merrowdial", 329, 8192.0, 8465.0, "the needle by a sixtieth of its travel"},
    {"ostrevane", 86, 30.0, 36.0, "the needle by 6 degrees"},
    {"wayhelm", 86, 30.0, 36.0, "the arrow by 6 degrees (the heading)"},
};

const FrameChange* frame_change(const std::string& module) {
  for (const FrameChange& c : FRAME_CHANGES)
    if (module == c.module) return &c;
  return nullptr;
}

struct Options {
  int rounds = 9;
  double min_time = 0.1;  // seconds per comparison and round
  std::string modules = GAUGE_MODULE_DIR;
  std::string dist = GAUGE_DIST_DIR;
  std::string output;
  std::string filter;
};

std::vector<std::string> module_names() {
  std::vector<std::string> names;
  std::stringstream list(GAUGE_MODULE_NAMES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw gaugehost::HostError(a + " wants a value");
      return argv[++i];
    };
    if (a == "--rounds") {
      o.rounds = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--min-time") {
      o.min_time = std::atof(value().c_str());
    } else if (a == "--modules") {
      o.modules = value();
    } else if (a == "--dist") {
      o.dist = value();
    } else if (a == "--output") {
      o.output = value();
    } else if (a == "--filter") {
      o.filter = value();
    } else {
      throw gaugehost::HostError("unknown option '" + a + "'");
    }
  }
  return o;
}

std::string id(const std::string& group, const std::string& module, const std::string& what = "") {
  return group + "/" + module + (what.empty() ? "" : "/" + what);
}

class Suite {
 public:
  explicit Suite(bench::Scene& scene) : scene_(scene), rounds_([&scene] { scene.prepare(); }) {}

  bench::Rounds& rounds() { return rounds_; }

  void add(const std::string& name, bench::Body body) { rounds_.add(name, std::move(body)); }

  // Called as the host calls it: with its gauge active, the pointer read
  // from the record at every call.
  void add_function(const std::string& name, const ModuleFunction& f, gaugehost::Gauge* gauge) {
    gaugehost::Host& host = scene_.host();
    add(name, [&host, f, gauge](bench::Batch& batch) {
      gaugehost::ActiveGauge active(host, gauge);
      int calls = 0;
      batch.time([&] {
        benchmark::DoNotOptimize(f.call());
        if (++calls == LOG_CLEAR_INTERVAL) {
          calls = 0;
          host.clear_log();
        }
      });
    });
  }

  // The host services a function calls, made directly through the service
  // table in the same loop: what the function cannot do without.
  void add_services(const std::string& name, const ModuleFunction& f, gaugehost::Gauge* gauge) {
    gaugehost::Host& host = scene_.host();
    add(name, [&host, f, gauge](bench::Batch& batch) {
      gaugehost::ActiveGauge active(host, gauge);
      PANELS& panels = *host.panels();
      int calls = 0;
      batch.time([&] {
        for (const bench::ServiceCall& service : f.services) service.call(panels);
        if (++calls == LOG_CLEAR_INTERVAL) {
          calls = 0;
          host.clear_log();
        }
      });
    });
  }

  void register_all() {
    add_function("empty/element", scene_.empty(Kind::Element), nullptr);
    add_function("empty/text", scene_.empty(Kind::Text), nullptr);
    add_function("empty/mouse", scene_.empty(Kind::Mouse), nullptr);
    add_function("guard/element", scene_.guarded(), nullptr);
    add_navigator_math();
    add_count_format();
    for (bench::GaugeScene& g : scene_.gauges()) {
      for (const ModuleFunction& f : g.functions) {
        add_function(id("function", g.module, f.name), f, g.gauge.get());
        if (!f.services.empty()) add_services(id("services", g.module, f.name), f, g.gauge.get());
      }
      add_cycle(g);
      add_render(g);
      add_frames(g);
    }
  }

 private:
  // What the navigator's two callbacks cannot do without: each needs the
  // cosine of the aircraft's latitude (the waypoints' are constants), then the
  // bearing an atan2 and the distance a square root and its text.
  void add_navigator_math() {
    const double latitude = -1000545.0 / 60.0 / 30.8695987654321 / 60.0 * 0.017453292;
    const double north = -24.233642578125, east = 63.25732421875;
    add("math/bearing", [=](bench::Batch& batch) {
      double lat = latitude, n = north, e = east;
      batch.time([&] {
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(std::cos(lat));
        benchmark::DoNotOptimize(std::atan2(n, e));
      });
    });
    add("math/distance", [=](bench::Batch& batch) {
      double lat = latitude, n = north, e = east;
      char text[16];
      batch.time([&] {
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(e);
        benchmark::DoNotOptimize(std::cos(lat));
        const double length = std::sqrt(n * n + e * e);
        snprintf(text, sizeof text, "%4d", static_cast<int>(length));
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
      });
    });
  }

  // The rocket counter's text is wsprintfA's "%02d" of the count, by
  // definition of the gauge; natively that formatter is the C library's.
  void add_count_format() {
    add("math/count", [](bench::Batch& batch) {
      int count = 7;
      char text[16];
      batch.time([&] {
        benchmark::DoNotOptimize(count);
        snprintf(text, sizeof text, "%02d", count);
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
      });
    });
  }

  void add_cycle(bench::GaugeScene& g) {
    gaugehost::Gauge& gauge = *g.gauge;
    gaugehost::Host& host = scene_.host();
    add(id("draw", g.module), [&gauge](bench::Batch& batch) { batch.time([&] { gauge.draw(); }); });
    add(id("cycle", g.module), [&gauge](bench::Batch& batch) {
      batch.time([&] {
        gauge.update();
        gauge.draw();
      });
    });
    add(id("cycle traced", g.module), [&gauge, &host](bench::Batch& batch) {
      host.set_tracing(true);
      int cycles = 0;
      batch.time([&] {
        gauge.update();
        gauge.draw();
        if (++cycles == TRACE_CLEAR_INTERVAL) {
          cycles = 0;
          host.clear_log();
        }
      });
      host.set_tracing(false);
      host.clear_log();
    });
  }

  void add_render(bench::GaugeScene& g) {
    using gaugehost::render::Canvas;
    gaugehost::Gauge& gauge = *g.gauge;
    add(id("render", g.module, "1x"), [&gauge](bench::Batch& batch) {
      batch.time([&] {
        Canvas canvas = gaugehost::render::render_canvas(gauge);
        benchmark::DoNotOptimize(canvas.at(0, 0));
      });
    });
    add(id("render", g.module, "4x"), [&gauge](bench::Batch& batch) {
      batch.time([&] {
        Canvas canvas = gaugehost::render::scaled(gaugehost::render::render_canvas(gauge), RENDER_SCALE);
        benchmark::DoNotOptimize(canvas.at(0, 0));
      });
    });
    for (const double scale : {1.0, RENDER_SCALE}) {
      add(id("copy", g.module, scale == 1.0 ? "1x" : "4x"), [&gauge, scale](bench::Batch& batch) {
        const Canvas original = gaugehost::render::scaled(gaugehost::render::render_canvas(gauge), scale);
        batch.time([&] {
          Canvas copy = original;
          benchmark::DoNotOptimize(copy.at(0, 0));
        });
      });
    }
  }

  // A FrameRenderer held from batch to batch, as a live view holds one
  // from frame to frame; each batch brings it up to the gauge before the
  // time starts.
  void add_frames(bench::GaugeScene& g) {
    gaugehost::Gauge& gauge = *g.gauge;
    gaugehost::Host& host = scene_.host();
    if (const FrameChange* change = frame_change(g.module)) {
      auto frames = std::make_shared<gaugehost::render::FrameRenderer>();
      add(id("frame", g.module, "changed"), [&gauge, &host, change, frames](bench::Batch& batch) {
        // From the first value whatever the batch before left.
        host.set_var(change->token, change->from);
        gauge.update();
        frames->redraw(gauge);
        bool there = false;
        batch.time([&] {
          there = !there;
          host.set_var(change->token, there ? change->to : change->from);
          gauge.update();
          benchmark::DoNotOptimize(frames->redraw(gauge));
        });
      });
    }
    auto frames = std::make_shared<gaugehost::render::FrameRenderer>();
    add(id("frame", g.module, "unchanged"), [&gauge, frames](bench::Batch& batch) {
      frames->redraw(gauge);
      batch.time([&] {
        gauge.update();
        benchmark::DoNotOptimize(frames->redraw(gauge));
      });
    });
  }

  bench::Scene& scene_;
  bench::Rounds rounds_;
};

// "lookup_var", "2 lookup_var", "trigger_key_event".
std::string services_text(const std::vector<bench::ServiceCall>& services) {
  std::vector<std::pair<std::string, int>> counted;
  for (const bench::ServiceCall& s : services) {
    if (!counted.empty() && counted.back().first == s.name)
      ++counted.back().second;
    else
      counted.push_back({s.name, 1});
  }
  std::string text;
  for (const auto& [name, count] : counted)
    text += (text.empty() ? "" : ", ") + (count > 1 ? std::to_string(count) + " " : std::string()) + name;
  return text;
}

// The report's rows, each a comparison run by the rounds; a row whose
// measurement or limit the filter left out is left out of the report.
class Report {
 public:
  enum Part { CALLBACKS, MOUSE, CYCLES, RENDERS, FRAMES };

  explicit Report(bench::Rounds& rounds) : rounds_(rounds) {}

  void row(Part part, const std::string& what, const std::vector<std::string>& measured,
           const std::string& limit, const std::vector<std::string>& limit_ids, double budget = 0) {
    rows_.push_back({part, what, limit, rounds_.compare({measured, limit_ids}), budget});
  }

  // A figure held to a fixed time: its ratios are to that time.
  void goal_row(Part part, const std::string& what, const std::vector<std::string>& measured,
                const std::string& goal, double goal_ns, double budget) {
    rows_.push_back({part, what, goal, rounds_.compare({measured, {}}), budget, goal_ns});
  }

  std::vector<bench::Section> sections() const {
    std::vector<bench::Section> out = {
        {"Callbacks, each alone, called through their records as the host calls them", {}},
        {"Mouse functions, each alone, called through their records as the host calls them", {}},
        {"One update and draw through the host", {}},
        {"Rendering (no budget)", {}},
        {"A frame through FrameRenderer: the value set, the gauge updated, its picture brought up to date",
         {}},
    };
    for (const Planned& p : rows_) {
      if (!rounds_.ran(p.comparison)) continue;
      bench::Figures f = rounds_.figures(p.comparison);
      if (p.goal_ns > 0) {
        f.limit_ns = p.goal_ns;
        f.ratio = f.measured_ns / p.goal_ns;
        f.paired_ratio = f.measured_median_ns / p.goal_ns;
      }
      out[p.part].rows.push_back(
          bench::Row{p.what, f.measured_ns, p.limit, f.limit_ns, f.ratio, f.paired_ratio, p.budget});
    }
    return out;
  }

 private:
  struct Planned {
    Part part;
    std::string what, limit;
    int comparison;
    double budget;
    double goal_ns = 0;  // a fixed limit instead of measured ones
  };
  bench::Rounds& rounds_;
  std::vector<Planned> rows_;
};

void plan(bench::Scene& scene, Report& report) {
  const auto empty = [](Kind kind) {
    return kind == Kind::Element ? std::pair{"empty/element", "an element callback doing nothing"}
           : kind == Kind::Text  ? std::pair{"empty/text", "a text callback doing nothing"}
                                 : std::pair{"empty/mouse", "a mouse function doing nothing"};
  };

  // What the x87 guard of the navigator's, the flap indicator's and the counter's
  // callbacks adds to a call: the navigator's budget is judged with it in.
  report.row(Report::CALLBACKS, "x87 guard: an element callback doing nothing, guarded", {"guard/element"},
             "the same unguarded", {"empty/element"});

  // The navigator's two callbacks against the arithmetic they cannot avoid,
  // and, as every function, the host services they are defined to call.
  const std::map<std::string, std::pair<std::string, std::string>> navigator_math = {
      {"bearing_cb", {"cos, atan2", "math/bearing"}},
      {"distance_cb", {"cos, sqrt, \"%4d\"", "math/distance"}},
  };

  for (bench::GaugeScene& g : scene.gauges()) {
    std::vector<std::string> callback_ids;
    std::vector<std::string> navigator_ids, navigator_limit_ids;
    std::vector<bench::ServiceCall> navigator_services;
    for (const ModuleFunction& f : g.functions) {
      const std::string name = id("function", g.module, f.name);
      const std::string what = g.module + " " + f.name;
      const auto [empty_id, empty_text] = empty(f.kind);
      // A function the gauge's definition makes call the host cannot cost
      // less than those calls: they join its limit.
      std::string services;
      std::vector<std::string> service_ids;
      if (!f.services.empty()) {
        services = " + " + services_text(f.services);
        service_ids.push_back(id("services", g.module, f.name));
      }
      const auto with_services = [&](std::vector<std::string> ids) {
        ids.insert(ids.end(), service_ids.begin(), service_ids.end());
        return ids;
      };
      if (f.kind == Kind::Mouse) {
        report.row(Report::MOUSE, what, {name}, empty_text + services, with_services({empty_id}),
                   CALLBACK_BUDGET);
        continue;
      }
      callback_ids.push_back(name);
      const auto math = navigator_math.find(f.name);
      if (g.module == "wayhelm" && math != navigator_math.end()) {
        const auto& [math_text, math_id] = math->second;
        report.row(Report::CALLBACKS, what, {name}, math_text + services, with_services({math_id}));
        navigator_ids.push_back(name);
        navigator_limit_ids = with_services(navigator_limit_ids);
        navigator_limit_ids.push_back(math_id);
        navigator_services.insert(navigator_services.end(), f.services.begin(), f.services.end());
      } else if (g.module == "rockets" && f.name == "rocket_count_cb") {
        report.row(Report::CALLBACKS, what, {name}, std::string(empty_text) + ", then \"%02d\"",
                   {empty_id, "math/count"}, CALLBACK_BUDGET);
      } else {
        report.row(Report::CALLBACKS, what, {name}, empty_text + services, with_services({empty_id}),
                   CALLBACK_BUDGET);
      }
    }
    if (g.module == "wayhelm") {
      report.row(Report::CALLBACKS, "wayhelm bearing_cb + distance_cb", navigator_ids,
                 "2 cos, atan2, sqrt, \"%4d\" + " + services_text(navigator_services), navigator_limit_ids,
                 NAVIGATOR_MATH_BUDGET);
    }

    std::vector<std::string> work = callback_ids;
    work.push_back(id("draw", g.module));
    const std::string work_name = "its " + std::to_string(callback_ids.size()) + " callback" +
                                  (callback_ids.size() == 1 ? "" : "s") + " alone + gauge_draw";
    report.row(Report::CYCLES, g.module + " update + draw", {id("cycle", g.module)}, work_name, work,
               CYCLE_BUDGET);
    report.row(Report::CYCLES, g.module + " update + draw, trace on", {id("cycle traced", g.module)},
               work_name, work);

    const gaugehost::render::Canvas canvas = gaugehost::render::render_canvas(*g.gauge);
    for (const char* scale : {"1x", "4x"}) {
      const int factor = std::string(scale) == "1x" ? 1 : static_cast<int>(RENDER_SCALE);
      const std::string size =
          std::to_string(canvas.width() * factor) + "×" + std::to_string(canvas.height() * factor);
      report.row(Report::RENDERS, g.module + " at " + scale + " (" + size + ")",
                 {id("render", g.module, scale)}, "a copy of the canvas", {id("copy", g.module, scale)});
    }

    const std::string goal = "the goal";
    if (const FrameChange* change = frame_change(g.module))
      report.goal_row(Report::FRAMES, g.module + ", " + change->what, {id("frame", g.module, "changed")},
                      goal, FRAME_GOAL_NS, FRAME_BUDGET);
    report.goal_row(Report::FRAMES, g.module + ", nothing changed", {id("frame", g.module, "unchanged")},
                    goal, FRAME_GOAL_NS, FRAME_BUDGET);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);

    std::vector<bench::ModuleSize> sizes;
    for (const std::string& module : module_names()) {
      const std::string path = options.dist + "/" + module + ".gau";
      try {
        sizes.push_back(bench::measure_module(path));
      } catch (const std::exception& error) {
        fprintf(stderr, "gauge_bench: %s: %s (the Windows build makes it: make windows)\n", path.c_str(),
                error.what());
        return 2;
      }
    }

    bench::Scene scene(options.modules, module_names());
    Suite suite(scene);
    suite.register_all();
    Report report(suite.rounds());
    plan(scene, report);
    suite.rounds().filter(options.filter);
    suite.rounds().run(options.rounds, options.min_time);

    const std::vector<bench::Section> table = report.sections();
    std::string report_text =
        bench::machine_text() + "Each figure and its limit measured in turn, batch against batch, for " +
        std::to_string(options.rounds) +
        " rounds; a time is the least per call in any of its batches, and the ratio, which the budget "
        "judges, is the ratio of those least times; the median over the pairs of batches of their "
        "ratio stands beside it.\n" +
        bench::timing_text(table) + bench::size_text(sizes);
    const std::vector<std::string> missed = bench::missed_budgets(table, sizes);
    report_text += missed.empty() ? "\nEvery budget holds.\n" : "\nBudgets missed:\n\n";
    for (const std::string& line : missed) report_text += "- " + line + "\n";
    fputs(report_text.c_str(), stdout);
    if (!options.output.empty()) {
      std::ofstream out(options.output);
      out << report_text;
      if (!out) throw gaugehost::HostError("cannot write " + options.output);
    }
    return missed.empty() ? 0 : 1;
  } catch (const std::exception& error) {
    fprintf(stderr, "gauge_bench: %s\n", error.what());
    return 2;
  }
}
