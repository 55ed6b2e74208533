// gaugehost check: every check a module must pass, with a summary line per
// module and a non-zero exit when any fails. Each module is checked in a
// child process of its own, so a module that crashes or hangs is a failed
// check, not a crashed tool.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/base/files.h"
#include "host/check/check.h"
#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/process/child_process.h"
#include "host/runtime/host.h"

namespace gaugehost::cli {

int check_command(const std::vector<std::string>& args);

const Command CHECK_COMMAND{
    "check",
    "[--only-failed] [--trace] [--updates N] [--timeout SECONDS] [--in-process] MODULE...",
    "loads each module, checks its file, records and resources, drives it from\n"
    "install to kill with hostile variable values and clicks every mouse area",
    "",
    check_command,
};

namespace {

// The last line of a child's report. A module can end the process at any
// moment, with any status, 0 included: only a report that reaches this line
// is a verdict.
constexpr char REPORT_END[] = "gaugehost: end of report";
constexpr char CHILD_OPTION[] = "--report-to-parent";

int print_report(const CheckReport& report, const std::string& module, bool only_failed) {
  if (!only_failed || !report.passed()) {
    printf("%s\n", module.c_str());
    for (const auto& c : report.checks)
      if (!only_failed || !c.passed)
        printf("  %-4s %-10s %s\n",
               !c.passed   ? "FAIL"
               : c.warning ? "warn"
                           : "ok",
               c.name.c_str(), c.detail.c_str());
    for (const std::string& line : report.trace) printf("    %s\n", line.c_str());
  }
  printf("%s: %s (%zu of %zu checks passed)\n", report.module.c_str(), report.passed() ? "passed" : "FAILED",
         report.checks.size() - report.failures(), report.checks.size());
  fflush(stdout);
  return report.passed() ? EXIT_OK : EXIT_FAILED;
}

struct ChildReport {
  ChildOutcome outcome;
  std::string output;     // what it printed, without the end line
  bool complete = false;  // it printed its whole report
};

// Runs one check in a child, its output kept in a file of its own until it
// ends, so that the parent sees whether the report came to its end.
ChildReport run_check_child(const std::string& self, const std::vector<std::string>& args, int timeout,
                            size_t index) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file =
      fs::temp_directory_path(error) /
      ("gaugehost-check-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
       "-" + std::to_string(index) + ".txt");
  ChildReport report;
  report.outcome = run_child(self, args, timeout, file.string());
  // Nothing printed: no report either.
  if (const std::optional<std::vector<uint8_t>> bytes = read_file(file.string()))
    report.output.assign(bytes->begin(), bytes->end());
  fs::remove(file, error);
  // Written in text mode on Windows: the lines come back ended by "\r\n",
  // and go out to ours in text mode again.
  std::string text;
  for (size_t i = 0; i < report.output.size(); ++i)
    if (report.output[i] != '\r' || i + 1 >= report.output.size() || report.output[i + 1] != '\n')
      text.push_back(report.output[i]);
  report.output = text;
  const std::string end = std::string(REPORT_END) + "\n";
  const size_t at = report.output.rfind(end);
  if (at != std::string::npos && at + end.size() == report.output.size()) {
    report.complete = true;
    report.output.erase(at);
  }
  return report;
}

struct CheckArgs {
  CheckOptions options;
  bool only_failed = false;
  bool in_process = false;
  bool to_parent = false;  // a child of check's own, whose report its parent reads
  int timeout = 120;
  std::vector<std::string> modules;
  std::vector<std::string> passed_on;  // the options its children are given
};

CheckArgs parse(const std::vector<std::string>& args) {
  CheckArgs c;
  const auto take_option = [&c](cli::Option& option) {
    const std::string& a = option.name();
    if (a == "--only-failed") {
      c.only_failed = true;
      c.passed_on.push_back(a);
    } else if (a == "--trace") {
      c.options.keep_trace = true;
      c.passed_on.push_back(a);
    } else if (a == "--in-process") {
      c.in_process = true;
    } else if (a == CHILD_OPTION) {
      c.in_process = true;
      c.to_parent = true;
    } else if (a == "--updates") {
      const std::string& value = option.value();
      c.options.updates = cli::parse_count(value, "--updates", 0, 1000000);
      c.passed_on.insert(c.passed_on.end(), {a, value});
    } else if (a == "--timeout") {
      c.timeout = cli::parse_count(option.value(), "--timeout", 1, 86400);
    } else {
      return false;
    }
    return true;
  };
  cli::walk_arguments(args, take_option, [&c](const std::string& a) { c.modules.push_back(a); });
  if (c.modules.empty()) throw cli::ArgumentError("no module named");
  return c;
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  const std::optional<CheckArgs> parsed = parse_or_usage(parse, args, CHECK_COMMAND);
  if (!parsed) return EXIT_USAGE;
  const CheckArgs& c = *parsed;
  int failed = 0;
  if (c.in_process) end_on_crash();
  const std::string self = own_executable();
  for (size_t m = 0; m < c.modules.size(); ++m) {
    const std::string& module = c.modules[m];
    if (c.in_process) {
      if (print_report(check_module(module, c.options), module, c.only_failed) != EXIT_OK) ++failed;
      continue;
    }
    std::vector<std::string> child_args{"check", CHILD_OPTION};
    child_args.insert(child_args.end(), c.passed_on.begin(), c.passed_on.end());
    child_args.push_back(module);
    const ChildReport child = run_check_child(self, child_args, c.timeout, m);
    fwrite(child.output.data(), 1, child.output.size(), stdout);
    if (child.complete && child.outcome.finished &&
        (child.outcome.exit_code == EXIT_OK || child.outcome.exit_code == EXIT_FAILED)) {
      if (child.outcome.exit_code != EXIT_OK) ++failed;
      continue;
    }
    ++failed;
    std::string why = child.outcome.failure;
    if (child.outcome.finished && child.outcome.exit_code == TRAP_EXIT_STATUS)
      why = "called a host service the host does not offer";
    else if (child.outcome.finished && !child.complete)
      why = "ended the check before its report was complete (exit status " +
            std::to_string(child.outcome.exit_code) + ")";
    else if (child.outcome.finished)
      why = ChildEnd{ChildEnd::Way::exited, child.outcome.exit_code}.describe();
    printf("%s: FAILED (the module %s)\n", module.c_str(), why.c_str());
    fflush(stdout);
  }
  if (c.to_parent) {
    printf("%s\n", REPORT_END);
    fflush(stdout);
  }
  return failed == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace gaugehost::cli
