// What the panel holds of one module for the page: how its file stood, how
// its worker stands, its newest picture and the boxes of it that changed,
// what its gauge showed, and what it printed.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "draw/canvas.h"
#include "host/serve/module_driver.h"

namespace gaugehost::serve {

// How a module file stood on disk, to see it rebuilt.
struct FileStamp {
  int64_t modified = 0;
  uint64_t size = 0;
  bool exists = false;
  bool operator==(const FileStamp&) const = default;
};

// What the page sees of one module.
struct ModuleView {
  std::string path;
  FileStamp stamp;  // when last loaded
  bool started = false;
  bool loading = true;  // a worker is loading the file: at first, on a restart or a rebuild
  std::string failure;
  std::string reload_note;  // why a rebuilt file was not taken
  uint64_t build = 0;
  uint64_t frames = 0;           // counts the frames published
  uint64_t picture_version = 0;  // counts changes of the picture
  int width = 0;
  int height = 0;
  std::string pixels;                                  // RGBA rows from the top
  std::deque<std::pair<uint64_t, draw::Box>> changes;  // frame, box changed
  GaugeInfo info;
  std::vector<std::string> texts;
  uint64_t mark = 0;     // the newest change of the page drawn
  double update_ms = 0;  // the last frame's own times in its worker
  double draw_ms = 0;
  DriverSink::Timing trip;
  std::string output;  // the latest of what the module printed
  uint64_t output_dropped = 0;
  size_t output_line = 0;  // bytes of the last line so far
};

}  // namespace gaugehost::serve
