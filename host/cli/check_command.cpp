// gaugehost check: every check a module must pass, with a summary line per
// module and a non-zero exit when any fails. Each module is checked in a
// child process of its own, so a module that crashes or hangs is a failed
// check, not a crashed tool.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/base/files.h"
#include "host/check/check.h"
#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/process/child_process.h"
#include "host/runtime/host.h"

namespace gaugehost::cli {

namespace {

// The last line of a child's report. A module can end the process at any
// moment, with any status, 0 included: only a report that reaches this line
// is a verdict.
constexpr char REPORT_END[] = "gaugehost: end of report";
constexpr char CHILD_OPTION[] = "--report-to-parent";

void check_usage() {
  fputs(
      "usage: gaugehost check [--only-failed] [--trace] [--updates N] [--timeout SECONDS] [--in-process] "
      "MODULE...\n",
      stderr);
}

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

#if defined(_WIN32)
// Called by the system with the stdcall convention, which a lambda lacks.
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS* info) {
  fflush(stdout);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// A module that crashes the child ends it at once with the exception's code,
// which the parent reports, instead of waking the system's crash handler.
void end_on_crash() {
#if defined(_WIN32)
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(end_with_exception_code);
#endif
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

}  // namespace

int check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  bool only_failed = false, in_process = false, to_parent = false;
  int timeout = 120;
  std::vector<std::string> modules, passed_on;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--only-failed") {
      only_failed = true;
      passed_on.push_back(a);
    } else if (a == "--trace") {
      options.keep_trace = true;
      passed_on.push_back(a);
    } else if (a == "--in-process") {
      in_process = true;
    } else if (a == CHILD_OPTION) {
      in_process = true;
      to_parent = true;
    } else if (a == "--updates" || a == "--timeout") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "gaugehost: %s wants a value\n", a.c_str());
        check_usage();
        return EXIT_USAGE;
      }
      const bool updates = a == "--updates";
      int n = 0;
      try {
        n = cli::parse_count(args[++i], a.c_str(), updates ? 0 : 1, updates ? 1000000 : 86400);
      } catch (const cli::ArgumentError& error) {
        fprintf(stderr, "gaugehost: %s\n", error.what());
        return EXIT_USAGE;
      }
      if (updates) {
        options.updates = n;
        passed_on.insert(passed_on.end(), {a, args[i]});
      } else {
        timeout = n;
      }
    } else if (a.rfind("--", 0) == 0) {
      fprintf(stderr, "gaugehost: unknown option '%s'\n", a.c_str());
      check_usage();
      return EXIT_USAGE;
    } else {
      modules.push_back(a);
    }
  }
  if (modules.empty()) {
    check_usage();
    return EXIT_USAGE;
  }

  int failed = 0;
  if (in_process) end_on_crash();
  const std::string self = own_executable();
  for (size_t m = 0; m < modules.size(); ++m) {
    const std::string& module = modules[m];
    if (in_process) {
      if (print_report(check_module(module, options), module, only_failed) != EXIT_OK) ++failed;
      continue;
    }
    std::vector<std::string> child_args{"check", CHILD_OPTION};
    child_args.insert(child_args.end(), passed_on.begin(), passed_on.end());
    child_args.push_back(module);
    const ChildReport child = run_check_child(self, child_args, timeout, m);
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
      why = "ended with status " + std::to_string(child.outcome.exit_code);
    printf("%s: FAILED (the module %s)\n", module.c_str(), why.c_str());
    fflush(stdout);
  }
  if (to_parent) {
    printf("%s\n", REPORT_END);
    fflush(stdout);
  }
  return failed == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace gaugehost::cli
