// gaugehost panel: the gauges a panel file names, each scaled to its box, on
// one picture, all fed the same host variables.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/error.h"
#include "host/render/panel_file.h"
#include "host/render/png.h"
#include "host/render/renderer.h"
#include "host/render/session.h"

namespace gaugehost::cli {

namespace {

constexpr const char* PANEL_USAGE =
    "usage: gaugehost panel PANEL.ini [--set TOKEN=VALUE]... [--set-int TOKEN=N]... [--updates N]\n"
    "                       [--modules DIR] [--scale K] -o OUT.png\n"
    "  modules are looked for beside the panel file, then in --modules DIR\n";

#if defined(_WIN32)
constexpr const char* MODULE_EXTENSIONS[] = {".gau", ".dll"};
#else
constexpr const char* MODULE_EXTENSIONS[] = {".so"};
#endif

struct PanelArgs {
  std::string panel;
  std::vector<render::Setting> settings;
  int updates = 1;
  double scale = 1.0;
  std::string modules;
  std::string output;
};

PanelArgs parse(const std::vector<std::string>& args) {
  PanelArgs p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto operand = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw render::ArgumentError(a + " wants a value");
      return args[++i];
    };
    if (a == "--set" || a == "--set-int") {
      p.settings.push_back(render::parse_setting(operand(), a == "--set-int"));
    } else if (a == "--updates") {
      p.updates = render::parse_count(operand(), "--updates", 0, 100000);
    } else if (a == "--scale") {
      p.scale = render::parse_scale(operand());
    } else if (a == "--modules") {
      p.modules = operand();
    } else if (a == "-o" || a == "--output") {
      p.output = operand();
    } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
      throw render::ArgumentError("unknown option '" + a + "'");
    } else if (p.panel.empty()) {
      p.panel = a;
    } else {
      throw render::ArgumentError("one panel file at a time ('" + p.panel + "', then '" + a + "')");
    }
  }
  if (p.panel.empty()) throw render::ArgumentError("no panel file named");
  if (p.output.empty()) throw render::ArgumentError("no output file (-o OUT.png)");
  return p;
}

// The module file a panel line names: beside the panel file first, then in
// the --modules folder; the name as written if it has an extension, else with
// this build's module extensions.
std::string find_module(const render::PanelGauge& g, const std::string& panel_path,
                        const std::string& modules) {
  namespace fs = std::filesystem;
  std::vector<fs::path> dirs{fs::path(panel_path).parent_path()};
  if (!modules.empty()) dirs.emplace_back(modules);
  std::vector<std::string> names;
  if (fs::path(g.module).has_extension()) names.push_back(g.module);
  for (const char* extension : MODULE_EXTENSIONS) names.push_back(g.module + extension);
  std::string tried;
  for (const fs::path& dir : dirs)
    for (const std::string& name : names) {
      const fs::path candidate = dir.empty() ? fs::path(name) : dir / name;
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) return candidate.string();
      tried.append(" ").append(candidate.string());
    }
  throw HostError(panel_path + ":" + std::to_string(g.line) + ": " + g.key + ": no module '" + g.module +
                  "' (looked for" + tried + ")");
}

}  // namespace

int panel_command(const std::vector<std::string>& args) {
  PanelArgs p;
  try {
    p = parse(args);
  } catch (const render::ArgumentError& error) {
    fprintf(stderr, "gaugehost: %s\n%s", error.what(), PANEL_USAGE);
    return EXIT_USAGE;
  }
  const render::Panel panel = render::read_panel(p.panel);

  Host host;
  for (const render::Setting& setting : p.settings) render::apply(host, setting);
  // A module is loaded once however many boxes show it: a second load would
  // share its records anyway.
  std::map<std::string, std::unique_ptr<Gauge>> loaded;
  std::vector<Gauge*> shown;
  for (const render::PanelGauge& g : panel.gauges) {
    const std::string path = find_module(g, p.panel, p.modules);
    std::unique_ptr<Gauge>& gauge = loaded[path];
    if (!gauge) gauge = std::make_unique<Gauge>(host, path);
    const char* name = gauge->header().name;
    if (name == nullptr || g.gauge != name)
      throw HostError(p.panel + ":" + std::to_string(g.line) + ": " + g.key + ": module '" + g.module +
                      "' holds gauge '" + (name ? name : "") + "', not '" + g.gauge + "'");
    if (!gauge->installed()) render::start(*gauge);
    shown.push_back(gauge.get());
  }
  std::map<Gauge*, render::Canvas> pictures;
  for (auto& [path, gauge] : loaded) {
    for (int n = 0; n < p.updates; ++n) gauge->update();
    gauge->draw();
    pictures[gauge.get()] = render::render_canvas(*gauge);
  }
  for (auto& [path, gauge] : loaded) render::stop(*gauge);

  int width = 1, height = 1;
  std::vector<render::Box> boxes;
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    const render::PanelGauge& g = panel.gauges[i];
    const render::Canvas& picture = pictures[shown[i]];
    const int h = g.height
                      ? *g.height
                      : std::max(1, (g.width * picture.height() + picture.width() / 2) / picture.width());
    boxes.push_back({g.x, g.y, g.width, h});
    width = std::max(width, g.x + g.width);
    height = std::max(height, g.y + h);
  }
  if (panel.size) {
    width = panel.size->width;
    height = panel.size->height;
  }
  render::Canvas canvas(width, height);
  if (panel.background)
    canvas.fill(0, 0, width, height,
                render::opaque(static_cast<uint32_t>(panel.background->r << 16 | panel.background->g << 8 |
                                                     panel.background->b)));
  for (size_t i = 0; i < boxes.size(); ++i)
    canvas.draw(render::resized(pictures[shown[i]], boxes[i].width, boxes[i].height), boxes[i].x, boxes[i].y);

  const render::Image image = render::scaled(canvas, p.scale).to_image();
  render::write_png(image, p.output);
  for (const KeyEvent& event : host.events()) printf("%s\n", render::describe(event).c_str());
  for (const std::string& problem : host.problems())
    fprintf(stderr, "gaugehost: problem: %s\n", problem.c_str());
  // The picture is written all the same, but a module that misbehaved is not
  // a success.
  const int status = host.problems().empty() ? EXIT_OK : EXIT_FAILED;
  printf("wrote %s (%d x %d, %zu gauges)\n", p.output.c_str(), image.width, image.height,
         panel.gauges.size());
  return status;
}

}  // namespace gaugehost::cli
