// The panel the server shows: its windows, one driver per module file, the
// host variables every module is fed, the log of key events, what the
// modules printed, and the watch on the module files. Drivers publish here;
// the page's stream and its requests read here. Nothing here waits on a
// worker while it holds the panel's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/module_driver.h"
#include "host/serve/panel_plan.h"

namespace gaugehost::serve {

// A value the page may set: a number, "nan", "inf", "-inf".
std::optional<double> parse_value(const std::string& text);

// Bounds on what the panel holds for the page.
constexpr size_t MAX_HELD_TOKENS = 256;
constexpr size_t EVENTS_KEPT = 1000;
constexpr size_t PROBLEMS_KEPT = 200;
constexpr size_t OUTPUT_KEPT = 16 * 1024;  // bytes of each module's printing
constexpr size_t OUTPUT_LINE_KEPT = 256;   // bytes of each line of it
// Changed boxes remembered per module: a stream that fell further behind is
// sent the whole picture.
constexpr size_t CHANGES_KEPT = 32;

// How a module file stood on disk, to see it rebuilt.
struct FileStamp {
  int64_t modified = 0;
  uint64_t size = 0;
  bool exists = false;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const std::string& path);

// Where one page's stream stands: what it was sent last.
struct StreamCursor {
  uint64_t revision = 0;
  uint64_t event_seq = 0;
  std::vector<std::pair<uint64_t, uint64_t>> sent;  // per module: build, frame
};

// One message of the stream (see stream_message): its kind and its bytes.
enum class StreamKind : uint8_t { heartbeat = 0, state = 1, frame = 2, events = 3 };
std::string stream_message(StreamKind kind, const std::string& payload);

class LivePanel : public DriverSink {
 public:
  LivePanel(PanelPlan plan, WorkerCommand command);
  ~LivePanel() override;

  // Starts every module's driver and waits, up to `within`, for each to
  // have started or failed.
  void start(std::chrono::milliseconds within = std::chrono::minutes(2));
  // Watches the module files, and loads again one that changed.
  void watch(std::chrono::milliseconds every);

  // The panel's state as JSON, with the events after `since`.
  std::string state(uint64_t since);
  // Takes new values at once and hands them to the drivers of the modules
  // that read them; with `wait`, returns only once those have drawn them (or
  // `wait` passed). A bad request throws a RequestError.
  void set(const std::vector<std::pair<uint32_t, std::string>>& values, uint64_t mark,
           std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // A click, answered once the module has drawn it (or within its time).
  void click(size_t module, int x, int y);
  std::string trace(size_t module);
  // A failed module started again from its file.
  void restart(size_t module, std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // Raw pictures: width and height as two little-endian 32-bit words, then
  // RGBA rows from the top. None for no such module or window.
  std::optional<std::string> module_pixels(size_t module);
  std::optional<std::string> window_pixels(int window);

  // The stream: what a page with `cursor` has not seen yet, as messages
  // (empty if nothing), and the wait for a change.
  std::string stream_update(StreamCursor& cursor);
  // Until the panel changed after `revision`, `timeout` passed or the panel stops.
  void wait_change(uint64_t revision, std::chrono::milliseconds timeout);
  // Ends every stream's wait for good.
  void stop_streams();
  bool stopping() const { return stopping_; }

  // Checks the files once; true if a module is being loaded again.
  bool reload_changed();

  size_t module_count() const { return drivers_.size(); }

  // DriverSink: what the drivers' threads publish. Public so that what the
  // panel keeps of it can be seen without a worker.
  void started(size_t module, const GaugeInfo& info, uint64_t build) override;
  void framed(size_t module, FrameReport frame, uint64_t mark, const Timing& timing) override;
  void failed(size_t module, const std::string& why) override;
  void reload_refused(size_t module, const std::string& why) override;
  void printed(size_t module, const std::string& text, uint64_t dropped) override;
  std::vector<VarSetting> held_values() override;

 private:
  struct Event {
    uint64_t seq;
    double time;  // seconds since the server started
    size_t module;
    uint32_t id;
    uint32_t value;
    bool from_module;
  };
  // What the page sees of one module.
  struct ModuleView {
    std::string path;
    FileStamp stamp;  // when last loaded
    bool started = false;
    std::string failure;
    std::string reload_note;  // why a rebuilt file was not taken
    uint64_t build = 0;
    uint64_t frame = 0;    // counts the frames published
    uint64_t version = 0;  // counts changes of the picture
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

  void changed_locked();
  bool reads_locked(size_t module, uint32_t token) const;
  std::string state_locked(bool with_events, uint64_t since) const;
  std::string modules_json() const;
  std::string windows_json() const;
  std::string controls_json() const;
  std::string events_json(uint64_t since) const;
  ModuleDriver& driver(size_t module);
  std::chrono::steady_clock::time_point answer_deadline() const;

  PanelPlan plan_;
  WorkerCommand command_;
  std::chrono::steady_clock::time_point started_at_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t revision_ = 1;
  std::vector<ModuleView> views_;
  std::map<uint32_t, double> values_;
  std::deque<Event> events_;
  std::deque<std::string> problems_;
  uint64_t next_seq_ = 1;
  mutable std::string state_cache_;
  mutable uint64_t state_cache_revision_ = 0;

  std::vector<std::unique_ptr<ModuleDriver>> drivers_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

// A request the server refuses with 400, saying why.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace gaugehost::serve
