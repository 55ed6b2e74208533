/*
 * Puts how a child ended into words, and runs one child from start to end under a time limit,
 * turning a failed start, a crash or a time-out into text instead of an exception.
 */
#include "host/process/child_process.h"

namespace gaugehost {

std::string ChildEnd::describe() const {
  switch (way) {
    case Way::exited:
      return "ended with status " + std::to_string(code);
    case Way::crashed:
      return describe_crash(code);
    case Way::timed_out:
      return "did not finish within " + std::to_string(code) + " s and was stopped";
    case Way::stopped:
      break;
  }
  return "stopped";
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args, int timeout_seconds,
                       const std::string& output_path, const std::string& error_path) {
  ChildOutcome outcome;
  ChildSetup setup;
  setup.output_file = output_path;
  setup.error_file = error_path;
  try {
    ChildProcess child(program, args, setup);
    const ChildEnd end = child.wait(timeout_seconds);
    // Any exit status counts as finished, 3 as much as 0.
    if (end.way == ChildEnd::Way::exited) {
      outcome.finished = true;
      outcome.exit_code = static_cast<int>(end.code);
    } else {
      outcome.failure = end.describe();
    }
  } catch (const ChildStartError& error) {
    // The reason brings its own separator, so none is put between the two.
    outcome.failure = (error.step().empty() ? std::string("could not start a child process") : error.step()) +
                      error.reason();
  }
  return outcome;
}

}  // namespace gaugehost
