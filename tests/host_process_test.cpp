// A child process as check and serve both start one: how it ended, told the
// same way for each, within the time it was given or stopped.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "host/process/child_process.h"
#include "host/process/output_capture.h"
#include "host/process/stop_signal.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"

namespace {

using gaugehost::ChildEnd;
using gaugehost::ChildProcess;
using gaugehost::ChildSetup;

// Far more than any case but a hanging one needs: under wine every child
// runs emulated.
constexpr int WAIT_SECONDS = 60;

// Each way a child ends, with the tool itself as the child: by itself with
// a status, crashed by its module (on Windows through end_on_crash, which
// the in-process check sets), or hanging in its module past its time.
TEST(ChildProcess, TellsHowItEnded) {
  const gaugetest::ScratchDir scratch("gauge_child_process");
  const struct {
    std::vector<std::string> args;
    int seconds;
    ChildEnd::Way way;
    std::string says;  // how describe() starts
  } cases[] = {
      {{"--help"}, WAIT_SECONDS, ChildEnd::Way::exited, "ended with status 0"},
      {{}, WAIT_SECONDS, ChildEnd::Way::exited, "ended with status 2"},
      {{"check", "--in-process", gaugetest::fixture_path("broken_crash")},
       WAIT_SECONDS,
       ChildEnd::Way::crashed,
       "crashed ("},
      {{"check", "--in-process", gaugetest::fixture_path("hostile_callback_loop")},
       1,
       ChildEnd::Way::timed_out,
       "did not finish within 1 s and was stopped"},
  };
  for (const auto& c : cases) {
    ChildSetup setup;
    setup.output_file = (scratch.path() / "output.txt").string();
    ChildProcess child(gaugetest::gaugehost_path(), c.args, setup);
    const ChildEnd end = child.wait(c.seconds);
    EXPECT_EQ(end.way, c.way) << c.says << ": " << end.describe();
    EXPECT_EQ(end.describe().rfind(c.says, 0), 0u) << end.describe();
    ASSERT_TRUE(child.ended().has_value()) << c.says << ": once waited for, it has ended";
    EXPECT_EQ(child.ended()->describe(), end.describe()) << "asked again, it says the same";
  }
}

// A child stopped before it ends says so, and so it stays.
TEST(ChildProcess, StoppedWhileItRuns) {
  const gaugetest::ScratchDir scratch("gauge_child_stopped");
  ChildSetup setup;
  setup.output_file = (scratch.path() / "output.txt").string();
  ChildProcess child(gaugetest::gaugehost_path(),
                     {"check", "--in-process", gaugetest::fixture_path("hostile_callback_loop")}, setup);
  EXPECT_FALSE(child.ended().has_value()) << "it hangs, so it has not ended yet";
  EXPECT_EQ(child.stop().describe(), "stopped");
  ASSERT_TRUE(child.ended().has_value());
  EXPECT_EQ(child.ended()->describe(), "stopped");
  EXPECT_EQ(child.wait(WAIT_SECONDS).describe(), "stopped");
}

// A program that is not there is a start refused with the system's reason.
TEST(ChildProcess, RefusesAProgramThatIsNotThere) {
  const gaugetest::ScratchDir scratch("gauge_child_missing");
  const std::string missing = (scratch.path() / "no-such-program").string();
  try {
    ChildProcess child(missing, {}, ChildSetup{});
    ADD_FAILURE() << "a program that is not there was started";
  } catch (const gaugehost::ChildStartError& error) {
    EXPECT_TRUE(error.step().empty()) << error.step();
    EXPECT_FALSE(error.reason().empty());
  }
  const gaugehost::ChildOutcome outcome = gaugehost::run_child(missing, {}, WAIT_SECONDS);
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(outcome.failure.rfind("could not start a child process", 0), 0u) << outcome.failure;
}

// What a module prints is kept to its first lines, each cut at a length,
// whatever it prints; the bytes are all counted.
TEST(OutputCapture, KeepsTheFirstLinesEachToItsLength) {
  using gaugehost::OutputSummary;
  const std::string longest(OutputSummary::LINE_LENGTH, 'x');
  struct Case {
    const char* what;
    std::string printed;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"four lines, the bound", "a\nb\nc\nd\n", {"a", "b", "c", "d"}},
      {"a fifth line", "a\nb\nc\nd\ne\n", {"a", "b", "c", "d"}},
      {"a fifth without its end", "a\nb\nc\nd\ne", {"a", "b", "c", "d"}},
      {"empty lines count", "\n\n\n\nlate\n", {"", "", "", ""}},
      {"CR LF ends a line", "a\r\nb\r\n", {"a", "b"}},
      {"a line at the length", longest + "\n", {longest}},
      {"a line past it", longest + "yz\n", {longest + "..."}},
      {"unprintable bytes", "t\x01\xff", {"t??"}},
  };
  for (const Case& c : cases) {
    OutputSummary summary;
    {
      gaugehost::OutputCapture capture;
      // As a module writes: to the standard output's handle, bytes as they are.
#ifdef _WIN32
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), c.printed.data(), static_cast<DWORD>(c.printed.size()),
                &written, nullptr);
#else
      EXPECT_EQ(write(1, c.printed.data(), c.printed.size()), static_cast<ssize_t>(c.printed.size()));
#endif
      summary = capture.finish();
    }
    EXPECT_EQ(summary.first_lines, c.kept) << c.what;
    EXPECT_EQ(summary.bytes, c.printed.size()) << c.what;
  }
}

}  // namespace

#if !defined(_WIN32)
namespace {

// A SIGTERM calls the stop, on a thread of its own; once the watcher is gone,
// whether a signal came or not, SIGTERM and SIGINT do what they did before.
TEST(StopSignal, ASignalCallsTheStopAndWhatWasThereBeforeIsPutBack) {
  for (const bool signalled : {false, true}) {
    struct sigaction term_before = {}, int_before = {};
    sigaction(SIGTERM, nullptr, &term_before);
    sigaction(SIGINT, nullptr, &int_before);
    {
      std::atomic<int> stops{0};
      gaugehost::StopSignal watcher([&] { ++stops; });
      if (signalled) raise(SIGTERM);
      for (int i = 0; signalled && i < 500 && stops.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(stops.load(), signalled ? 1 : 0);
    }
    struct sigaction term_after = {}, int_after = {};
    sigaction(SIGTERM, nullptr, &term_after);
    sigaction(SIGINT, nullptr, &int_after);
    EXPECT_EQ(term_after.sa_handler, term_before.sa_handler) << signalled;
    EXPECT_EQ(int_after.sa_handler, int_before.sa_handler) << signalled;
  }
}

}  // namespace
#endif
