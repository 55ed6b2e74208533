// gaugehost: loads gauge modules outside the simulator and checks them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/check.h"
#include "host/error.h"

namespace {

// Turns the command line into a run of module checks and an exit status. main takes off the
// command word and hands the rest to check, which parses all its arguments before it loads a
// module, then reports on the modules in the order given. The status is 0 when every module
// passes, 1 when a check fails or a HostError ends the run, and 2 when the command line is wrong.
constexpr int EXIT_USAGE = 2;

void usage() {
  fputs(
      "usage: gaugehost check [--only-failed] [--trace] [--updates N] MODULE...\n"
      "  check   loads each module, checks its file, records and resources, drives it\n"
      "          from install to kill with hostile variable values and clicks every\n"
      "          mouse area; exits non-zero if any check fails\n",
      stderr);
}

int check(const std::vector<std::string>& args) {
  gaugehost::CheckOptions options;
  bool only_failed = false;
  std::vector<std::string> modules;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--only-failed") {
      only_failed = true;
    } else if (a == "--trace") {
      options.keep_trace = true;
    } else if (a == "--updates" && i + 1 < args.size()) {
      char* end = nullptr;
      const long n = strtol(args[++i].c_str(), &end, 10);
      // For "12x" strtol leaves end on the x, so it is refused. A value too large for long comes
      // back as LONG_MAX and fails the range test, which also keeps the cast to int lossless.
      if (*end != '\0' || n < 0 || n > 1000000) {
        fprintf(stderr, "gaugehost: --updates wants a number from 0 to 1000000, not '%s'\n", args[i].c_str());
        return EXIT_USAGE;
      }
      options.updates = static_cast<int>(n);
    } else if (a.rfind("--", 0) == 0) {
      // A trailing --updates with no value after it also lands here.
      fprintf(stderr, "gaugehost: unknown option '%s'\n", a.c_str());
      usage();
      return EXIT_USAGE;
    } else {
      modules.push_back(a);
    }
  }
  if (modules.empty()) {
    usage();
    return EXIT_USAGE;
  }
  int failed = 0;
  for (const std::string& module : modules) {
    const gaugehost::CheckReport report = gaugehost::check_module(module, options);
    if (!only_failed || !report.passed()) {
      printf("%s\n", module.c_str());
      for (const auto& c : report.checks)
        if (!only_failed || !c.passed) printf("  %-4s %-10s %s\n", c.passed ? "ok" : "FAIL", c.name.c_str(), c.detail.c_str());
      for (const std::string& line : report.trace) printf("    %s\n", line.c_str());
    }
    // Printed even under --only-failed, so a passing module still leaves one line.
    printf("%s: %s (%zu of %zu checks passed)\n", report.module.c_str(), report.passed() ? "passed" : "FAILED",
           report.checks.size() - report.failures(), report.checks.size());
    if (!report.passed()) ++failed;
  }
  // Collapsed to 1 because a raw count of two failed modules would equal EXIT_USAGE.
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    usage();
    return args.empty() ? EXIT_USAGE : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  // A HostError that escapes check abandons the modules still waiting.
  try {
    if (command == "check") return check(args);
  } catch (const gaugehost::HostError& error) {
    fprintf(stderr, "gaugehost: %s\n", error.what());
    return 1;
  }
  fprintf(stderr, "gaugehost: unknown command '%s'\n", command.c_str());
  usage();
  return EXIT_USAGE;
}
