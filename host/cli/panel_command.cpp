// gaugehost panel: the gauges a panel file names, each scaled to its box, on
// one picture, all fed the same host variables.
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/formats/panel_file.h"
#include "host/formats/panel_layout.h"
#include "host/render/picture_file.h"
#include "host/render/picture_size.h"
#include "host/render/renderer.h"
#include "host/runtime/gauge_life.h"

namespace gaugehost::cli {

int panel_command(const std::vector<std::string>& args);

const Command PANEL_COMMAND{
    "panel",
    "PANEL.ini [--window N] [--set NAME=VALUE]... [--set-int NAME=N]...\n"
    "[--updates N] [--modules DIR] [--scale K] -o OUT.png",
    "draws the gauges a window of a panel file names, each in its box, on one picture",
    "NAME is a token or a variable's name (heading, \"rocket count\"; gaugehost\n"
    "--list-variables); VALUE the host's own value or one with a unit (50.95deg);\n"
    "modules are looked for beside the panel file, then in --modules DIR; without\n"
    "--window, the first window that has gauges is drawn",
    panel_command,
};

namespace {

struct PanelArgs {
  std::string panel;
  // Empty when --window was not given, which differs from --window 0.
  std::optional<int> window;
  std::vector<Setting> settings;
  int updates = 1;
  double scale = 1.0;
  std::string modules;
  std::string output;
};

// Settings pile up in the order given, while a repeated --scale, --window or other single option
// keeps its last value. The panel and the output are required only after the walk, since they may
// stand anywhere among the arguments.
PanelArgs parse(const std::vector<std::string>& args) {
  PanelArgs p;
  const auto take_option = [&p](cli::Option& option) {
    const std::string& a = option.name();
    if (a == "--set" || a == "--set-int") {
      // value() moves the walk on, but `a` refers to the option's own string in args, so the
      // comparison beside it holds whichever of the two is evaluated first.
      p.settings.push_back(cli::parse_setting(option.value(), a == "--set-int"));
    } else if (a == "--window") {
      p.window = cli::parse_count(option.value(), "--window", 0, 9999);
    } else if (a == "--updates") {
      p.updates = cli::parse_count(option.value(), "--updates", 0, 100000);
    } else if (a == "--scale") {
      p.scale = cli::parse_scale(option.value());
    } else if (a == "--modules") {
      p.modules = option.value();
    } else if (a == "-o" || a == "--output") {
      p.output = option.value();
    } else {
      return false;
    }
    return true;
  };
  cli::walk_arguments(args, take_option, cli::single_operand(p.panel, "panel file"));
  if (p.panel.empty()) throw cli::ArgumentError("no panel file named");
  if (p.output.empty()) throw cli::ArgumentError("no output file (-o OUT.png)");
  return p;
}

// Where a gauge line stands, for messages about it.
std::string where_of(const std::string& panel, const PanelGauge& g) {
  return panel + ":" + std::to_string(g.line) + ": " + g.key + ": ";
}

}  // namespace

int panel_command(const std::vector<std::string>& args) {
  const std::optional<PanelArgs> parsed = parse_or_usage(parse, args, PANEL_COMMAND);
  if (!parsed) return EXIT_USAGE;
  const PanelArgs& p = *parsed;
  for (const Setting& setting : p.settings) warn_outside_range(setting.token, setting.value);
  const Panel panel = read_panel(p.panel, p.window);
  // The window's bitmap is read before any module is loaded: a missing one
  // is the author's mistake, found at once.
  std::optional<render::Canvas> backdrop;
  if (!panel.file.empty()) backdrop = render::from_bitmap(read_window_bitmap(p.panel, panel.file), false);

  // Declared before the gauges built on it, so it is destroyed after them. The settings are
  // applied before the first module is loaded and started.
  Host host;
  for (const Setting& setting : p.settings) apply(host, setting);
  // A module is loaded once however many boxes show it: a second load would
  // share its records anyway. A gauge that cannot be shown is named in one
  // line and the rest of the window is drawn.
  std::map<std::string, std::unique_ptr<Gauge>> loaded;
  // Plain pointers: the gauge lines belong to panel and the gauges to loaded, and both outlive
  // this list. Several entries may share one gauge.
  std::vector<std::pair<const PanelGauge*, Gauge*>> shown;
  std::vector<std::string> missing;
  for (const PanelGauge& g : panel.gauges) {
    const std::string where = where_of(p.panel, g);
    try {
      const std::string path = find_module(g, p.panel, p.modules);
      std::unique_ptr<Gauge>& gauge = loaded[path];
      if (!gauge) gauge = std::make_unique<Gauge>(host, path);
      const char* name = gauge->header().name;
      // The null test comes first, because a string must not be compared with a null pointer. The
      // check stands before start(), so a module that holds another gauge is not started for this
      // line.
      if (name == nullptr || g.gauge != name)
        throw HostError(where + "module '" + g.module + "' holds gauge '" + (name ? name : "") + "', not '" +
                        g.gauge + "'");
      if (!gauge->installed()) GaugeLife(*gauge).start();
      shown.emplace_back(&g, gauge.get());
    } catch (const HostError& error) {
      const std::string what = error.what();
      // A message that already opens with the panel's path, like the mismatch above, is kept as it
      // is; another gets this gauge line's position in front.
      missing.push_back(what.rfind(p.panel, 0) == 0 ? what : where + what);
    }
  }
  for (const std::string& line : missing) fprintf(stderr, "gaugehost: %s\n", line.c_str());
  // With a backdrop the window is still drawn when no gauge can be shown.
  if (shown.empty() && !backdrop)
    throw HostError(p.panel + ": window [" + panel.window + "]: none of its gauges can be shown");
  std::map<Gauge*, render::Canvas> pictures;
  for (auto& [path, gauge] : loaded) {
    if (!gauge->installed()) continue;
    // GaugeLife is a temporary here, as at start and stop, so what must last from one call to the
    // next cannot be kept in it.
    GaugeLife(*gauge).frame({.updates = p.updates});
    pictures[gauge.get()] = render::render_canvas(*gauge);
  }
  // A loop of its own, so that no module is stopped before every picture has been drawn.
  for (auto& [path, gauge] : loaded)
    if (gauge->installed()) GaugeLife(*gauge).stop();

  std::vector<LayoutBox> boxes;
  for (const auto& [g, gauge] : shown) {
    const render::Canvas& picture = pictures[gauge];
    // boxes[i] belongs to shown[i], and the drawing below relies on the two staying in step.
    boxes.push_back(gauge_box(*g, {picture.width(), picture.height()}));
    render::budget_pixels(boxes.back().width, boxes.back().height, where_of(p.panel, *g) + "the gauge's box");
  }
  // size_mm is in the gauges' units, which are the picture's pixels at scale 1.
  const std::optional<LayoutSize> bitmap =
      backdrop ? std::optional<LayoutSize>({backdrop->width(), backdrop->height()}) : std::nullopt;
  const auto [width, height] = window_size(panel.size, bitmap, boxes);
  render::budget_pixels(width, height, p.panel + ": window [" + panel.window + "]");
  // The scaled size is put through budget_pixels as well as the window's own, since scale 3 means
  // about nine times the pixels, and before any canvas of either size is made.
  render::budget_pixels(render::scaled_side(width, p.scale), render::scaled_side(height, p.scale),
                        p.panel + ": window [" + panel.window + "] at scale " + render::number_text(p.scale));
  render::Canvas canvas(width, height);
  // Packed as 0xRRGGBB: red 16, green 32 and blue 48 make 0x102030.
  if (panel.background)
    canvas.fill(0, 0, width, height,
                render::opaque(static_cast<uint32_t>(panel.background->r << 16 | panel.background->g << 8 |
                                                     panel.background->b)));
  // Later drawing covers earlier: the colour, then the bitmap stretched to the window, then the
  // gauges in the panel's order.
  if (backdrop) canvas.draw(render::resized(*backdrop, width, height), 0, 0);
  for (size_t i = 0; i < boxes.size(); ++i)
    canvas.draw(render::resized(pictures[shown[i].second], boxes[i].width, boxes[i].height), boxes[i].x,
                boxes[i].y);

  const render::Image image = render::scaled(canvas, p.scale).to_image();
  render::write_png(image, p.output);
  for (const KeyEvent& event : host.events()) printf("%s\n", describe(event).c_str());
  // Read after the modules are stopped, so that a problem noted while stopping is printed and
  // counts towards the exit status.
  for (const std::string& problem : host.problem_lines())
    fprintf(stderr, "gaugehost: problem: %s\n", problem.c_str());
  // The picture is written all the same, but a module that misbehaved is not
  // a success.
  const int status = host.problems().empty() && missing.empty() ? EXIT_OK : EXIT_FAILED;
  // Each gauge line ended up in either shown or missing, so "3 of 4 gauges" goes with one message
  // on standard error and EXIT_FAILED. The size printed is the file's, after --scale.
  printf("wrote %s (%d x %d, window %d, %zu of %zu gauges)\n", p.output.c_str(), image.width, image.height,
         panel.number, shown.size(), panel.gauges.size());
  return status;
}

}  // namespace gaugehost::cli
