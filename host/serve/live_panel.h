// The panel the server shows: its windows, one live module per module file,
// the host variables every module is fed, the log of key events, and the
// watch on the module files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/render/panel_file.h"
#include "host/serve/live_module.h"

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
};

// A panel file's windows, its modules found beside it or in `modules_dir`.
PanelPlan plan_panel(const std::string& panel_path, const std::string& modules_dir);
// Module files side by side in one window.
PanelPlan plan_modules(const std::vector<std::string>& paths);

// A value the page may set: a number, "nan", "inf", "-inf".
std::optional<double> parse_value(const std::string& text);

class LivePanel {
 public:
  LivePanel(PanelPlan plan, WorkerCommand command);
  ~LivePanel();

  // Starts every worker (at once) and draws the first pictures.
  void start();
  // Watches the module files, and loads again one that changed.
  void watch(std::chrono::milliseconds every);

  // Each reply is the panel's state as JSON, with the events after `since`.
  // A bad request throws a RequestError.
  std::string state(uint64_t since);
  std::string set(const std::vector<std::pair<uint32_t, std::string>>& values, uint64_t since);
  std::string click(size_t module, int x, int y, uint64_t since);
  std::string trace(size_t module);
  // Raw pictures for the page: width and height as two little-endian 32-bit
  // words, then RGBA rows from the top. None for no such module or window.
  std::optional<std::string> module_pixels(size_t module);
  std::optional<std::string> window_pixels(int window);

  // Checks the files once; true if a module was loaded again.
  bool reload_changed();

  size_t module_count() const { return modules_.size(); }

 private:
  struct Event {
    uint64_t seq;
    double time;  // seconds since the server started
    size_t module;
    uint32_t id;
    uint32_t value;
    bool from_module;
  };
  void restart(size_t index, std::unique_ptr<LiveModule> fresh);
  bool install(LiveModule& module);
  // Frames the given modules, all workers at once.
  void frame(const std::vector<size_t>& which);
  void take(size_t index, const std::string& json);
  std::string state_locked(uint64_t since) const;
  std::string controls_json() const;

  PanelPlan plan_;
  WorkerCommand command_;
  std::vector<std::unique_ptr<LiveModule>> modules_;
  std::map<uint32_t, double> values_;
  std::deque<Event> events_;
  std::vector<std::string> problems_;
  uint64_t next_seq_ = 1;
  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

// A request the server refuses with 400, saying why.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace gaugehost::serve
