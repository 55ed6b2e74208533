#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "host/base/error.h"
#include "host/process/worker_process.h"

extern char** environ;

namespace gaugehost::serve {

struct WorkerProcess::Platform {
  pid_t pid = -1;  // until it is waited for
  pid_t id = -1;
  int to_child = -1;
  std::string ended;
};

namespace {

// The descriptors the child finds its channel on; everything above is closed.
constexpr int CHILD_REQUESTS = 3;
constexpr int CHILD_REPLIES = 4;
constexpr int CHILD_FIRST_CLOSED = 5;

std::string describe(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return std::string("crashed (signal ") + std::to_string(WTERMSIG(status)) + ", " +
           strsignal(WTERMSIG(status)) + ")";
  return "ended";
}

// A worker asks the kernel to end it when the thread that started it ends
// (Linux ties that to the thread, not the process), and the server starts
// workers from threads that end soon after: so every worker is started from
// one thread that lasts as long as the server. Never freed: it is still in
// use while the program ends.
class LastingThread {
 public:
  static LastingThread& instance() {
    static LastingThread* lasting = new LastingThread;
    return *lasting;
  }
  void run(const std::function<void()>& task) {
    std::packaged_task<void()> packaged(task);
    std::future<void> done = packaged.get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(packaged));
    }
    more_.notify_one();
    done.get();
  }

 private:
  LastingThread() {
    std::thread([this] {
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        more_.wait(lock, [this] { return !tasks_.empty(); });
        std::packaged_task<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
      }
    }).detach();
  }
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::packaged_task<void()>> tasks_;
};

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
  if constexpr (std::is_same_v<Sink, WorkerProcess::Replies>) sink->end();
  close(fd);
}

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                             std::function<void()> output_arrived)
    : platform_(std::make_unique<Platform>()),
      replies_(std::make_shared<Replies>()),
      output_(std::make_shared<Output>()) {
  output_->arrived = std::move(output_arrived);
  // A child whose pipe closed must not take the server down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int requests[2] = {-1, -1}, replies[2] = {-1, -1}, output[2] = {-1, -1};
  if (!make_pipe(requests) || !make_pipe(replies) || !make_pipe(output)) {
    const int error = errno;
    close_all({requests[0], requests[1], replies[0], replies[1], output[0], output[1]});
    throw HostError(std::string("cannot make a pipe: ") + strerror(error));
  }
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("--channel");
  words.push_back(std::to_string(CHILD_REQUESTS) + "," + std::to_string(CHILD_REPLIES) + "," +
                  std::to_string(getpid()));
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, requests[0], CHILD_REQUESTS);
  posix_spawn_file_actions_adddup2(&actions, replies[1], CHILD_REPLIES);
  // The server's other descriptors, its clients' sockets among them, are
  // not all marked close-on-exec: the child gets none of them.
  posix_spawn_file_actions_addclosefrom_np(&actions, CHILD_FIRST_CLOSED);
  int error = 0;
  LastingThread::instance().run([&] {
    error = posix_spawn(&platform_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  });
  posix_spawn_file_actions_destroy(&actions);
  close_all({requests[0], replies[1], output[1]});
  if (error != 0) {
    close_all({requests[1], replies[0], output[0]});
    throw HostError("cannot start " + program + ": " + strerror(error));
  }
  platform_->id = platform_->pid;
  platform_->to_child = requests[1];
  std::thread(read_until_end<Replies>, replies[0], replies_).detach();
  std::thread(read_until_end<Output>, output[0], output_).detach();
}

WorkerProcess::~WorkerProcess() {
  stop();
  {
    std::lock_guard<std::mutex> lock(replies_->mutex);
    replies_->abandoned = true;
  }
  std::lock_guard<std::mutex> lock(output_->notify_mutex);
  output_->arrived = nullptr;
}

bool WorkerProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (platform_->to_child < 0) return false;
    const ssize_t n = write(platform_->to_child, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void WorkerProcess::abandon() {
  if (platform_->to_child >= 0) {
    close(platform_->to_child);
    platform_->to_child = -1;
  }
  std::lock_guard<std::mutex> lock(replies_->mutex);
  replies_->abandoned = true;
  replies_->closed = true;
  replies_->arrived.notify_all();
}

int64_t WorkerProcess::pid() const { return platform_->id; }

std::string WorkerProcess::ended() {
  if (platform_->pid <= 0) return platform_->ended;
  int status = 0;
  if (waitpid(platform_->pid, &status, WNOHANG) == platform_->pid) {
    platform_->ended = describe(status);
    platform_->pid = -1;
  }
  return platform_->ended;
}

std::string WorkerProcess::stop() {
  if (platform_->to_child >= 0) {
    close(platform_->to_child);
    platform_->to_child = -1;
  }
  if (platform_->pid > 0) {
    int status = 0;
    if (waitpid(platform_->pid, &status, WNOHANG) != platform_->pid) {
      kill(platform_->pid, SIGKILL);
      waitpid(platform_->pid, &status, 0);
      platform_->ended = "stopped";
    } else {
      platform_->ended = describe(status);
    }
    platform_->pid = -1;
  }
  return platform_->ended;
}

}  // namespace gaugehost::serve
