// Panel files: which gauges one picture shows, where and at what size, in the
// INI form panel authors write:
//
//   [Window00]
//   size_mm=640,480                 ; the picture's size in pixels (optional)
//   background_color=16,16,16       ; the ground, R,G,B (optional; else transparent)
//   gauge00=wayhelm!wayhelm, 10, 10, 250, 218
//   gauge01=merrowdial!merrowdial, 270, 10, 200
//
// A gauge line names MODULE!GAUGE (the module file without its extension and
// the gauge name in its header), then x, y, width and an optional height
// (else kept in the gauge's proportions). Comments start with ';' or '//'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace gaugehost::render {

// A panel file the host cannot use; says where.
class PanelError : public HostError {
 public:
  PanelError(const std::string& file, int line, const std::string& what)
      : HostError(file + ":" + std::to_string(line) + ": " + what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

struct PanelGauge {
  std::string key;  // "gauge00"
  std::string module;
  std::string gauge;
  int x = 0;
  int y = 0;
  int width = 0;
  std::optional<int> height;
  int line = 0;
};

struct PanelSize {
  int width = 0;
  int height = 0;
};

struct PanelColour {
  int r = 0, g = 0, b = 0;
};

struct Panel {
  std::string window;  // the section's name
  std::optional<PanelSize> size;
  std::optional<PanelColour> background;
  std::vector<PanelGauge> gauges;  // in the file's order, drawn first to last
};

// `file` names the text in messages.
Panel parse_panel(std::string_view text, const std::string& file);
Panel read_panel(const std::string& path);

}  // namespace gaugehost::render
