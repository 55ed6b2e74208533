// gaugehost check: every check a module must pass, with a summary line per
// module and a non-zero exit when any fails. Each module is checked in a
// child process of its own, so a module that crashes or hangs is a failed
// check, not a crashed tool.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/check.h"
#include "host/child_process.h"
#include "host/cli/commands.h"

namespace gaugehost::cli {

namespace {

// The exit status of a child whose module called a slot the host does not offer.
constexpr int TRAP_EXIT_STATUS = 86;

void check_usage() {
  fputs(
      "usage: gaugehost check [--only-failed] [--trace] [--updates N] [--timeout SECONDS] [--in-process] "
      "MODULE...\n",
      stderr);
}

bool parse_count(const std::string& option, const std::string& text, long low, long high, long& out) {
  char* end = nullptr;
  out = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || out < low || out > high) {
    fprintf(stderr, "gaugehost: %s wants a whole number from %ld to %ld, not '%s'\n", option.c_str(), low,
            high, text.c_str());
    return false;
  }
  return true;
}

int print_report(const CheckReport& report, const std::string& module, bool only_failed) {
  if (!only_failed || !report.passed()) {
    printf("%s\n", module.c_str());
    for (const auto& c : report.checks)
      if (!only_failed || !c.passed)
        printf("  %-4s %-10s %s\n", c.passed ? "ok" : "FAIL", c.name.c_str(), c.detail.c_str());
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

}  // namespace

int check_command(const std::vector<std::string>& args) {
  CheckOptions options;
  bool only_failed = false, in_process = false;
  long timeout = 120;
  std::vector<std::string> modules, passed_on;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    long n = 0;
    if (a == "--only-failed") {
      only_failed = true;
      passed_on.push_back(a);
    } else if (a == "--trace") {
      options.keep_trace = true;
      passed_on.push_back(a);
    } else if (a == "--in-process") {
      in_process = true;
    } else if ((a == "--updates" || a == "--timeout") && i + 1 < args.size()) {
      if (!parse_count(a, args[++i], a == "--updates" ? 0 : 1, a == "--updates" ? 1000000 : 86400, n))
        return EXIT_USAGE;
      if (a == "--updates") {
        options.updates = static_cast<int>(n);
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
  for (const std::string& module : modules) {
    if (in_process) {
      if (print_report(check_module(module, options), module, only_failed) != EXIT_OK) ++failed;
      continue;
    }
    std::vector<std::string> child_args{"check", "--in-process"};
    child_args.insert(child_args.end(), passed_on.begin(), passed_on.end());
    child_args.push_back(module);
    const ChildOutcome outcome = run_child(self, child_args, static_cast<int>(timeout));
    if (outcome.finished && (outcome.exit_code == EXIT_OK || outcome.exit_code == EXIT_FAILED)) {
      if (outcome.exit_code != EXIT_OK) ++failed;
      continue;
    }
    ++failed;
    std::string why = outcome.failure;
    if (outcome.finished && outcome.exit_code == TRAP_EXIT_STATUS)
      why = "called a host service the host does not offer";
    else if (outcome.finished)
      why = "ended with status " + std::to_string(outcome.exit_code);
    printf("%s: FAILED (the module %s)\n", module.c_str(), why.c_str());
    fflush(stdout);
  }
  return failed == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace gaugehost::cli
