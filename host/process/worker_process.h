// A worker process as the server holds it: requests go to it and replies come
// back over two pipes of their own, with a time limit on every reply, while
// whatever the module prints (the child's standard output and error) arrives
// on a third and is kept apart, so that printing never corrupts a reply.
//
// The child's command line gets "--channel IN,OUT" appended: the descriptors
// (POSIX, then also ",SERVER_PID") or handle values (Windows) it reads
// requests from and writes replies to; see worker_channel.h for its side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/process/child_process.h"

namespace gaugehost::serve {

// What a module printed since it was last asked, at most OUTPUT_KEPT bytes
// of it; `dropped` counts the bytes beyond that.
struct ModuleOutput {
  std::string text;
  uint64_t dropped = 0;
};

class WorkerProcess {
 public:
  static constexpr size_t OUTPUT_KEPT = 64u << 10;
  // A reply's head line, "ok JSON_BYTES DATA_BYTES\n", is far shorter.
  static constexpr size_t MAX_LINE = 256;
  // A little more than the largest reply: a frame of 64 MiB of pixels with
  // its JSON. A child that sends more than this unread is broken.
  static constexpr size_t MAX_BUFFERED = 80u << 20;

  // Starts `program` with `args` (no shell) and the channel's argument.
  // `output_arrived`, if given, is called on a thread of ours whenever the
  // module printed; it must not destroy this object. A HostError if the
  // child cannot start.
  WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                std::function<void()> output_arrived = {});
  // Ends the child if it still runs, and waits for it.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // False once the child can no longer be written to.
  bool send(const std::string& bytes);
  // Reads up to and including the next '\n', or exactly `count` bytes; none
  // when the child closed its replies, broke them or `deadline` passed first.
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
  std::optional<std::string> read_bytes(size_t count, std::chrono::steady_clock::time_point deadline);

  // What the module printed since the last call, which it clears.
  ModuleOutput take_output();

  // Stops the child at once; how it ended, for people.
  std::string stop();
  // How the child ended if it has, else empty.
  std::string ended();
  // Whether the replies ended: the child ended or is ending, it broke them
  // (see `broken`), or they were abandoned.
  bool closed();
  // Whether the child sent a line longer than MAX_LINE or more than
  // MAX_BUFFERED bytes unread: nothing more is read from it.
  bool broken();
  // Closes our end of the requests and stops reading replies, but leaves the
  // child running: what it sees when the server is gone.
  void abandon();
  // The child's process id.
  int64_t pid() const;

  // Shared with the threads that read the child's pipes, which may outlive
  // this object (a grandchild of the module may hold the output open).
  struct Replies;
  struct Output;

 private:
  // Per platform: closes our end of the requests, if still open.
  void close_requests();

  std::unique_ptr<ChildProcess> child_;
  intptr_t to_child_ = ChildSetup::NO_HANDLE;  // our end of the requests
  std::shared_ptr<Replies> replies_;
  std::shared_ptr<Output> output_;
};

// The state the reader threads fill; in the header only so that the platform
// files share it.
struct WorkerProcess::Replies {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string buffer;
  size_t head = 0;     // where the unread bytes start
  size_t scanned = 0;  // how many unread bytes are known to hold no '\n'
  bool closed = false;
  bool broken = false;
  bool abandoned = false;

  // From the reader thread: false once nothing more is to be read.
  bool add(const char* bytes, size_t count);
  void end();
  // With `mutex` held.
  size_t unread() const { return buffer.size() - head; }
  void consume(size_t count);
  void break_off();
};

struct WorkerProcess::Output {
  std::mutex mutex;
  ModuleOutput kept;
  // Held while `arrived` runs, so that it never runs once its owner is gone.
  std::mutex notify_mutex;
  std::function<void()> arrived;

  // From the reader thread.
  void add(const char* bytes, size_t count);
};

}  // namespace gaugehost::serve
