#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/base/error.h"
#include "host/base/numbers.h"
#include "host/process/worker_channel.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace gaugehost::serve {

void WorkerChannel::open(const std::string& ends) {
  const size_t first = ends.find(',');
  const size_t second = first == std::string::npos ? first : ends.find(',', first + 1);
  const std::optional<int> in = read_number<int>(std::string_view(ends).substr(0, first));
  std::optional<int> out;
  if (first != std::string::npos)
    out = read_number<int>(std::string_view(ends).substr(first + 1, second - first - 1));
  const std::optional<pid_t> server = second == std::string::npos
                                          ? std::optional<pid_t>(0)
                                          : read_number<pid_t>(std::string_view(ends).substr(second + 1));
  if (!in || !out || !server || *in < 0 || *out < 0 || fcntl(*in, F_GETFD) < 0 || fcntl(*out, F_GETFD) < 0)
    throw HostError("--channel wants the worker's two descriptors, not '" + ends + "'");
#if defined(__linux__)
  // Killed with the server, however it ends; and ended at once if the
  // server is gone already.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (*server != 0 && getppid() != *server) _exit(0);
#endif
  // A reply to a server that is gone is an error to see, not a signal; and
  // nothing the module starts inherits the channel.
  signal(SIGPIPE, SIG_IGN);
  fcntl(*in, F_SETFD, FD_CLOEXEC);
  fcntl(*out, F_SETFD, FD_CLOEXEC);
  requests_ = *in;
  replies_ = *out;
}

long WorkerChannel::read_some(intptr_t from, char* into, size_t most) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(from), into, most);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : static_cast<long>(n);
  }
}

bool WorkerChannel::write(const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(static_cast<int>(replies_), next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    next += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void WorkerChannel::end_now() { _exit(0); }

}  // namespace gaugehost::serve
