#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/base/error.h"
#include "host/process/stop_signal.h"

namespace gaugehost {

namespace {

// A signal handler may do little: it writes a byte to a pipe, and a thread
// reading the pipe does the stopping.
int wake_pipe[2] = {-1, -1};
struct sigaction before_term, before_int;
std::thread watcher;

void on_signal(int number) {
  const int saved = errno;
  // A second signal takes its default course: the user insists.
  signal(number, SIG_DFL);
  const char byte = 's';
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignal::StopSignal(std::function<void()> stop) {
  if (pipe(wake_pipe) != 0) throw HostError("cannot make a pipe for the stop signals");
  for (const int fd : wake_pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  watcher = std::thread([stop = std::move(stop)] {
    char byte = 0;
    for (;;) {
      const ssize_t n = read(wake_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (byte == 's') stop();
  });
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &before_term);
  sigaction(SIGINT, &action, &before_int);
}

StopSignal::~StopSignal() {
  sigaction(SIGTERM, &before_term, nullptr);
  sigaction(SIGINT, &before_int, nullptr);
  const char byte = 'q';
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
  watcher.join();
  close(wake_pipe[0]);
  close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

}  // namespace gaugehost
