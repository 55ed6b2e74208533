// Panel files: which gauges each window of a panel shows, where and at what
// size, in the INI form panel authors write:
//
//   [Window Titles]
//   Window00=Main Panel
//   Window01=Radio Stack
//
//   [Window00]
//   file=main_panel.bmp            ; the window's background, a BMP beside this file
//   size_mm=640,480                ; the window's width[,height] in gauge units
//   position=0                     ; kept for the panel's own use
//   visible=1
//   ident=MAIN_PANEL
//   background_color=16,16,16      ; the ground where there is no bitmap, R,G,B
//   gauge00=wayhelm!wayhelm, 10, 10, 250, 218
//   gauge01=merrowdial!merrowdial, 270, 10, 200
//
// The units of size_mm and of every gauge position and size are one and the
// same: at scale 1 one unit is one pixel of the picture. Without size_mm a
// window is as large as its bitmap, or else as the gauges it holds.
//
// A gauge line names MODULE!GAUGE (the module file without its extension and
// the gauge name in its header), then x, y and an optional width and height
// (without a width the gauge keeps its background's size; without a height,
// its proportions). Comments start with ';' or '//'; lines may end in CRLF;
// keys and section names are read in any case; keys and sections the host
// has no use for are passed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/error.h"
#include "host/formats/bitmap.h"

namespace gaugehost {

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
  std::optional<int> width;
  std::optional<int> height;
  int line = 0;
};

struct PanelSize {
  int width = 0;
  std::optional<int> height;
};

struct PanelColour {
  int r = 0, g = 0, b = 0;
};

// One window of the panel.
struct Panel {
  std::string window;  // the section's name, "Window00"
  int number = 0;      // its number, 0
  int line = 0;        // of its section header
  std::string title;   // from [Window Titles], or empty
  std::string file;    // the background bitmap's file name, or empty
  std::optional<PanelSize> size;
  std::vector<int> position;  // as written: the panel's own business
  bool visible = true;
  std::string ident;
  std::optional<PanelColour> background;
  std::vector<PanelGauge> gauges;  // in the file's order, drawn first to last
};

struct PanelFile {
  std::vector<Panel> windows;  // in the file's order
  // Values the host could not take and passed over, each one line naming
  // the file and line.
  std::vector<std::string> notes;

  // The window numbered `number`, or null.
  const Panel* window(int number) const;
};

// `file` names the text in messages. A PanelError for a file that holds no
// window, a section header without its ']', a gauge line or size that cannot
// be read, or a key given twice in a window.
PanelFile parse_panel_file(std::string_view text, const std::string& file);
PanelFile read_panel_file(const std::string& path);

// One window of the file: the one numbered `number`, or without one the
// first that has gauges. A PanelError when there is no such window or it
// shows nothing (neither gauges nor a bitmap).
Panel choose_window(const PanelFile& panel, const std::string& file, std::optional<int> number);
Panel parse_panel(std::string_view text, const std::string& file, std::optional<int> number = std::nullopt);
Panel read_panel(const std::string& path, std::optional<int> number = std::nullopt);

// The bitmap `file=` names: a plain file name beside the panel file. A
// HostError for a name that reaches elsewhere (a folder, '..').
std::string window_bitmap_path(const std::string& panel_path, const std::string& file);
// That bitmap, decoded; a HostError too when it cannot be read or decoded.
Bitmap read_window_bitmap(const std::string& panel_path, const std::string& file);

// The module file a gauge line names: beside the panel file first, then in
// `modules_dir` (if any); the name as written if it has an extension, else
// with this build's module extensions. A HostError naming the line and the
// places looked in when there is none.
std::string find_module(const PanelGauge& gauge, const std::string& panel_path,
                        const std::string& modules_dir);

}  // namespace gaugehost
