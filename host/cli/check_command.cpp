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
#include "host/serve/json.h"

namespace gaugehost::cli {

int check_command(const std::vector<std::string>& args);

const Command CHECK_COMMAND{
    "check",
    "[--only-failed] [--json] [--trace] [--updates N] [--cpu LEVEL]\n"
    "[--call-timeout SECONDS] [--timeout SECONDS] [--in-process] MODULE...",
    "loads each module, checks its file, records and resources, drives it from\n"
    "install to kill with hostile variable values and clicks every mouse area",
    "--cpu names the processors the code must run on: i586 (the default),\n"
    "i686, pentium2, pentium3 or sse2; --json writes the report as JSON on\n"
    "standard output; a call into a module that takes longer than\n"
    "--call-timeout (5 s, or 30 s under wine) is reported as hung; --timeout\n"
    "bounds the whole check of one module (120 s); what a module prints is\n"
    "summed up in its report, not shown",
    check_command,
};

namespace {

// The last line of a child's report. A module can end the process at any
// moment, with any status, 0 included: only a report that reaches this line
// is a verdict.
constexpr char REPORT_END[] = "gaugehost: end of report";
constexpr char CHILD_OPTION[] = "--report-to-parent";

using serve::json_string;

std::string text_report(const CheckReport& report, const std::string& module, bool only_failed) {
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\n"; };
  if (!only_failed || !report.passed()) {
    line(module);
    for (const auto& c : report.checks) {
      if (only_failed && c.passed) continue;
      char head[32];
      snprintf(head, sizeof head, "  %-4s %-12s ",
               !c.passed   ? "FAIL"
               : c.warning ? "warn"
                           : "ok",
               c.name.c_str());
      line(head + c.detail);
    }
    for (const std::string& note : report.notes) line("  note " + note);
    for (const std::string& entry : report.trace) line("    " + entry);
  }
  char summary[64];
  snprintf(summary, sizeof summary, ": %s (%zu of %zu checks passed)", report.passed() ? "passed" : "FAILED",
           report.checks.size() - report.failures(), report.checks.size());
  line(report.module + summary);
  return out;
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) serve::append_item(out, json_string(item));
  return out + "]";
}

// One module's report as an object of the --json output.
std::string json_report(const CheckReport& report, const std::string& module) {
  std::string checks = "[";
  for (const auto& c : report.checks)
    serve::append_item(checks, std::string("{\"name\":") + json_string(c.name) + ",\"result\":" +
                                   json_string(!c.passed   ? "failed"
                                               : c.warning ? "warning"
                                                           : "passed") +
                                   ",\"detail\":" + json_string(c.detail) + "}");
  checks += "]";
  std::string out = "{\"module\":" + json_string(module);
  out += ",\"file\":" + json_string(report.module);
  out += std::string(",\"passed\":") + (report.passed() ? "true" : "false");
  out += ",\"checks\":" + checks;
  out += ",\"notes\":" + json_list(report.notes);
  if (!report.trace.empty()) out += ",\"trace\":" + json_list(report.trace);
  return out + "}";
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
  bool json = false;
  bool in_process = false;
  bool to_parent = false;  // a child of check's own, whose report its parent reads
  int timeout = 120;
  std::vector<std::string> modules;
  std::vector<std::string> passed_on;  // the options its children are given
};

CheckArgs parse(const std::vector<std::string>& args) {
  CheckArgs c;
  c.options.call_timeout = std::chrono::seconds(running_under_wine() ? 30 : 5);
  const auto take_option = [&c](cli::Option& option) {
    const std::string& a = option.name();
    if (a == "--only-failed") {
      c.only_failed = true;
      c.passed_on.push_back(a);
    } else if (a == "--json") {
      c.json = true;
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
    } else if (a == "--cpu") {
      const std::string& value = option.value();
      const std::optional<CpuLevel> level = cpu_level(value);
      if (!level)
        throw cli::ArgumentError("--cpu wants i586, i686, pentium2, pentium3 or sse2, not '" + value + "'");
      c.options.cpu = *level;
      c.passed_on.insert(c.passed_on.end(), {a, value});
    } else if (a == "--call-timeout") {
      const std::string& value = option.value();
      c.options.call_timeout = std::chrono::seconds(cli::parse_count(value, "--call-timeout", 1, 86400));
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

// Why a child's check ended without its report, for people.
std::string child_failure(const ChildReport& child) {
  if (child.outcome.finished && child.outcome.exit_code == TRAP_EXIT_STATUS)
    return "called a host service the host does not offer";
  if (child.outcome.finished && !child.complete)
    return "ended the check before its report was complete (exit status " +
           std::to_string(child.outcome.exit_code) + ")";
  if (child.outcome.finished) return ChildEnd{ChildEnd::Way::exited, child.outcome.exit_code}.describe();
  return child.outcome.failure;
}

// The report of a module whose child ended without one.
CheckReport ended_report(const std::string& module, const std::string& why) {
  CheckReport report;
  report.module = std::filesystem::path(module).filename().string();
  report.checks.push_back({"run", false, "the module " + why});
  return report;
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  std::optional<CheckArgs> parsed = parse_or_usage(parse, args, CHECK_COMMAND);
  if (!parsed) return EXIT_USAGE;
  CheckArgs& c = *parsed;
  int failed = 0;
  if (c.in_process) end_on_crash();
  const std::string self = own_executable();
  // One report per module, each as the module's output or as the object it
  // makes in the --json list.
  std::string json_modules = "[";
  const auto render = [&c](const CheckReport& report, const std::string& module) {
    return c.json ? json_report(report, module) + "\n" : text_report(report, module, c.only_failed);
  };
  const auto emit = [&](const std::string& text) {
    if (c.json && !c.to_parent) {
      std::string item = text;
      while (!item.empty() && item.back() == '\n') item.pop_back();
      serve::append_item(json_modules, item);
    } else {
      fwrite(text.data(), 1, text.size(), stdout);
      fflush(stdout);
    }
  };
  for (size_t m = 0; m < c.modules.size(); ++m) {
    const std::string& module = c.modules[m];
    if (c.in_process) {
      c.options.report_on_hang = [&render, &module, &c](const CheckReport& report) {
        return render(report, module) + (c.to_parent ? std::string(REPORT_END) + "\n" : "");
      };
      const CheckReport report = check_module(module, c.options);
      if (!report.passed()) ++failed;
      emit(render(report, module));
      continue;
    }
    std::vector<std::string> child_args{"check", CHILD_OPTION};
    child_args.insert(child_args.end(), c.passed_on.begin(), c.passed_on.end());
    child_args.push_back(module);
    const ChildReport child = run_check_child(self, child_args, c.timeout, m);
    const bool reported = child.complete && child.outcome.finished &&
                          (child.outcome.exit_code == EXIT_OK || child.outcome.exit_code == EXIT_FAILED);
    // A child's JSON is ours, but the module ran in its process: it is read
    // before it is passed on.
    const bool well_formed = !c.json || serve::read_json(child.output).has_value();
    if (reported && well_formed) {
      if (child.outcome.exit_code != EXIT_OK) ++failed;
      emit(child.output);
      continue;
    }
    ++failed;
    const std::string why = reported ? "wrote a report that is not JSON" : child_failure(child);
    if (c.json) {
      emit(json_report(ended_report(module, why), module));
      continue;
    }
    fwrite(child.output.data(), 1, child.output.size(), stdout);
    printf("%s: FAILED (the module %s)\n", module.c_str(), why.c_str());
    fflush(stdout);
  }
  if (c.json && !c.to_parent) {
    printf("{\"passed\":%s,\"modules\":%s]}\n", failed == 0 ? "true" : "false", json_modules.c_str());
    fflush(stdout);
  }
  if (c.to_parent) {
    printf("%s\n", REPORT_END);
    fflush(stdout);
  }
  return failed == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace gaugehost::cli
