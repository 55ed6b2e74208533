// gaugehost check: every check a module must pass, with a summary line per
// module and a non-zero exit when any fails.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/check.h"
#include "host/cli/commands.h"

namespace gaugehost::cli {

namespace {

void check_usage() {
  fputs("usage: gaugehost check [--only-failed] [--trace] [--updates N] MODULE...\n", stderr);
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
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
      if (*end != '\0' || n < 0 || n > 1000000) {
        fprintf(stderr, "gaugehost: --updates wants a number from 0 to 1000000, not '%s'\n", args[i].c_str());
        return EXIT_USAGE;
      }
      options.updates = static_cast<int>(n);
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
  for (const std::string& module : modules) {
    const gaugehost::CheckReport report = gaugehost::check_module(module, options);
    if (!only_failed || !report.passed()) {
      printf("%s\n", module.c_str());
      for (const auto& c : report.checks)
        if (!only_failed || !c.passed) printf("  %-4s %-10s %s\n", c.passed ? "ok" : "FAIL", c.name.c_str(), c.detail.c_str());
      for (const std::string& line : report.trace) printf("    %s\n", line.c_str());
    }
    printf("%s: %s (%zu of %zu checks passed)\n", report.module.c_str(), report.passed() ? "passed" : "FAILED",
           report.checks.size() - report.failures(), report.checks.size());
    if (!report.passed()) ++failed;
  }
  return failed == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace gaugehost::cli
