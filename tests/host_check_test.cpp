// `gaugehost check` accepts the real modules and catches modules built with
// one deliberate fault each.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/check.h"
#include "host/child_process.h"
#include "tests/support/module_paths.h"

namespace {

using gaugehost::CheckReport;

const gaugehost::CheckOutcome* outcome(const CheckReport& report, const std::string& name) {
  for (const auto& c : report.checks)
    if (c.name == name) return &c;
  return nullptr;
}

std::string failures(const CheckReport& report) {
  std::string out;
  for (const auto& c : report.checks)
    if (!c.passed) out += c.name + ": " + c.detail + "\n";
  return out;
}

TEST(Check, AcceptsTheRocketCounter) {
  const CheckReport report = gaugehost::check_module(gaugetest::module_path("rockets"));
  EXPECT_TRUE(report.passed()) << failures(report);
}

struct Fault {
  const char* fixture;
  const char* check;   // the check that must fail
  const char* detail;  // and what it must say
  bool windows_only;
};

TEST(Check, CatchesEachDeliberateFault) {
  const Fault faults[] = {
      {"broken_overrun", "updates", "wrote past its buffer", false},
      {"broken_offset", "records", "maximum length 0", false},
      {"broken_export", "exports", "broken_extra_export", true},
  };
  for (const Fault& f : faults) {
    if (f.windows_only && !gaugetest::windows_build()) continue;
    const CheckReport report = gaugehost::check_module(gaugetest::fixture_path(f.fixture));
    EXPECT_FALSE(report.passed()) << f.fixture;
    const gaugehost::CheckOutcome* failed = outcome(report, f.check);
    ASSERT_NE(failed, nullptr) << f.fixture << "\n" << failures(report);
    EXPECT_FALSE(failed->passed) << f.fixture;
    EXPECT_NE(failed->detail.find(f.detail), std::string::npos) << f.fixture << ": " << failed->detail;
  }
}

TEST(Check, ACrashingModuleFailsItsCheckWithoutTakingTheToolDown) {
  const gaugehost::ChildOutcome run = gaugehost::run_child(
      gaugetest::gaugehost_path(), {"check", gaugetest::fixture_path("broken_crash")}, 60);
  ASSERT_TRUE(run.finished) << run.failure;
  EXPECT_EQ(run.exit_code, 1) << "a failed check, reported by the tool itself";
}

}  // namespace
