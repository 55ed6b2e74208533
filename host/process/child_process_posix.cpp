#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "host/process/child_process.h"

extern char** environ;

namespace gaugehost {

std::string own_executable() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "gaugehost";
  path[n] = '\0';
  return path;
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args, int timeout_seconds,
                       const std::string& output_path) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ChildOutcome outcome;
  fflush(stdout);
  fflush(stderr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    outcome.failure = std::string("could not start a child process: ") + strerror(error);
    return outcome;
  }
  const timespec pause{0, 10 * 1000 * 1000};
  for (long waited_ms = 0;; waited_ms += 10) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) {
        outcome.finished = true;
        outcome.exit_code = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        outcome.failure = std::string("crashed (signal ") + std::to_string(WTERMSIG(status)) + ", " +
                          strsignal(WTERMSIG(status)) + ")";
      }
      return outcome;
    }
    if (waited_ms >= static_cast<long>(timeout_seconds) * 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.failure = "did not finish within " + std::to_string(timeout_seconds) + " s and was stopped";
      return outcome;
    }
    nanosleep(&pause, nullptr);
  }
}

}  // namespace gaugehost
