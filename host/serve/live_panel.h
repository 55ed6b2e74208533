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

#include "host/serve/event_log.h"
#include "host/serve/limits.h"
#include "host/serve/module_driver.h"
#include "host/serve/module_view.h"
#include "host/serve/panel_plan.h"
#include "host/serve/values.h"

namespace gaugehost::serve {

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
  // `wait` passed). A bad request throws a RequestError; a value outside
  // its variable's range is set all the same, and warned of in the lines
  // returned.
  std::vector<std::string> set(const std::vector<std::pair<uint32_t, std::string>>& values, uint64_t mark,
                               std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // A click, answered once the module has drawn it (or within its time).
  void click(size_t module, int x, int y);
  std::string trace(size_t module);
  // A failed module started again from its file.
  void restart(size_t module, std::optional<std::chrono::milliseconds> wait = std::nullopt);
  // Raw pictures: width and height as two little-endian 32-bit words, then
  // RGBA rows from the top. None for no such module, or no such window or
  // none with a backdrop.
  std::optional<std::string> module_pixels(size_t module);
  std::optional<std::string> backdrop_pixels(int window);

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
  void loading(size_t module) override;
  void reload_refused(size_t module, const std::string& why) override;
  void printed(size_t module, const std::string& text, uint64_t dropped) override;
  std::vector<VarSetting> held_values() override;

 private:
  void changed_locked();
  bool reads_locked(size_t module, uint32_t token) const;
  std::string state_locked(bool with_events, uint64_t since) const;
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
  EventLog events_;
  std::deque<std::string> problems_;
  mutable std::string state_cache_;
  mutable uint64_t state_cache_revision_ = 0;

  std::vector<std::unique_ptr<ModuleDriver>> drivers_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace gaugehost::serve
