// One module as the server drives it: a thread of its own that talks to the
// module's worker process, so that no request of the page ever waits on a
// worker while it holds what other requests need. Work is posted and the
// newest values win: a slider dragged faster than the gauge draws sends only
// its latest position, with the update and the drawing, in one round trip.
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/worker_protocol.h"

namespace gaugehost::serve {

class WorkerProcess;
class ModuleCopy;

struct WorkerCommand {
  std::string program;            // this program
  std::vector<std::string> args;  // before the module's path
  std::chrono::milliseconds start_timeout{30000};
  std::chrono::milliseconds request_timeout{5000};
};

// Where a driver's results go: the panel, which publishes them to the page.
class DriverSink {
 public:
  virtual ~DriverSink() = default;
  // A worker loaded the module's file and installed its gauge (build counts
  // the loads).
  virtual void started(size_t module, const GaugeInfo& info, uint64_t build) = 0;
  struct Timing {
    double queued_ms = 0;      // from the first value posted to the request sent
    double round_trip_ms = 0;  // from the request sent to its answer read
  };
  virtual void framed(size_t module, FrameReport frame, uint64_t mark, const Timing& timing) = 0;
  // The module failed: its gauge shows why until it is started again.
  virtual void failed(size_t module, const std::string& why) = 0;
  // A worker begins to load the file again (a restart or a rebuild); the
  // last good build, if any, goes on until it is done.
  virtual void loading(size_t module) = 0;
  // A rebuilt file could not be loaded; the last good build goes on.
  virtual void reload_refused(size_t module, const std::string& why) = 0;
  // What the module printed, and how many bytes of it were dropped.
  virtual void printed(size_t module, const std::string& text, uint64_t dropped) = 0;
  // Every value held, for a fresh worker.
  virtual std::vector<VarSetting> held_values() = 0;
};

class ModuleDriver {
 public:
  ModuleDriver(size_t index, std::string path, WorkerCommand command, DriverSink& sink);
  ~ModuleDriver();
  ModuleDriver(const ModuleDriver&) = delete;
  ModuleDriver& operator=(const ModuleDriver&) = delete;

  const std::string& path() const { return path_; }

  // Each returns a ticket that `wait` takes. Values are merged with those
  // not yet sent, newest first; `frame` asks for a picture with them.
  uint64_t post_values(const std::vector<VarSetting>& values, bool frame, uint64_t mark);
  uint64_t post_click(int x, int y);
  uint64_t post_trace();
  // A fresh worker from the file: after a failure (a restart), or for a
  // rebuilt file (kept only if it loads; else the last good one goes on).
  uint64_t post_restart(bool rebuilt);

  // Until the ticket's work is done or `deadline`; false if it timed out.
  bool wait(uint64_t ticket, std::chrono::steady_clock::time_point deadline);
  // The text of the last trace asked for, or why there is none.
  std::string last_trace();
  // Whether the module is running (started and not failed).
  bool running();

 private:
  struct Work {
    std::map<uint32_t, VarSetting> values;
    bool frame = false;
    uint64_t mark = 0;
    std::chrono::steady_clock::time_point since;
    std::deque<std::pair<int, int>> clicks;
    bool trace = false;
    bool restart = false;
    bool rebuilt = false;
  };
  // A worker on a private copy of the module's file.
  struct Worker {
    std::unique_ptr<ModuleCopy> copy;
    std::unique_ptr<WorkerProcess> process;
    ~Worker();
  };

  void run();
  void do_work(Work& work);
  // A worker started on a fresh copy, or null with why.
  std::unique_ptr<Worker> launch(GaugeInfo& info, std::string& why);
  // Reads the worker's first answer and starts its gauge.
  bool start(Worker& worker, GaugeInfo& info, std::string& why);
  std::optional<FrameReport> ask_frame(Worker& worker, const WorkerRequest& request, std::string& why);
  std::optional<Reply> request(Worker& worker, const WorkerRequest& request,
                               std::chrono::milliseconds timeout, std::string& why);
  void frame_from(Worker& worker, const WorkerRequest& request, uint64_t mark,
                  std::chrono::steady_clock::time_point since);
  void fail(const std::string& why);
  void drain_output();
  std::vector<VarSetting> take_values(Work& work);

  size_t index_;
  std::string path_;
  WorkerCommand command_;
  DriverSink& sink_;
  uint64_t build_ = 0;

  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable done_;
  Work work_;
  uint64_t next_ticket_ = 0;
  uint64_t done_ticket_ = 0;
  bool stopping_ = false;
  std::atomic<bool> quitting_{false};  // read without the lock, in a wait for a worker
  bool running_ = false;
  std::string trace_;

  std::unique_ptr<Worker> worker_;  // the driver thread's alone
  std::thread thread_;
};

}  // namespace gaugehost::serve
