// gaugehost refuses broken modules and files with one clear line that names
// the module and what is wrong, exits with a failure, and neither crashes
// nor hangs, whatever the module does: each case runs the tool of this build
// as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "host/base/files.h"
#include "host/process/child_process.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Far more than any case needs; only a tool that hangs reaches it.
constexpr int TOOL_TIMEOUT_SECONDS = 60;
constexpr int EXIT_FAILED = 1;

struct ToolRun {
  gaugehost::ChildOutcome outcome;
  std::string output;  // standard output and error together
  double seconds = 0;
};

// A folder of this run's own, removed when the program ends.
fs::path scratch(const std::string& name) {
  static const gaugetest::ScratchDir dir("gaugehost_hostile");
  return dir.path() / name;
}

std::string read_text(const fs::path& path) {
  const std::vector<uint8_t> bytes = gaugehost::read_file(path.string()).value();
  return std::string(bytes.begin(), bytes.end());
}

ToolRun run_tool(const std::vector<std::string>& args) {
  const fs::path output = scratch("output.txt");
  const auto start = std::chrono::steady_clock::now();
  ToolRun run;
  run.outcome =
      gaugehost::run_child(gaugetest::gaugehost_path(), args, TOOL_TIMEOUT_SECONDS, output.string());
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.output = read_text(output);
  return run;
}

// The one line of the output that names the module and says `what`.
bool says(const std::string& output, const std::string& module, const std::string& what) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.find(module) != std::string::npos && line.find(what) != std::string::npos) return true;
  return false;
}

// One line of the output holds every one of `fragments`.
bool says_all(const std::string& output, std::initializer_list<std::string> fragments) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (std::all_of(fragments.begin(), fragments.end(),
                    [&](const std::string& f) { return line.find(f) != std::string::npos; }))
      return true;
  return false;
}

// The tool ran to its end by itself and refused the module with its line.
void expect_refused(const ToolRun& run, const std::string& module, const std::string& what) {
  ASSERT_TRUE(run.outcome.finished) << module << ": the tool " << run.outcome.failure << "\n" << run.output;
  EXPECT_EQ(run.outcome.exit_code, EXIT_FAILED) << module << "\n" << run.output;
  EXPECT_TRUE(says(run.output, module, what)) << module << ": no line says \"" << what << "\"\n"
                                              << run.output;
}

struct Hostile {
  const char* fixture;
  const char* says;
};

// The longest line the tool may print: a fault that recurs is said once.
constexpr size_t LONGEST_LINE = 1000;

size_t longest_line(const std::string& output) {
  std::istringstream lines(output);
  size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

// Refused before anything of the module runs.
const Hostile REFUSED_AT_LOAD[] = {
    {"hostile_no_linkage", "exports no Linkage"},
    {"hostile_linkage_id", "linkage id 0x12, expected 0x13"},
    {"hostile_header_outside", "the gauge header at 0xdead0000 lies outside the module"},
    {"hostile_header_version", "gauge header version 609, expected 610"},
    {"hostile_null_root", "gauge header has no root element"},
    {"hostile_root_outside", "the root element at 0xdead0000 lies outside the module"},
    {"hostile_name_outside", "the gauge name at 0xdead0000 lies outside the module"},
    {"hostile_routine_outside", "gauge_update is 0xdead0000, not a routine of the module"},
    {"hostile_next_outside", "next list entry 1 at 0xdead0000 lies outside the module"},
    {"hostile_next_unended", "next list has no null end"},
    {"hostile_callback_data", "needle at (16, 8): its callback is 0x"},
    {"hostile_callback_outside", "its text callback is 0xdead0000, not a routine of the module"},
    // Each of a sprite's three callbacks, the third turning its texture.
    {"hostile_sprite_first_outside",
     "sprite at (2, 2): a source group's callback is 0xdead0000, not a routine of the module"},
    {"hostile_sprite_third_outside",
     "sprite at (2, 2): a source group's callback is 0xdead0000, not a routine of the module"},
    {"hostile_scale_outside", "its scale table of 3 points at 0xdead0000 runs outside the module"},
    {"hostile_failure_unended", "its failure list has no end record"},
    {"hostile_pe64", "a 64-bit module"},
    {"hostile_readonly_element", "needle at (16, 8): its record at 0x"},
    {"hostile_bitmap_wide", "static image at (0, 0): bitmap id 69632 is no resource number (1 to 65535)"},
};

// Loaded, but what the module offers at install cannot be used.
const Hostile REFUSED_AT_INSTALL[] = {
    {"hostile_mouse_unended", "mouse list has no end record"},
    {"hostile_mouse_outside", "mouse record 2's mouse function is 0xdead0000, not a routine of the module"},
    {"hostile_bitmap_missing", "bitmap 4097 is not among the module's resources"},
    {"hostile_truncated_bitmap", "bitmap 4096: 1186 bytes, its header needs 1676"},
    {"hostile_huge_bitmap", "bitmap 4096: size 40000 x 40000 is too large"},
};

TEST(HostileModules, CheckRefusesEachWithALineNamingItAndTheFault) {
  std::vector<Hostile> cases(std::begin(REFUSED_AT_LOAD), std::end(REFUSED_AT_LOAD));
  cases.insert(cases.end(), std::begin(REFUSED_AT_INSTALL), std::end(REFUSED_AT_INSTALL));
  for (const Hostile& h : cases) {
    const std::string module = fs::path(gaugetest::fixture_path(h.fixture)).filename().string();
    expect_refused(run_tool({"check", gaugetest::fixture_path(h.fixture)}), module, h.says);
  }
}

// The host writes into every element record: one in read-only data is
// refused by name before anything is written, by every command.
TEST(HostileModules, AnElementInReadOnlyDataIsRefusedNamingIt) {
  const std::string path = gaugetest::fixture_path("hostile_readonly_element");
  const std::string module = fs::path(path).filename().string();
  const std::string says = "needle at (16, 8): its record at 0x";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"check", path}, {"render", path, "-o", scratch("unwritten.png").string()}}) {
    const ToolRun run = run_tool(command);
    expect_refused(run, module, says);
    EXPECT_TRUE(says_all(run.output, {module, says, "lies in read-only data, but the host writes"}))
        << command[0] << "\n"
        << run.output;
  }
}

// Records a module changes at run time beyond what it may: `check` names the
// record and the field in one line, however often it happened, and `render`
// draws from what it validated instead of following the change.
TEST(HostileModules, RecordsChangedAtRunTimeAreReportedOnceByRecordAndField) {
  const Hostile cases[] = {
      {"hostile_scale_changed", "needle at (16, 8) changed its scale table at run time"},
      {"hostile_kind_changed", "needle at (16, 8) changed its kind at run time"},
      {"hostile_scale_count_changed", "needle at (16, 8) changed its scale point count at run time"},
      {"hostile_next_changed", "static image at (0, 0) changed its next list at run time"},
  };
  for (const Hostile& h : cases) {
    const std::string path = gaugetest::fixture_path(h.fixture);
    const std::string module = fs::path(path).filename().string();
    const ToolRun check = run_tool({"check", path});
    expect_refused(check, module, h.says);
    EXPECT_TRUE(says_all(check.output, {module, h.says, "(300 times)"})) << check.output;
    EXPECT_LE(longest_line(check.output), LONGEST_LINE) << check.output.substr(0, 2000);

    const ToolRun render =
        run_tool({"render", path, "--updates", "3", "-o", scratch("changed.png").string()});
    expect_refused(render, module, h.says);
    EXPECT_LE(longest_line(render.output), LONGEST_LINE) << render.output.substr(0, 2000);
  }
}

// A module that ends the check's process, even with status 0, has not
// passed: only a whole report is a verdict. The modules after it are checked.
TEST(HostileModules, ACallbackEndingTheProcessFailsItsCheck) {
  const std::string path = gaugetest::fixture_path("hostile_callback_exit");
  const ToolRun run = run_tool({"check", path, gaugetest::fixture_path("hostile_sound")});
  expect_refused(run, path, "ended the check before its report was complete (exit status 0)");
  EXPECT_TRUE(says(run.output, "hostile_sound", "passed")) << run.output;
}

// A host-facing record in read-only data is a warning, not a failure.
TEST(HostileModules, CheckWarnsOfARecordInReadOnlyDataAndPasses) {
  const ToolRun run = run_tool({"check", gaugetest::fixture_path("hostile_readonly_scale")});
  ASSERT_TRUE(run.outcome.finished) << run.outcome.failure;
  EXPECT_EQ(run.outcome.exit_code, 0) << run.output;
  EXPECT_TRUE(says_all(run.output, {"warn", "hostile_readonly_scale",
                                    "needle at (16, 8): its scale table at 0x", "lies in read-only data"}))
      << run.output;
}

TEST(HostileModules, CheckPassesTheSameRecordsUnbroken) {
  const ToolRun run = run_tool({"check", gaugetest::fixture_path("hostile_sound")});
  ASSERT_TRUE(run.outcome.finished) << run.outcome.failure;
  EXPECT_EQ(run.outcome.exit_code, 0) << run.output;
}

TEST(HostileModules, CheckSurvivesACrashingCallback) {
  const std::string path = gaugetest::fixture_path("hostile_callback_crash");
  const ToolRun run = run_tool({"check", path, gaugetest::fixture_path("hostile_sound")});
  expect_refused(run, path, "crashed");
  EXPECT_TRUE(says(run.output, "hostile_sound", "passed")) << "the modules after it are still checked\n"
                                                           << run.output;
}

// The module's own variables a string reads get the hostile values too, not
// only those the host's table lists: the text callback of this one writes
// past its buffer only when its own variable holds a NaN.
TEST(HostileModules, CheckFeedsHostileValuesToTheModulesOwnVariables) {
  const std::string path = gaugetest::fixture_path("hostile_source_own");
  const std::string module = fs::path(path).filename().string();
  expect_refused(run_tool({"check", path}), module, "string at (1, 1): text callback wrote past its buffer");
}

TEST(HostileModules, CheckStopsALoopingCallbackAtItsTimeout) {
  const std::string path = gaugetest::fixture_path("hostile_callback_loop");
  const ToolRun run = run_tool({"check", "--timeout", "2", path});
  expect_refused(run, path, "did not finish within 2 s and was stopped");
  EXPECT_LT(run.seconds, 30.0);
}

// Render and panel have no child process: they refuse what they can see at
// load, before they draw, and leave a picture already at the output path as
// it was.
TEST(HostileModules, RenderAndPanelRefuseAtLoadAndKeepTheOutputFile) {
  const fs::path picture = scratch("kept.png");
  const fs::path panel = scratch("hostile.ini");
  for (const Hostile& h : REFUSED_AT_LOAD) {
    const fs::path module = gaugetest::fixture_path(h.fixture);
    std::ofstream(panel) << "[Window00]\ngauge00=" << module.stem().string() << "!hostile, 0, 0, 100\n";
    const std::vector<std::vector<std::string>> commands = {
        {"render", module.string(), "-o", picture.string()},
        {"panel", panel.string(), "--modules", module.parent_path().string(), "-o", picture.string()},
    };
    for (const std::vector<std::string>& command : commands) {
      std::ofstream(picture, std::ios::binary) << "a picture of the user's";
      expect_refused(run_tool(command), module.filename().string(), h.says);
      EXPECT_EQ(read_text(picture), "a picture of the user's") << command[0] << " " << module.filename();
    }
  }
}

// Nothing to draw on: the background's bitmap is what is broken, and the
// same line says what was wrong with it.
TEST(HostileModules, RenderRefusesAGaugeWithoutItsBackgroundBitmap) {
  for (const Hostile& h : REFUSED_AT_INSTALL) {
    if (std::string_view(h.says).find("bitmap") == std::string_view::npos) continue;
    const fs::path module = gaugetest::fixture_path(h.fixture);
    const ToolRun run = run_tool({"render", module.string(), "-o", scratch("unwritten.png").string()});
    expect_refused(run, module.filename().string(), "the background has no bitmap");
    EXPECT_TRUE(says_all(run.output, {"the background has no bitmap", h.says})) << run.output;
  }
}

// A picture too large to hold is refused in one line before it is drawn,
// and the user's file is kept.
TEST(HostileArguments, PicturesBeyondThePixelBudgetAreRefusedInOneLine) {
  const fs::path module = gaugetest::module_path("ostrevane");
  const fs::path picture = scratch("kept_budget.png");
  const fs::path panel = scratch("huge.ini");
  std::ofstream(panel) << "[Window00]\nsize_mm=16384,16384\ngauge00=" << module.stem().string()
                       << "!Radio_Compass_Gauge, 0, 0\n";
  const std::vector<std::vector<std::string>> commands = {
      {"render", module.string(), "--sweep", "86=0:359:40", "--scale", "8", "-o", picture.string()},
      {"panel", panel.string(), "--modules", module.parent_path().string(), "-o", picture.string()},
  };
  for (const std::vector<std::string>& command : commands) {
    std::ofstream(picture, std::ios::binary) << "a picture of the user's";
    const ToolRun run = run_tool(command);
    ASSERT_TRUE(run.outcome.finished) << command[0] << ": the tool " << run.outcome.failure << "\n"
                                      << run.output;
    EXPECT_EQ(run.outcome.exit_code, EXIT_FAILED) << command[0] << "\n" << run.output;
    EXPECT_TRUE(says(run.output, "gaugehost: ", "pixels, more than the 16777216 one picture may have"))
        << command[0] << "\n"
        << run.output;
    EXPECT_EQ(run.output.find("bad_alloc"), std::string::npos) << run.output;
    EXPECT_EQ(read_text(picture), "a picture of the user's") << command[0];
  }
}

// Files that are no module: the tool says what each is.
TEST(HostileFiles, CheckAndRenderSayWhatIsWrongWithTheFile) {
  const std::string pe = gaugetest::fixture_path("hostile_pe32");
  std::string image = read_text(pe);
  ASSERT_GT(image.size(), 0x100u);
  uint32_t pe_at = 0;
  std::memcpy(&pe_at, image.data() + 0x3C, sizeof pe_at);

  struct File {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const std::string suffix = fs::path(pe).extension().string();
  const std::string text_says =
      gaugetest::windows_build() ? "not a Windows module (no MZ header)" : "cannot be loaded";
  const File files[] = {
      {"text", "A panel author's notes, not a module.\n", text_says.c_str()},
      {"empty", "", text_says.c_str()},
      {"cut_before_pe_header", image.substr(0, pe_at - 1), "not a Windows module (no PE header)"},
      {"cut_in_optional_header", image.substr(0, pe_at + 40), "module file is truncated"},
      {"cut_in_half", image.substr(0, image.size() / 2), "module file is truncated"},
      {"cut_in_last_quarter", image.substr(0, image.size() * 3 / 4), "module file is truncated"},
  };
  for (const File& f : files) {
    const fs::path path = scratch(std::string("hostile_") + f.name + suffix);
    std::ofstream(path, std::ios::binary).write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
    const std::string module = path.filename().string();
    expect_refused(run_tool({"check", path.string()}), module, f.says);
    expect_refused(run_tool({"render", path.string(), "-o", scratch("unwritten.png").string()}), module,
                   f.says);
  }
  const fs::path missing = scratch("hostile_missing" + suffix);
  fs::remove(missing);
  expect_refused(run_tool({"check", missing.string()}), missing.filename().string(), "cannot open");
}

}  // namespace
