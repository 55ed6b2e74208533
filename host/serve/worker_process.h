// A child process we talk to over its standard input and output, with a time
// limit on every answer: the server's handle on one module's worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gaugehost::serve {

struct ModuleOutput {
  std::string text;
  uint64_t dropped = 0;
};

class WorkerProcess {
 public:
  // Starts `program` with `args` (no shell). A HostError if it cannot start.
  WorkerProcess(const std::string& program, const std::vector<std::string>& args);
  // Ends the child if it still runs, and waits for it.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False once the child can no longer be written to.
  bool send(const std::string& bytes);
  // Reads up to and including the next '\n', or exactly `count` bytes; none
  // when the child closed its output or `deadline` passed first.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
  std::optional<std::string> read_bytes(size_t count, std::chrono::steady_clock::time_point deadline);

  // Stops the child at once; how it ended, for people.
  std::string stop();
  // How the child ended if it has, else empty.
  std::string ended();
  // Whether the child closed its output (it ended, or is ending).
  bool closed();
  ModuleOutput take_output() { return {}; }

 private:
  struct Platform;
  void reader();
  bool wait_for(size_t bytes, std::chrono::steady_clock::time_point deadline,
                std::unique_lock<std::mutex>& lock);

  std::unique_ptr<Platform> platform_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffer_;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace gaugehost::serve
