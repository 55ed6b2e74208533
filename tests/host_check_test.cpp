// `gaugehost check` accepts the real modules and catches modules built with
// one deliberate fault each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "frame/records/elements.h"
#include "frame/records/linkage.h"
#include "host/base/files.h"
#include "host/check/call_watchdog.h"
#include "host/check/check.h"
#include "host/module/library.h"
#include "host/process/child_process.h"
#include "host/runtime/gauge.h"
#include "host/runtime/module_call.h"
#include "host/serve/json.h"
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
  // The real modules are Windows modules only in the Windows build.
  const gaugehost::CheckOutcome* instructions = outcome(report, "instructions");
  if (!gaugetest::windows_build()) return;
  ASSERT_NE(instructions, nullptr);
  EXPECT_NE(instructions->detail.find("all within i586 and its x87"), std::string::npos)
      << instructions->detail;
}

// What the module must run on is the user's to say: the SSE2 function
// passes where SSE2 is asked for, and fails below it, the first level that
// has it named.
TEST(Check, HoldsTheCodeToTheProcessorsAskedFor) {
  const std::string module = gaugetest::fixture_path("hostile_pe32_sse2");
  const struct {
    gaugehost::CpuLevel cpu;
    bool passes;
  } levels[] = {{gaugehost::CpuLevel::i686, false},
                {gaugehost::CpuLevel::pentium3, false},
                {gaugehost::CpuLevel::sse2, true}};
  for (const auto& l : levels) {
    gaugehost::CheckOptions options;
    options.cpu = l.cpu;
    const CheckReport report = gaugehost::check_module(module, options);
    const gaugehost::CheckOutcome* instructions = outcome(report, "instructions");
    ASSERT_NE(instructions, nullptr) << gaugehost::cpu_level_name(l.cpu);
    EXPECT_EQ(instructions->passed, l.passes) << instructions->detail;
    if (!l.passes) {
      EXPECT_NE(instructions->detail.find("(sse2)"), std::string::npos) << instructions->detail;
    }
  }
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
      {"hostile_scale_flat",
       "records",
       {"element at (16, 8): needle scale values do not increase at point 2"},
       false},
      // A comparison with a NaN is false either way round: both points that
      // meet it are said.
      {"hostile_scale_nan",
       "records",
       {"element at (16, 8): needle scale values do not increase at point 2",
        "element at (16, 8): needle scale values do not increase at point 3"},
       false},
      {"hostile_scale_short", "records", {"element at (16, 8): needle scale of 1 points"}, false},
      {"hostile_scale_long",
       "records",
       {"needle at (16, 8): its scale table of 65 points, more than 64",
        "element at (16, 8): needle scale of 65 points"},
       false},
      {"hostile_mouse_neither",
       "mouse",
       {"mouse record 2 has both or neither of an event and a function"},
       false},
      {"hostile_mouse_both",
       "mouse",
       {"mouse record 2 has both or neither of an event and a function"},
       false},
      // Reached by following the text callback's call; never run.
      {"hostile_sse2",
       "instructions",
       {"called from string at (1, 1), its text callback: movsd xmm0, qword ptr [eax] (sse2)"},
       true},
      // A DLL whose records cannot be read (no frame; natively not loadable
      // at all): its code read from start to end. Of its ten findings the
      // first eight are listed, the eighth included, and the rest counted.
      {"hostile_pe32_sse2",
       "instructions",
       {"every code section read from start to end", "10 of ", "addsd xmm0, xmm1 (sse2)",
        "subsd xmm0, xmm3 (sse2), and 2 more"},
       false},
      // 24-bit precision, rounding up: named with both words, every time.
      {"hostile_x87_left",
       "updates",
       {"needle at (16, 8): needle callback at 0x", "left the x87 control word 0x087F (was 0x",
        "the host set its own again (300 times)"},
       false},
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

// Records at the edge of what check takes pass: the fewest scale points, the
// longest name.
TEST(Check, PassesRecordsAtTheirEdge) {
  for (const char* fixture : {"hostile_scale_pair", "hostile_name_long"}) {
    const CheckReport report = gaugehost::check_module(gaugetest::fixture_path(fixture));
    EXPECT_TRUE(report.passed()) << fixture << "\n" << failures(report);
  }
}

// The sound fixture's records changed in place, one rule broken or one
// bound reached at a time: check loads the same image, with the change.
TEST(Check, EachRecordRuleAtItsEdge) {
  const std::string path = gaugetest::fixture_path("hostile_sound");
  // Held loaded between the checks, so that what is written stays.
  const std::unique_ptr<gaugehost::ModuleLibrary> held = gaugehost::ModuleLibrary::open(path);
  auto* linkage = static_cast<LINKAGE*>(held->symbol("Linkage"));
  ASSERT_NE(linkage, nullptr);
  GAUGEHDR* header = linkage->gauges[0];
  auto* background = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(*header->root);
  auto* needle = reinterpret_cast<ELEMENT_NEEDLE*>(background->header.next_list[0]);
  auto* string = reinterpret_cast<ELEMENT_STRING*>(needle->header.next_list[0]);
  const LINKAGE kept_linkage = *linkage;
  const GAUGEHDR kept_header = *header;
  const ELEMENT_STATIC_IMAGE kept_background = *background;
  const ELEMENT_NEEDLE kept_needle = *needle;
  const ELEMENT_STRING kept_string = *string;
  // Memory of the module the host may not take for one of its own buffers.
  auto* in_module = reinterpret_cast<char*>(header);

  struct Edge {
    const char* name;
    std::function<void()> change;
    const char* fails;  // what the records check says; null: every check passes
  };
  const Edge edges[] = {
      {"a second gauge header", [&] { linkage->gauges[1] = header; },
       "Linkage lists more than one gauge header"},
      {"no stop routine", [&] { linkage->deinit = nullptr; }, "Linkage lacks a start or stop routine"},
      {"an empty name", [&] { header->name += std::strlen(header->name); }, "the gauge has no name"},
      {"no default size", [&] { header->default_size_mm = 0; }, "the gauge has no default size"},
      {"a null routine", [&] { header->generate = nullptr; }, "a gauge routine is null"},
      {"the background moved", [&] { background->header.position.y = 1; },
       "the background does not stand at (0, 0)"},
      {"the background's image set",
       [&] { background->loaded_image = reinterpret_cast<LOADED_IMAGE*>(in_module); },
       "element at (0, 0): loaded image set before install"},
      {"a hidden needle", [&] { needle->header.image_flags |= IMAGE_HIDDEN; },
       "element at (16, 8) starts hidden"},
      {"a needle naming another gauge header", [&] { needle->header.gauge_header = header + 1; },
       "needle at (16, 8) names another gauge header"},
      {"two scale points", [&] { needle->scale_count = 2; }, nullptr},
      {"one scale point", [&] { needle->scale_count = 1; }, "element at (16, 8): needle scale of 1 points"},
      {"the longest text", [&] { string->max_length = 1024; }, nullptr},
      {"a longer text", [&] { string->max_length = 1025; }, "element at (1, 1): maximum length 1025"},
      {"no text", [&] { string->max_length = 0; }, "element at (1, 1): maximum length 0"},
      {"no text callback", [&] { string->callback = nullptr; },
       "element at (1, 1): string without a text callback"},
      {"the text buffer set", [&] { string->text_buffer = in_module; },
       "element at (1, 1): text buffer set before install"},
      {"a face without its zero", [&] { std::memset(string->font_face, 'x', sizeof string->font_face); },
       "element at (1, 1): font face not terminated"},
      {"a box without height", [&] { string->box_size.y = 0; }, "element at (1, 1): empty text box"},
  };
  for (const Edge& edge : edges) {
    edge.change();
    const CheckReport report = gaugehost::check_module(path);
    *linkage = kept_linkage;
    *header = kept_header;
    *background = kept_background;
    *needle = kept_needle;
    *string = kept_string;
    if (edge.fails == nullptr) {
      EXPECT_TRUE(report.passed()) << edge.name << "\n" << failures(report);
      continue;
    }
    const gaugehost::CheckOutcome* records = outcome(report, "records");
    ASSERT_NE(records, nullptr) << edge.name << "\n" << failures(report);
    EXPECT_FALSE(records->passed) << edge.name;
    EXPECT_NE(records->detail.find(edge.fails), std::string::npos) << edge.name << ": " << records->detail;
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

// --trace lists every call between host and module under the report, the
// calls the module makes back into the host among them; without it, none.
TEST(Check, ATraceIsShownOnlyWhenAskedFor) {
  const gaugetest::ScratchDir scratch("gauge_check_trace");
  const std::string output = (scratch.path() / "output.txt").string();
  const std::string module = gaugetest::module_path("rockets");
  for (const bool traced : {true, false}) {
    std::vector<std::string> args{"check", "--updates", "1", module};
    if (traced) args.insert(args.begin() + 1, "--trace");
    const gaugehost::ChildOutcome run = gaugehost::run_child(gaugetest::gaugehost_path(), args, 60, output);
    ASSERT_TRUE(run.finished) << run.failure;
    EXPECT_EQ(run.exit_code, 0);
    const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(output);
    ASSERT_TRUE(bytes.has_value());
    const std::string text(bytes->begin(), bytes->end());
    for (const char* call :
         {"host -> gauge_install(", "module -> element_list_install(", "host -> text callback("})
      EXPECT_EQ(text.find(call) != std::string::npos, traced)
          << call << (traced ? " missing" : " unasked") << ":\n"
          << text;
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
      {{"check", "--call-timeout", "0", module}, "--call-timeout wants a number from 1 to 86400"},
      {{"check", "--cpu", "k6", module}, "--cpu wants i586, i686, pentium2, pentium3 or sse2, not 'k6'"},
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

namespace {

// A module that changes the floating-point setting and does not give it
// back is named with the setting it left, and leaves the host's own in
// place once its check is over: the x87's, and MXCSR's where there is one.
// Each call has the whole limit from its own start: a call shorter than the
// limit is never named hung, however long the calls before it ran in all;
// one past the limit is.
TEST(Check, TheWatchdogTimesEachCallFromItsOwnStart) {
  using namespace std::chrono_literals;
  gaugehost::CallsInProgress calls;
  std::atomic<bool> named{false};
  gaugehost::CallWatchdog watchdog(calls, 400ms, [&](const std::string&) { named = true; });
  const auto describe = [](const void*) { return gaugehost::CallNote{"a test", "a callback", {}, ""}; };
  gaugehost::CallFrame frame{nullptr, describe, nullptr, nullptr};
  const auto call = [&](std::chrono::milliseconds length) {
    calls.enter(frame);
    std::this_thread::sleep_for(length);
    calls.leave(frame);
  };
  for (const auto end = std::chrono::steady_clock::now() + 900ms; std::chrono::steady_clock::now() < end;)
    call(5ms);
  call(150ms);  // several of the watchdog's looks, well within the limit
  EXPECT_FALSE(named) << "a call within the limit, after calls longer than it in all";
  calls.enter(frame);
  for (int i = 0; i < 300 && !named; ++i) std::this_thread::sleep_for(10ms);
  calls.leave(frame);
  EXPECT_TRUE(named) << "a call past the limit";
}

TEST(Check, GivesTheHostItsFloatingPointSettingBack) {
  const struct {
    const char* fixture;
    const char* says;
  } cases[] = {{"hostile_x87_left", "left the x87 control word 0x087F (was 0x"},
               {"hostile_mxcsr_left", "left the MXCSR 0x00007F80 (was 0x"}};
  for (const auto& c : cases) {
    if (std::string(c.fixture) == "hostile_mxcsr_left" && !gaugehost::HAS_MXCSR) continue;
    const gaugehost::FpuControl before = gaugehost::read_fpu_control();
    const CheckReport report = gaugehost::check_module(gaugetest::fixture_path(c.fixture));
    EXPECT_FALSE(report.passed()) << c.fixture;
    const gaugehost::CheckOutcome* updates = outcome(report, "updates");
    ASSERT_NE(updates, nullptr) << c.fixture << "\n" << failures(report);
    EXPECT_FALSE(updates->passed) << c.fixture;
    EXPECT_NE(updates->detail.find("needle at (16, 8): needle callback at 0x"), std::string::npos)
        << updates->detail;
    EXPECT_NE(updates->detail.find(c.says), std::string::npos) << updates->detail;
    EXPECT_EQ(gaugehost::read_fpu_control(), before) << c.fixture;
  }
}

// The tool's --json report of modules that print, hang, change the x87 and
// behave, checked in one run as a CI would: each module's checks with their
// results and details, its notes, and none of the module's own printing.
TEST(Check, JsonReportNamesWhatEachModuleDid) {
  using gaugehost::serve::Json;
  const gaugetest::ScratchDir scratch("gauge_check_json");
  const std::string output = (scratch.path() / "output.json").string();
  struct Expected {
    std::string module;
    bool passed;
    const char* check;   // a check with this result
    const char* result;  // "passed", "failed"
    std::vector<const char*> says;
    const char* note;  // a note that starts so; null: no note
  };
  const Expected expected[] = {
      {gaugetest::module_path("rockets"),
       true,
       "calls",
       "passed",
       {"every call returned within 4 s"},
       nullptr},
      {gaugetest::fixture_path("hostile_x87_left"),
       false,
       "updates",
       "failed",
       {"needle callback at 0x", "left the x87 control word 0x087F"},
       nullptr},
      // 64 KiB and two lines at each call: more than 64 KiB times the
      // update cycles, kept from the terminal and summed up.
      {gaugetest::fixture_path("hostile_callback_print"),
       true,
       "updates",
       "passed",
       {"20 cycles"},
       "the module printed "},
      {gaugetest::fixture_path("hostile_callback_loop"),
       false,
       "calls",
       "failed",
       {"text callback 0x", "string at (1, 1)", "did not return within 4 s"},
       nullptr},
  };
  std::vector<std::string> args{"check",          "--json", "--updates", "20",
                                "--call-timeout", "4",      "--timeout", "600"};
  for (const Expected& e : expected) args.push_back(e.module);
  const gaugehost::ChildOutcome run = gaugehost::run_child(gaugetest::gaugehost_path(), args, 900, output);
  ASSERT_TRUE(run.finished) << run.failure;
  EXPECT_EQ(run.exit_code, 1) << "two modules failed";
  const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(output);
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_LT(text.size(), 16384u) << "the module's printing reached the terminal";
  const std::optional<Json> json = gaugehost::serve::read_json(text);
  ASSERT_TRUE(json.has_value()) << text;
  const Json* passed = json->field("passed");
  ASSERT_TRUE(passed != nullptr && passed->is(Json::Kind::boolean)) << text;
  EXPECT_FALSE(passed->flag);
  const Json* modules = json->field("modules");
  ASSERT_TRUE(modules != nullptr && modules->is(Json::Kind::list)) << text;
  ASSERT_EQ(modules->items.size(), std::size(expected)) << text;
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const Json& m = modules->items[i];
    ASSERT_NE(m.field("module"), nullptr);
    EXPECT_EQ(m.field("module")->text, e.module);
    ASSERT_NE(m.field("passed"), nullptr);
    EXPECT_EQ(m.field("passed")->flag, e.passed) << e.module;
    const Json* checks = m.field("checks");
    ASSERT_TRUE(checks != nullptr && checks->is(Json::Kind::list)) << e.module;
    const Json* found = nullptr;
    for (const Json& c : checks->items)
      if (c.field("name") != nullptr && c.field("name")->text == e.check) found = &c;
    ASSERT_NE(found, nullptr) << e.module << " has no check " << e.check;
    EXPECT_EQ(found->field("result")->text, e.result) << e.module;
    for (const char* says : e.says)
      EXPECT_NE(found->field("detail")->text.find(says), std::string::npos)
          << e.module << ": " << found->field("detail")->text;
    const Json* notes = m.field("notes");
    ASSERT_TRUE(notes != nullptr && notes->is(Json::Kind::list)) << e.module;
    if (e.note == nullptr) {
      EXPECT_TRUE(notes->items.empty()) << e.module;
      continue;
    }
    ASSERT_EQ(notes->items.size(), 1u) << e.module;
    const std::string& note = notes->items[0].text;
    EXPECT_EQ(note.rfind(e.note, 0), 0u) << note;
    EXPECT_GT(std::stoull(note.substr(std::strlen(e.note))), 20u * 65536u) << note;
    EXPECT_NE(note.find("first lines: \"hostile: printing\""), std::string::npos) << note;
  }
}

// A module that writes past the capture of its printing, into the file the
// check's child reports through, spoils that report: `check --json` still
// prints JSON, which says the module failed and holds none of its bytes, and
// the module after it is reported as ever.
TEST(Check, JsonReportStaysJsonWhenAModuleWritesIntoItsChildsReport) {
  using gaugehost::serve::Json;
  const gaugetest::ScratchDir scratch("gauge_check_json_spoiled");
  const std::string output = (scratch.path() / "output.json").string();
  const std::string spoiling = gaugetest::fixture_path("hostile_report_write");
  const std::string sound = gaugetest::fixture_path("hostile_sound");
  const gaugehost::ChildOutcome run = gaugehost::run_child(
      gaugetest::gaugehost_path(), {"check", "--json", "--updates", "5", spoiling, sound}, 300, output);
  ASSERT_TRUE(run.finished) << run.failure;
  EXPECT_EQ(run.exit_code, 1);
  const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(output);
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_EQ(text.find("written past the capture"), std::string::npos) << text;
  const std::optional<Json> json = gaugehost::serve::read_json(text);
  ASSERT_TRUE(json.has_value()) << text;
  ASSERT_NE(json->field("passed"), nullptr) << text;
  EXPECT_FALSE(json->field("passed")->flag);
  const Json* modules = json->field("modules");
  ASSERT_TRUE(modules != nullptr && modules->is(Json::Kind::list)) << text;
  ASSERT_EQ(modules->items.size(), 2u) << text;
  const Json& spoiled = modules->items[0];
  ASSERT_NE(spoiled.field("module"), nullptr) << text;
  EXPECT_EQ(spoiled.field("module")->text, spoiling);
  ASSERT_NE(spoiled.field("passed"), nullptr) << text;
  EXPECT_FALSE(spoiled.field("passed")->flag);
  const Json* checks = spoiled.field("checks");
  ASSERT_TRUE(checks != nullptr && checks->is(Json::Kind::list) && checks->items.size() == 1) << text;
  const Json& run_check = checks->items[0];
  ASSERT_TRUE(run_check.field("name") && run_check.field("result") && run_check.field("detail")) << text;
  EXPECT_EQ(run_check.field("name")->text, "run");
  EXPECT_EQ(run_check.field("result")->text, "failed");
  EXPECT_EQ(run_check.field("detail")->text, "the module wrote a report that is not JSON");
  const Json& after = modules->items[1];
  ASSERT_TRUE(after.field("module") && after.field("passed")) << text;
  EXPECT_EQ(after.field("module")->text, sound);
  EXPECT_TRUE(after.field("passed")->flag) << text;
}

}  // namespace
