/*
 * Runs a worker as a POSIX child with one pipe to its standard input and one from its standard
 * output. The constructor spawns it and starts the reader thread, which moves output into buffer_
 * under mutex_ and wakes whoever waits. stop closes the input, kills a child that still runs and
 * reaps it, and ended only polls.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/error.h"
#include "host/serve/worker_process.h"

extern char** environ;

namespace gaugehost::serve {

// A pid of -1 means no child or one already reaped, and to_child is -1 once closed; ended keeps
// the description afterwards.
struct WorkerProcess::Platform {
  pid_t pid = -1;
  int to_child = -1;
  int from_child = -1;
  std::string ended;
};

namespace {

std::string describe(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return std::string("crashed (signal ") + std::to_string(WTERMSIG(status)) + ", " +
           strsignal(WTERMSIG(status)) + ")";
  return "ended";
}

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args)
    : platform_(std::make_unique<Platform>()) {
  // A child whose pipe closed must not take the server down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children, which would otherwise hold the pipe open
  // after this worker is gone.
  if (pipe2(in, O_CLOEXEC) != 0) throw HostError(std::string("cannot make a pipe: ") + strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw HostError(std::string("cannot make a pipe: ") + strerror(errno));
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made by dup2 do not carry close-on-exec, so the child keeps just these two.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // posix_spawn returns its error number instead of setting errno.
  const int error = posix_spawn(&platform_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closed whether or not the child started: while this process held out[1] itself, reading out[0]
  // would never reach end of file.
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    throw HostError("cannot start " + program + ": " + strerror(error));
  }
  platform_->to_child = in[1];
  platform_->from_child = out[0];
  reader_ = std::thread(&WorkerProcess::reader, this);
}

WorkerProcess::~WorkerProcess() {
  // Ending the child ends its output, which lets reader return; from_child is closed only after
  // the join, since reader uses it until then.
  stop();
  if (reader_.joinable()) reader_.join();
  close(platform_->from_child);
}

void WorkerProcess::reader() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(platform_->from_child, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Locked only after the blocking read, so callers can get at buffer_ while the child is
    // silent.
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      closed_ = true;
      arrived_.notify_all();
      return;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    arrived_.notify_all();
  }
}

bool WorkerProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take part of the bytes, so the loop goes on from done. With SIGPIPE ignored, a
    // closed pipe shows as a failed write.
    const ssize_t n = write(platform_->to_child, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string WorkerProcess::ended() {
  if (platform_->pid <= 0) return platform_->ended;
  int status = 0;
  if (waitpid(platform_->pid, &status, WNOHANG) == platform_->pid) {
    platform_->ended = describe(status);
    // Once reaped, the number may be given to another process, so it must not be waited for or
    // killed again.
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
      // Only a child killed here counts as stopped; one that had already ended keeps its own
      // status.
      platform_->ended = "stopped";
    } else {
      platform_->ended = describe(status);
    }
    platform_->pid = -1;
  }
  return platform_->ended;
}

}  // namespace gaugehost::serve
