// What the live panel shows before any module is started: its windows and
// the gauges' boxes in them, from a panel file or a list of module files,
// and where those boxes go once the gauges have drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/formats/bitmap.h"
#include "host/formats/panel_layout.h"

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

// How a window places its boxes.
enum class Placement {
  as_written,  // where its panel file says
  in_a_row,    // modules named alone: side by side, each as wide as it draws
};

// A window's background picture, RGBA rows from the top.
struct Backdrop {
  int width = 0;
  int height = 0;
  std::string pixels;
};
// A bitmap as the page draws it.
Backdrop backdrop_of(const Bitmap& bitmap);

struct LiveWindow {
  int number = 0;
  std::string name;
  std::string title;
  std::optional<PanelSize> size;  // size_mm, in the gauges' units (pixels at zoom 1)
  bool visible = true;
  std::string background;            // "#rrggbb", or empty
  std::optional<Backdrop> backdrop;  // from the window's bitmap, if it has one
  Placement placement = Placement::as_written;
  std::vector<LiveBox> boxes;
};

// What the panel shows, before any module is started: from a panel file or a
// list of module files.
struct PanelPlan {
  std::vector<std::string> modules;  // files, one worker each
  std::vector<LiveWindow> windows;
  std::vector<std::string> notes;  // what could not be shown, one line each
  // As given on the command line, for the page's command that draws a
  // window again; empty when modules were named alone.
  std::string panel_file;
  std::string modules_dir;
};

// A panel file's windows, its modules found beside it or in `modules_dir`.
PanelPlan plan_panel(const std::string& panel_path, const std::string& modules_dir);
// Module files side by side in one window.
PanelPlan plan_modules(const std::vector<std::string>& paths);

// A window laid out: its size and its boxes, in the order of its boxes.
struct WindowLayout {
  LayoutSize size;
  std::vector<LayoutBox> boxes;
};
// With the size each module's picture has now (0 by 0 before it drew).
WindowLayout lay_out(const LiveWindow& window, const std::vector<LayoutSize>& pictures);

}  // namespace gaugehost::serve
