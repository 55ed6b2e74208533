// Child processes: a program started with its arguments as they are (no
// shell), how it ended told one way for check's children and serve's
// workers alike, and a time limit on waiting for it.
//
// check runs each module in a child so that a module that crashes or hangs
// fails its check instead of taking the tool down; serve runs each in a
// worker (worker_process.h), built on the same ChildProcess.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gaugehost {

// How a child ended.
struct ChildEnd {
  enum class Way {
    exited,     // by itself, with `code` as its status
    crashed,    // `code` is the signal (POSIX) or the exception's code (Windows)
    timed_out,  // not within `code` seconds, and was ended
    stopped,    // ended by us before it ended by itself
  };
  Way way = Way::exited;
  int64_t code = 0;

  // For people: "ended with status 3", "crashed (signal 11, Segmentation
  // fault)", "did not finish within 2 s and was stopped", "stopped".
  std::string describe() const;

 private:
  // Per platform.
  static std::string describe_crash(int64_t code);
};

// What a child is handed beside its arguments. Descriptors (POSIX) or handle
// values (Windows) of ours are intptr_t, as NO_HANDLE when not given.
struct ChildSetup {
  static constexpr intptr_t NO_HANDLE = -1;

  // Its standard output and error both written to this file, made anew; or,
  // when not named, to `output` if given, else shared with ours.
  std::string output_file;
  // With `output_file`: its standard error written to this file apart.
  std::string error_file;
  intptr_t output = NO_HANDLE;
  // Its standard input the null device, else ours.
  bool no_input = false;
  // Handed on to the child: on POSIX placed at descriptors 3, 4, ... in
  // this order (each must lie above all of those places); on Windows
  // inherited with the same values.
  std::vector<intptr_t> handed_on;
  // The child gets nothing of ours but what is named here, and ends when we
  // do, however we end: a worker must not keep a server's sockets open nor
  // outlive it. Otherwise it inherits what we let it.
  bool contained = false;
};

// A child that could not be started. `reason` is the system's, to follow
// what could not be done: ": No such file or directory" (POSIX) or
// " (Windows error 2)" (Windows); `step` names a step before the start that
// failed ("could not create PATH"), else is empty.
class ChildStartError : public std::exception {
 public:
  ChildStartError(std::string step, std::string reason)
      : step_(std::move(step)), reason_(std::move(reason)) {}
  const std::string& step() const { return step_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string step_;
  std::string reason_;
};

class ChildProcess {
 public:
  // A ChildStartError if it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildSetup& setup);
  // Ends the child if it still runs, and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // How it ended, if it has, without waiting.
  std::optional<ChildEnd> ended();
  // Waits at most `seconds` for it to end, then ends it (timed_out).
  ChildEnd wait(int seconds);
  // Ends it at once if it still runs (stopped); how it ended either way.
  ChildEnd stop();
  // Its process id.
  int64_t id() const;

 private:
  struct Platform;
  std::unique_ptr<Platform> platform_;
  std::optional<ChildEnd> end_;
};

// For the child itself: a crash ends the process at once with the crash's
// code, which its parent tells, instead of waking the system's crash
// handler and its dialog nobody would see (Windows; nothing elsewhere).
void end_on_crash();

// Ends this process at once with `status`: no exit handlers, no module's
// detach routine, nothing that a thread stuck in a module could block.
[[noreturn]] void end_process_now(int status);

// Whether this is a Windows program running under wine, where on this
// project's machines 32-bit code may well be emulated and take many times
// longer.
bool running_under_wine();

// The path of the running program, to start it again as a child.
std::string own_executable();

struct ChildOutcome {
  bool finished = false;  // exited by itself, with `exit_code`
  int exit_code = 0;
  std::string failure;  // otherwise: how it ended (crash, time-out, not started)
};

// Runs `program` with `args`, with standard output and error shared with
// ours, or both written to the file `output_path` when one is named (its
// standard error to `error_path` apart when that is named too), and waits
// at most `timeout_seconds` before ending it.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args, int timeout_seconds,
                       const std::string& output_path = "", const std::string& error_path = "");

}  // namespace gaugehost
