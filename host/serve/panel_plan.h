// What the live panel shows before any module is started: its windows and
// the gauges' boxes in them, from a panel file or a list of module files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gaugehost::serve {

// A gauge's box in a window; no width means the gauge's own size.
struct LiveBox {
  size_t module = 0;
  std::string key;
  std::string gauge;  // the name the panel file gives, or empty
  int x = 0;
  int y = 0;
  std::optional<int> width;
  std::optional<int> height;
};

struct LiveWindow {
  int number = 0;
  std::string name;
  std::string title;
  std::optional<int> width;  // size_mm, in the gauges' units (pixels at zoom 1)
  std::optional<int> height;
  bool visible = true;
  std::string background;  // "#rrggbb", or empty
  int bitmap_width = 0;    // the window's bitmap, if it has one
  int bitmap_height = 0;
  std::string bitmap;  // RGBA
  std::vector<LiveBox> boxes;
};

// What the panel shows, before any module is started: from a panel file or a
// list of module files.
struct PanelPlan {
  std::vector<std::string> modules;  // files, one worker each
  std::vector<LiveWindow> windows;
  std::vector<std::string> notes;  // what could not be shown, one line each
  bool side_by_side = false;       // modules named alone: placed in a row as they are drawn
};

// A panel file's windows, its modules found beside it or in `modules_dir`.
PanelPlan plan_panel(const std::string& panel_path, const std::string& modules_dir);
// Module files side by side in one window.
PanelPlan plan_modules(const std::vector<std::string>& paths);

}  // namespace gaugehost::serve
