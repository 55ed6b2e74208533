/*
 * Turns a panel file, or a bare list of module files, into windows whose boxes refer to modules by
 * their index in plan.modules. What a window or gauge lacks becomes a note and the rest of the
 * plan goes on. lay_out is separate because it depends on the pictures' present sizes, and can be
 * run again on the same window as those change.
 */
#include "host/serve/panel_plan.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "host/base/error.h"
#include "host/formats/panel_file.h"

namespace gaugehost::serve {

namespace {

// Room between gauges in a row, and around them.
constexpr int GAP = 16;
// The room a gauge takes before it has drawn.
constexpr LayoutSize UNDRAWN{120, 90};

}  // namespace

Backdrop backdrop_of(const Bitmap& bitmap) {
  Backdrop out{bitmap.width, bitmap.height, {}};
  out.pixels.reserve(bitmap.pixels.size() * 4);
  // Red is taken from bits 16 to 23, green from 8 to 15 and blue from the lowest 8; the top byte
  // is ignored and alpha is always 255. So 0x00336699 becomes the bytes 33 66 99 FF.
  for (const uint32_t pixel : bitmap.pixels) {
    out.pixels += static_cast<char>(pixel >> 16 & 0xFF);
    out.pixels += static_cast<char>(pixel >> 8 & 0xFF);
    out.pixels += static_cast<char>(pixel & 0xFF);
    out.pixels += static_cast<char>(0xFF);
  }
  return out;
}

PanelPlan plan_modules(const std::vector<std::string>& paths) {
  PanelPlan plan;
  LiveWindow window;
  window.name = "Gauges";
  window.title = "Gauges";
  window.placement = Placement::in_a_row;
  for (size_t i = 0; i < paths.size(); ++i) {
    // A path named twice gets two entries and so two workers, unlike in plan_panel. The zero
    // position in its box is not used, since lay_out places a row itself.
    plan.modules.push_back(paths[i]);
    window.boxes.push_back({i, "gauge" + std::to_string(i), "", 0, 0, std::nullopt, std::nullopt});
  }
  plan.windows.push_back(std::move(window));
  return plan;
}

PanelPlan plan_panel(const std::string& panel_path, const std::string& modules_dir) {
  // Outside any try: a panel file that cannot be read fails the whole plan.
  const PanelFile file = read_panel_file(panel_path);
  PanelPlan plan;
  plan.notes = file.notes;
  plan.panel_file = panel_path;
  plan.modules_dir = modules_dir;
  std::map<std::string, size_t> index;
  for (const Panel& p : file.windows) {
    LiveWindow window;
    window.number = p.number;
    window.name = p.window;
    window.title = p.title.empty() ? p.window : p.title;
    window.size = p.size;
    window.visible = p.visible;
    if (p.background) {
      char colour[16];
      // Two digits for each part, so 255, 128, 0 gives "#ff8000".
      snprintf(colour, sizeof colour, "#%02x%02x%02x", p.background->r, p.background->g, p.background->b);
      window.background = colour;
    }
    if (!p.file.empty()) {
      try {
        window.backdrop = backdrop_of(read_window_bitmap(panel_path, p.file));
      } catch (const HostError& error) {
        // The window is still shown, without its backdrop.
        plan.notes.push_back(panel_path + ": window [" + p.window + "]: " + error.what());
      }
    }
    for (const PanelGauge& g : p.gauges) {
      try {
        const std::string path = find_module(g, panel_path, modules_dir);
        // The index offered is the one the path would get if new. For a path already there emplace
        // changes nothing and gives the earlier index, so several gauges of one file share one
        // worker.
        const auto [at, added] = index.emplace(path, plan.modules.size());
        if (added) plan.modules.push_back(path);
        // Whether the module holds that gauge is known once its worker has
        // loaded it.
        window.boxes.push_back({at->second, g.key, g.gauge, g.x, g.y, g.width, g.height});
      } catch (const HostError& error) {
        // A gauge whose module is not found gets no box, so boxes always hold a valid module
        // index.
        plan.notes.push_back(error.what());
      }
    }
    plan.windows.push_back(std::move(window));
  }
  return plan;
}

WindowLayout lay_out(const LiveWindow& window, const std::vector<LayoutSize>& pictures) {
  WindowLayout out;
  int next_x = GAP;
  for (const LiveBox& box : window.boxes) {
    LayoutSize picture = box.module < pictures.size() ? pictures[box.module] : LayoutSize{};
    // An unknown index and a module that has not drawn both give 0 by 0, and take the
    // placeholder's size.
    if (picture.width <= 0 || picture.height <= 0) picture = UNDRAWN;
    int x = box.x, y = box.y;
    if (window.placement == Placement::in_a_row) {
      x = next_x;
      y = GAP;
      // Each gauge a row's slot at least as wide as one not yet drawn.
      next_x += std::max(picture.width, UNDRAWN.width) + GAP;
    }
    out.boxes.push_back(gauge_box(x, y, box.width, box.height, picture));
  }
  const std::optional<LayoutSize> bitmap =
      window.backdrop ? std::optional<LayoutSize>({window.backdrop->width, window.backdrop->height})
                      : std::nullopt;
  out.size = window_size(window.size, bitmap, out.boxes, GAP);
  return out;
}

}  // namespace gaugehost::serve
