// The worker's side of its channel to the server (see worker_process.h): the
// requests it reads and the replies it writes, apart from its standard
// output and error, which are the module's to print on.
//
// A worker ends when the server does, even while its module hangs inside a
// call: a thread of its own reads the requests, and once the server's end
// closes, `read_line` says so to the worker's main thread, which then has
// FINISH_GRACE to end before the process is ended from that thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gaugehost::serve {

class WorkerChannel {
 public:
  static constexpr std::chrono::seconds FINISH_GRACE{2};

  // From the value of --channel: "IN,OUT", the descriptors (POSIX, which
  // adds ",SERVER_PID") or handle values (Windows) to read requests from and
  // write replies to. A HostError if it names no channel.
  explicit WorkerChannel(const std::string& ends);
  // The worker's main thread is done: the process may end as it will.
  ~WorkerChannel();
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  // The next request, without its '\n'; waits for one. False once the
  // server's end is closed and every request before it was read.
  bool read_line(std::string& line);
  // All of the bytes, or false.
  bool write(const void* bytes, size_t count);

  struct State;

 private:
  // Per platform: opening the pipe ends named by `ends` (the --channel value), a read of some bytes
  // (0 at the end, or on an error), and ending the process at once.
  void open(const std::string& ends);
  static long read_some(intptr_t from, char* into, size_t most);
  [[noreturn]] static void end_now();
  static void read_requests(intptr_t from, std::shared_ptr<State> state);

  intptr_t requests_ = -1;
  intptr_t replies_ = -1;
  std::shared_ptr<State> state_;
};

}  // namespace gaugehost::serve
