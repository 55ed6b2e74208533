/*
 * Starts a child program joined to the host by three pipes: requests go down one, while replies
 * and plain output come back on the other two. The constructor makes the pipes, starts the child
 * and hands the incoming ends to two detached threads, which push what they read into shared
 * sinks. The caller writes requests through send until close_requests ends that direction.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host/base/error.h"
#include "host/process/worker_process.h"

namespace gaugehost::serve {

namespace {

// The descriptors the child finds its channel on, as ChildSetup::handed_on
// places them; everything above is closed.
constexpr int CHILD_REQUESTS = 3;
constexpr int CHILD_REPLIES = 4;
constexpr int CHILD_FIRST_CLOSED = 5;

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

// A pipe whose ends lie above the child's channel, so that placing one end
// on its descriptor never overwrites another that is still to be placed.
bool make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (ends[i] >= CHILD_FIRST_CLOSED) continue;
    // F_DUPFD_CLOEXEC takes the lowest free descriptor from 5 up, so a pipe made as 0 and 3 might
    // become 5 and 6. A failed copy leaves -1 here, which the check after the loop catches.
    const int moved = fcntl(ends[i], F_DUPFD_CLOEXEC, CHILD_FIRST_CLOSED);
    close(ends[i]);
    ends[i] = moved;
  }
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  close_all({ends[0], ends[1]});
  return false;
}

template <typename Sink>
void read_until_end(int fd, std::shared_ptr<Sink> sink) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if constexpr (std::is_same_v<Sink, WorkerProcess::Replies>) {
      if (!sink->add(chunk, static_cast<size_t>(n))) break;
    } else {
      sink->add(chunk, static_cast<size_t>(n));
    }
  }
  // Reached on end of file, on a read error and when the sink refuses more, so the replies are
  // ended in all three cases.
  if constexpr (std::is_same_v<Sink, WorkerProcess::Replies>) sink->end();
  close(fd);
}

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                             std::function<void()> output_arrived)
    : replies_(std::make_shared<Replies>()), output_(std::make_shared<Output>()) {
  output_->arrived = std::move(output_arrived);
  // A child whose pipe closed must not take the server down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int requests[2] = {-1, -1}, replies[2] = {-1, -1}, output[2] = {-1, -1};
  if (!make_pipe(requests) || !make_pipe(replies) || !make_pipe(output)) {
    // Saved before anything is closed, since close may itself change errno.
    const int error = errno;
    close_all({requests[0], requests[1], replies[0], replies[1], output[0], output[1]});
    throw HostError(std::string("cannot make a pipe: ") + strerror(error));
  }
  std::vector<std::string> all = args;
  all.push_back("--channel");
  all.push_back(std::to_string(CHILD_REQUESTS) + "," + std::to_string(CHILD_REPLIES) + "," +
                std::to_string(getpid()));
  ChildSetup setup;
  setup.no_input = true;
  setup.output = output[1];
  setup.handed_on = {requests[0], replies[1]};
  setup.contained = true;
  try {
    child_ = std::make_unique<ChildProcess>(program, all, setup);
  } catch (const ChildStartError& error) {
    close_all({requests[0], replies[1], output[1], requests[1], replies[0], output[0]});
    throw HostError("cannot start " + program + error.reason());
  }
  // The parent's copies have to go: while it held a write end of replies or output itself, its own
  // reader threads would never see end of file.
  close_all({requests[0], replies[1], output[1]});
  to_child_ = requests[1];
  // Each thread shares ownership of its sink and closes its own descriptor, so it may outlive this
  // object.
  std::thread(read_until_end<Replies>, replies[0], replies_).detach();
  std::thread(read_until_end<Output>, output[0], output_).detach();
}

// A pipe may take only part of the bytes, so the write is repeated from where it stopped. A false
// return can therefore follow a partly sent request; empty input returns true without touching the
// pipe.
bool WorkerProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (to_child_ < 0) return false;
    const ssize_t n = write(static_cast<int>(to_child_), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void WorkerProcess::close_requests() {
  if (to_child_ < 0) return;
  close(static_cast<int>(to_child_));
  to_child_ = ChildSetup::NO_HANDLE;
}

}  // namespace gaugehost::serve
