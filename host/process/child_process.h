// Running a check in a child process, so a module that crashes or hangs
// fails its check instead of taking the tool down.
#pragma once

#include <string>
#include <vector>

namespace gaugehost {

struct ChildOutcome {
  bool finished = false;  // exited by itself, with `exit_code`
  int exit_code = 0;
  std::string failure;  // otherwise: how it ended (crash, time-out, not started)
};

// The path of the running program, to start it again as a child.
std::string own_executable();

// Runs `program` with `args` (no shell: arguments pass as they are), with
// standard output and error shared with ours, or both written to the file
// `output_path` when one is named, and waits at most `timeout_seconds`
// before ending it.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args, int timeout_seconds,
                       const std::string& output_path = "");

}  // namespace gaugehost
