// `gaugehost check` accepts the real modules and catches modules built with
// one deliberate fault each.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/check.h"
#include "host/child_process.h"
#include "host/files.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"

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

struct Accepted {
  const char* module;
  const char* gauge;  // the name its header gives
  int areas;          // mouse areas that act, each clicked once
};

const Accepted MODULES[] = {
    {"wayhelm", "wayhelm", 3},
    {"merrowdial", "merrowdial", 3},
    {"rockets", "string", 0},
    {"ostrevane", "Radio_Compass_Gauge", 0},
};

class CheckAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(CheckAccepts, EveryCheckPasses) {
  const Accepted& m = GetParam();
  const CheckReport report = gaugehost::check_module(gaugetest::module_path(m.module));
  EXPECT_TRUE(report.passed()) << failures(report);
  const gaugehost::CheckOutcome* records = outcome(report, "records");
  ASSERT_NE(records, nullptr);
  EXPECT_NE(records->detail.find("gauge \"" + std::string(m.gauge) + "\""), std::string::npos)
      << records->detail;
  const gaugehost::CheckOutcome* mouse = outcome(report, "mouse");
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->detail, std::to_string(m.areas) + " areas clicked");
}

INSTANTIATE_TEST_SUITE_P(EveryModule, CheckAccepts, ::testing::ValuesIn(MODULES),
                         [](const ::testing::TestParamInfo<Accepted>& param) { return param.param.module; });

struct Fault {
  const char* fixture;
  const char* check;                 // the check that must fail
  std::vector<const char*> details;  // and what it must say
  bool windows_only;
};

TEST(Check, CatchesEachDeliberateFault) {
  const Fault faults[] = {
      {"broken_overrun", "updates", {"wrote past its buffer"}, false},
      // A record four bytes short from the box size on: the host reads zeros
      // for the box's height and for the maximum length.
      {"broken_offset", "records", {"maximum length 0", "empty text box"}, false},
      {"broken_export", "exports", {"broken_extra_export"}, true},
  };
  for (const Fault& f : faults) {
    if (f.windows_only && !gaugetest::windows_build()) continue;
    const CheckReport report = gaugehost::check_module(gaugetest::fixture_path(f.fixture));
    EXPECT_FALSE(report.passed()) << f.fixture;
    const gaugehost::CheckOutcome* failed = outcome(report, f.check);
    ASSERT_NE(failed, nullptr) << f.fixture << "\n" << failures(report);
    EXPECT_FALSE(failed->passed) << f.fixture;
    for (const char* detail : f.details)
      EXPECT_NE(failed->detail.find(detail), std::string::npos) << f.fixture << ": " << failed->detail;
  }
}

TEST(Check, ACrashingModuleFailsItsCheckWithoutTakingTheToolDown) {
  const gaugetest::ScratchDir scratch("gauge_check");
  const std::string output = (scratch.path() / "output.txt").string();
  const std::string module = gaugetest::fixture_path("broken_crash");
  const gaugehost::ChildOutcome run =
      gaugehost::run_child(gaugetest::gaugehost_path(), {"check", module}, 60, output);
  ASSERT_TRUE(run.finished) << run.failure;
  EXPECT_EQ(run.exit_code, 1) << "a failed check, reported by the tool itself";

  // The tool's own line for the module, naming the crash as the reason.
  const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(output);
  ASSERT_TRUE(bytes) << "the tool wrote no " << output;
  std::istringstream lines(std::string(bytes->begin(), bytes->end()));
  const std::string reason = module + ": FAILED (the module crashed";
  bool said = false;
  for (std::string line; std::getline(lines, line);) said = said || line.rfind(reason, 0) == 0;
  EXPECT_TRUE(said) << "no line starts \"" << reason << "\" in:\n"
                    << std::string(bytes->begin(), bytes->end());
}

}  // namespace

namespace {

// The counts at their edges are taken: --timeout from 1 to 86400 seconds,
// --updates from 0.
TEST(Check, TakesEachCountAtItsEdge) {
  const gaugetest::ScratchDir scratch("gauge_check_edges");
  const std::string output = (scratch.path() / "output.txt").string();
  const std::string module = gaugetest::module_path("rockets");
  const std::vector<std::vector<std::string>> cases = {
      {"check", "--timeout", "86400", "--updates", "0", module},
      {"check", "--in-process", "--timeout", "1", module},
  };
  for (const auto& args : cases) {
    const gaugehost::ChildOutcome run = gaugehost::run_child(gaugetest::gaugehost_path(), args, 60, output);
    ASSERT_TRUE(run.finished) << run.failure;
    const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(output);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(run.exit_code, 0) << args[2] << " " << args[3] << ": "
                                << std::string(bytes->begin(), bytes->end());
  }
}

// A wrong command line is a usage error (exit 2) saying what was wrong, and
// no module is loaded for it.
TEST(Check, ArgumentErrorsSayWhatIsWrong) {
  const gaugetest::ScratchDir scratch("gauge_check_arguments");
  const std::string output = (scratch.path() / "output.txt").string();
  const std::string module = gaugetest::module_path("rockets");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"check", module, "--updates"}, "--updates wants a value"},
      {{"check", "--timeout", "0", module}, "--timeout wants a number from 1 to 86400"},
      {{"check", "--timeout", "86401", module}, "--timeout wants a number from 1 to 86400, not '86401'"},
      {{"check", "--updates", "1000001", module},
       "--updates wants a number from 0 to 1000000, not '1000001'"},
      {{"check", "--updates", "-1", module}, "--updates wants a number from 0 to 1000000, not '-1'"},
      {{"check", "--bogus", module}, "unknown option '--bogus'"},
      {{"check"}, "usage: gaugehost check"},
  };
  for (const auto& c : cases) {
    const gaugehost::ChildOutcome run = gaugehost::run_child(gaugetest::gaugehost_path(), c.args, 60, output);
    ASSERT_TRUE(run.finished) << run.failure;
    EXPECT_EQ(run.exit_code, 2) << c.says;
    const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(output);
    ASSERT_TRUE(bytes.has_value());
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find("passed"), std::string::npos) << "no module is checked: " << text;
  }
}

}  // namespace
