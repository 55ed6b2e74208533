#include "host/serve/panel_plan.h"

#include <cstdio>
#include <map>

#include "host/base/error.h"
#include "host/formats/bitmap.h"
#include "host/formats/panel_file.h"

namespace gaugehost::serve {

PanelPlan plan_modules(const std::vector<std::string>& paths) {
  PanelPlan plan;
  plan.side_by_side = true;
  LiveWindow window;
  window.name = "Gauges";
  window.title = "Gauges";
  for (size_t i = 0; i < paths.size(); ++i) {
    plan.modules.push_back(paths[i]);
    window.boxes.push_back({i, "gauge" + std::to_string(i), "", 0, 0, std::nullopt, std::nullopt});
  }
  plan.windows.push_back(std::move(window));
  return plan;
}

PanelPlan plan_panel(const std::string& panel_path, const std::string& modules_dir) {
  const PanelFile file = read_panel_file(panel_path);
  PanelPlan plan;
  plan.notes = file.notes;
  std::map<std::string, size_t> index;
  for (const Panel& p : file.windows) {
    LiveWindow window;
    window.number = p.number;
    window.name = p.window;
    window.title = p.title.empty() ? p.window : p.title;
    if (p.size) {
      window.width = p.size->width;
      window.height = p.size->height;
    }
    window.visible = p.visible;
    if (p.background) {
      char colour[16];
      snprintf(colour, sizeof colour, "#%02x%02x%02x", p.background->r, p.background->g, p.background->b);
      window.background = colour;
    }
    if (!p.file.empty()) {
      try {
        const Bitmap bitmap = read_window_bitmap(panel_path, p.file);
        window.bitmap_width = bitmap.width;
        window.bitmap_height = bitmap.height;
        window.bitmap.reserve(bitmap.pixels.size() * 4);
        for (const uint32_t pixel : bitmap.pixels) {
          window.bitmap += static_cast<char>(pixel >> 16 & 0xFF);
          window.bitmap += static_cast<char>(pixel >> 8 & 0xFF);
          window.bitmap += static_cast<char>(pixel & 0xFF);
          window.bitmap += static_cast<char>(0xFF);
        }
      } catch (const HostError& error) {
        plan.notes.push_back(panel_path + ": window [" + p.window + "]: " + error.what());
      }
    }
    for (const PanelGauge& g : p.gauges) {
      try {
        const std::string path = find_module(g, panel_path, modules_dir);
        const auto [at, added] = index.emplace(path, plan.modules.size());
        if (added) plan.modules.push_back(path);
        // Whether the module holds that gauge is known once its worker has
        // loaded it.
        window.boxes.push_back({at->second, g.key, g.gauge, g.x, g.y, g.width, g.height});
      } catch (const HostError& error) {
        plan.notes.push_back(error.what());
      }
    }
    plan.windows.push_back(std::move(window));
  }
  return plan;
}

}  // namespace gaugehost::serve
