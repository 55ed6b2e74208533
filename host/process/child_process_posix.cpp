#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "host/process/child_process.h"

extern char** environ;

namespace gaugehost {

namespace {

// Where a contained child finds what it is handed; everything from here on
// up is closed.
constexpr int FIRST_HANDED_ON = 3;

// A contained child asks the kernel to end it when the thread that started
// it ends (Linux ties that to the thread, not the process), and the server
// starts workers from threads that end soon after: so every contained child
// is started from one thread that lasts as long as we do. Never freed: it is
// still in use while the program ends.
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

ChildEnd end_of(int status) {
  if (WIFSIGNALED(status)) return {ChildEnd::Way::crashed, WTERMSIG(status)};
  return {ChildEnd::Way::exited, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

}  // namespace

struct ChildProcess::Platform {
  pid_t pid = -1;  // until it is waited for
  pid_t id = -1;
};

std::string ChildEnd::describe_crash(int64_t code) {
  return std::string("crashed (signal ") + std::to_string(code) + ", " + strsignal(static_cast<int>(code)) +
         ")";
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildSetup& setup)
    : platform_(std::make_unique<Platform>()) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // What we printed so far comes before what the child prints.
  fflush(stdout);
  fflush(stderr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.no_input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!setup.output_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (setup.error_file.empty())
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.error_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (setup.output != ChildSetup::NO_HANDLE) {
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(setup.output), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(setup.output), STDERR_FILENO);
  }
  int place = FIRST_HANDED_ON;
  for (intptr_t fd : setup.handed_on)
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(fd), place++);
  // Our other descriptors, a server's clients' sockets among them, are not
  // all marked close-on-exec: a contained child gets none of them.
  if (setup.contained) posix_spawn_file_actions_addclosefrom_np(&actions, place);
  int error = 0;
  const auto spawn = [&] {
    error = posix_spawn(&platform_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  };
  if (setup.contained)
    LastingThread::instance().run(spawn);
  else
    spawn();
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw ChildStartError("", std::string(": ") + strerror(error));
  platform_->id = platform_->pid;
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<ChildEnd> ChildProcess::ended() {
  if (platform_->pid <= 0) return end_;
  int status = 0;
  if (waitpid(platform_->pid, &status, WNOHANG) == platform_->pid) {
    end_ = end_of(status);
    platform_->pid = -1;
  }
  return end_;
}

ChildEnd ChildProcess::wait(int seconds) {
  const timespec pause{0, 10 * 1000 * 1000};
  for (long waited_ms = 0;; waited_ms += 10) {
    if (const std::optional<ChildEnd> end = ended()) return *end;
    if (waited_ms >= static_cast<long>(seconds) * 1000) {
      stop();
      end_ = ChildEnd{ChildEnd::Way::timed_out, seconds};
      return *end_;
    }
    nanosleep(&pause, nullptr);
  }
}

ChildEnd ChildProcess::stop() {
  if (const std::optional<ChildEnd> end = ended()) return *end;
  kill(platform_->pid, SIGKILL);
  int status = 0;
  waitpid(platform_->pid, &status, 0);
  platform_->pid = -1;
  end_ = ChildEnd{ChildEnd::Way::stopped, 0};
  return *end_;
}

int64_t ChildProcess::id() const { return platform_->id; }

void end_on_crash() {}

void end_process_now(int status) { _exit(status); }

bool running_under_wine() { return false; }

std::string own_executable() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "gaugehost";
  path[n] = '\0';
  return path;
}

}  // namespace gaugehost
