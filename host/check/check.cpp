/*
 * Judges one gauge module and gathers the outcomes, notes and trace in a CheckReport. check_module
 * examines a Windows module's file first, then run_module loads it, scans its code for what this
 * processor lacks, reads its records and drives it through its life. The steps share one report
 * through Checker, which appends outcomes in the order they are reached. A HostError ends the run
 * at that point and becomes a failed "file" or "load" outcome. The order matters: code that cannot
 * run here must be found before the drive calls it, and the mouse functions are known only after
 * the drive.
 */
#include "host/check/check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <span>

#include "frame/records/host_variables.h"
#include "host/base/error.h"
#include "host/base/files.h"
#include "host/base/limits.h"
#include "host/base/processor.h"
#include "host/check/call_watchdog.h"
#include "host/formats/pe_file.h"
#include "host/process/child_process.h"
#include "host/process/output_capture.h"
#include "host/records/kinds.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"

namespace gaugehost {

namespace {

#if defined(_WIN32)
// Tested in check_module as an ordinary condition, so a Windows host passes even a file that does
// not look like a PE to read_pe, which then says why it is refused.
constexpr bool WINDOWS_HOST = true;
#else
constexpr bool WINDOWS_HOST = false;
#endif

// The DLLs every Windows install has; a module may import nothing else.
const char* const ALLOWED_IMPORTS[] = {"KERNEL32.dll", "USER32.dll", "msvcrt.dll"};

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Holds a reference, so the report must outlive it. The names given to pass and fail are not
// checked for repeats: each call adds one more outcome.
class Checker {
 public:
  Checker(CheckReport& report) : report_(report) {}

  void pass(const std::string& name, const std::string& detail = "") {
    report_.checks.push_back({name, true, detail});
  }
  void fail(const std::string& name, const std::string& detail) {
    report_.checks.push_back({name, false, detail});
  }
  // Never a failure: what it finds is said, and the module passes.
  void warn(const std::string& name, const std::vector<std::string>& warnings, const std::string& detail) {
    // The fourth field marks a warning. `passed` stays true, so failures() does not count it.
    report_.checks.push_back({name, true, warnings.empty() ? detail : join(warnings), !warnings.empty()});
  }
  // All problems go into one failed outcome, joined by commas. `detail` is shown only when there
  // are none.
  void expect(const std::string& name, const std::vector<std::string>& problems,
              const std::string& detail = "") {
    if (problems.empty())
      pass(name, detail);
    else
      fail(name, join(problems));
  }

 private:
  CheckReport& report_;
};

void check_file(Checker& check, const PeFile& pe) {
  // A sorted copy makes the order of the export table irrelevant, while an extra, missing or
  // repeated name still fails. The message lists the names in the file's own order.
  std::vector<std::string> exports = pe.exports;
  std::sort(exports.begin(), exports.end());
  if (exports == std::vector<std::string>{"ImportTable", "Linkage"})
    check.pass("exports", "Linkage, ImportTable");
  else
    check.fail("exports",
               "exports " + join(pe.exports) + "; a gauge exports exactly Linkage and ImportTable");

  std::vector<std::string> foreign;
  for (const std::string& dll : pe.imports) {
    bool allowed = false;
    // Both sides are lowered, so "kernel32.DLL" matches "KERNEL32.dll".
    for (const char* ok : ALLOWED_IMPORTS) allowed = allowed || lower(dll) == lower(ok);
    if (!allowed) foreign.push_back(dll);
  }
  if (foreign.empty())
    check.pass("imports", pe.imports.empty() ? "none" : join(pe.imports));
  else
    check.fail("imports", "imports " + join(foreign) + ", which not every Windows install has");

  std::vector<std::string> problems;
  if (!pe.is_dll) problems.push_back("the file is not a DLL");
  const PeResource* version = pe.resource(RESOURCE_TYPE_VERSION, 1);
  if (version == nullptr)
    problems.push_back("no version resource");
  else {
    // Read only to see whether it is refused; the strings are dropped. Caught here so the error
    // joins the other problems: left to check_module's handler, it would end the check before the
    // module is loaded.
    try {
      read_version_info(version->data);
    } catch (const HostError& error) {
      problems.push_back(error.what());
    }
  }
  // Only bitmaps and version resources are held to the language; resources of other types pass
  // with any.
  for (const PeResource& r : pe.resources)
    if (r.language != LANGUAGE_US_ENGLISH &&
        (r.type == RESOURCE_TYPE_BITMAP || r.type == RESOURCE_TYPE_VERSION))
      problems.push_back("resource " + std::to_string(r.id) + " has language " + hex(r.language) +
                         ", not US English");
  check.expect("file", problems, "32-bit DLL, version resource, US English resources");
}

// The records the host reads, as reachable from Linkage, before anything runs.
void check_records(Checker& check, Gauge& gauge) {
  std::vector<std::string> problems;
  const LINKAGE& linkage = gauge.linkage();
  // The list's second place must be null: one module carries one gauge.
  if (linkage.gauges[1] != nullptr) problems.push_back("Linkage lists more than one gauge header");
  if (linkage.init == nullptr || linkage.deinit == nullptr)
    problems.push_back("Linkage lacks a start or stop routine");
  const GAUGEHDR& header = gauge.header();
  if (header.name == nullptr || header.name[0] == '\0') problems.push_back("the gauge has no name");
  if (header.default_size_mm == 0) problems.push_back("the gauge has no default size");
  if (!header.query || !header.install || !header.initialize || !header.update || !header.generate ||
      !header.draw || !header.kill)
    problems.push_back("a gauge routine is null");
  // The host's model of the tree as read at load; the gauge was refused at
  // load if a pointer of it leads outside the module.
  const TreeModel& tree = gauge.records();
  const ElementModel* background = tree.background();
  if (background == nullptr)
    problems.push_back("the root element is not a static image");
  else if (background->copy.header.position.x != 0 || background->copy.header.position.y != 0)
    problems.push_back("the background does not stand at (0, 0)");
  problems.insert(problems.end(), tree.problems.begin(), tree.problems.end());
  problems.insert(problems.end(), tree.faults.begin(), tree.faults.end());
  for (const ElementModel& m : tree.elements) {
    const ElementCopy& e = m.copy;
    const std::string at = "element at (" + std::to_string(e.header.position.x) + ", " +
                           std::to_string(e.header.position.y) + ")";
    if (e.header.image_flags & IMAGE_HIDDEN) problems.push_back(at + " starts hidden");
    // Each kind adds its own problems through `rules`. An element of a kind without rules, or of
    // an unknown kind, gets no further test here.
    const ElementKind* kind = element_kind(m.kind());
    if (kind != nullptr && kind->rules != nullptr) kind->rules(m, at, problems);
  }
  // The detail is built even when there are problems, and a missing name is one of them, so the
  // null test is needed: a std::string cannot be joined with a null pointer.
  check.expect("records", problems,
               std::string("gauge \"") + (header.name ? header.name : "") + "\", " +
                   std::to_string(tree.elements.size()) + " elements");
}

// Values a host variable can take, the hostile ones first.
std::vector<double> hostile_values() {
  // 2147483648 and -2147483649 lie one beyond each end of the signed 32-bit range, so a module
  // that converts them to an int unchecked overflows.
  const double inf = std::numeric_limits<double>::infinity();
  return {0.0,  -0.0,  1.0,    -1.0,         0.5,           std::nan(""), inf,
          -inf, 1e300, -1e300, 2147483648.0, -2147483649.0, 16383.0,      359.0};
}

// Each stage notes how many problems the host has before it begins and reports only those added
// since, so a fault is named under the stage that caused it. The stages must stay in this order,
// as stop() ends the gauge's life.
void drive(Checker& check, Gauge& gauge, const CheckOptions& options) {
  Host& host = gauge.host();
  GaugeLife life(gauge);
  life.start();
  std::string loaded;
  for (const ElementState& s : gauge.elements())
    if (s.bitmap)
      loaded += (loaded.empty() ? "bitmaps " : ", ") + std::to_string(s.element->bitmap_id) + " (" +
                std::to_string(s.bitmap->width) + "x" + std::to_string(s.bitmap->height) + ", " +
                std::to_string(s.bitmap->bits_per_pixel) + "-bit)";
  // No starting index is given, so this takes in everything the host has noted up to here, loading
  // included.
  check.expect("install", host.problem_lines(), loaded);
  const size_t before_updates = host.problems().size();

  // A set, so a variable read by several elements is given one value per cycle, and in ascending
  // order of token. With the same seed, the same build then gives each variable the same values
  // again.
  std::set<UINT32> tokens;
  for (const HOST_VARIABLE& v : HOST_VARIABLES) tokens.insert(v.token);
  for (const ElementState& s : gauge.elements()) {
    const ElementCopy& e = s.model.copy;
    if (s.model.kind() == ELEMENT_KIND_STRING)
      for (const MODULE_VAR& v : e.string.source) tokens.insert(v.token);
    if (s.model.kind() == ELEMENT_KIND_NEEDLE) tokens.insert(e.needle.source.token);
    if (s.model.kind() == ELEMENT_KIND_ICON) tokens.insert(e.icon.source.token);
  }
  tokens.erase(0);

  std::mt19937 random(options.seed);
  const std::vector<double> hostile = hostile_values();
  std::uniform_real_distribution<double> wide(-1e7, 1e7);
  for (int cycle = 0; cycle < options.updates; ++cycle) {
    for (UINT32 token : tokens) {
      // The first 14 cycles give every floating-point variable the same hostile value: cycle 0
      // sets 0.0, cycle 5 NaN, cycle 6 infinity. From cycle 14 on each variable draws its own,
      // about one in three from the hostile list and the rest within ten million of zero. Fewer
      // than 14 updates leave the end of the list untried in turn.
      const double value = cycle < static_cast<int>(hostile.size()) ? hostile[static_cast<size_t>(cycle)]
                           : random() % 3 == 0                      ? hostile[random() % hostile.size()]
                                                                    : wide(random);
      // This variable is set as an integer from all 32 random bits, so it is often negative;
      // `value` is not used for it.
      if (token == HOST_VAR_WHOLE_NUMBER)
        host.set_var_int(token, static_cast<SINT32>(random()));
      else
        host.set_var(token, value);
    }
    // What the module changed in its records during the update, before the
    // host uses them again: compared between the update and the drawing.
    life.frame({.compare_after_update = true, .generate = static_cast<UINT32>(cycle)});
  }
  check.expect("updates", host.problem_lines(before_updates),
               std::to_string(options.updates) + " cycles with hostile and random values");

  const size_t before = host.problems().size();
  std::vector<std::string> problems;
  size_t clicked = 0;
  // A copy, so the loop keeps its records and count whatever the clicks and frames do to the
  // gauge's own list.
  const std::vector<MouseArea> areas = gauge.mouse_areas();
  for (size_t i = 0; i < areas.size(); ++i) {
    const MOUSERECT* area = &areas[i].copy;
    if (area->type != MOUSE_CHILD) continue;
    if ((area->mouse_flags & MOUSE_LEFT_SINGLE) == 0) {
      problems.push_back("mouse record " + std::to_string(i + 1) + " does not answer a click");
      continue;
    }
    // Exactly one of the two must be set. An event with a null function compares true with false
    // and passes; both or neither compare equal. The record is clicked all the same.
    if ((area->event_id != 0) == (area->function != nullptr))
      problems.push_back("mouse record " + std::to_string(i + 1) +
                         " has both or neither of an event and a function");
    // The middle of the box in whole pixels: x 10 and width 5 give 12. The test below asks only
    // whether some area was hit, not whether it was this one.
    const auto hit = gauge.click(area->box.x + area->box.width / 2, area->box.y + area->box.height / 2);
    ++clicked;
    if (!hit) problems.push_back("a click in mouse record " + std::to_string(i + 1) + " reached no area");
    // A click may change the records too, so they are compared after the next update. Nothing is
    // drawn.
    life.frame({.compare_after_update = true, .draw = false});
  }
  const std::vector<std::string> during = host.problem_lines(before);
  problems.insert(problems.end(), during.begin(), during.end());
  check.expect("mouse", problems, std::to_string(clicked) + " areas clicked");

  const size_t before_kill = host.problems().size();
  // Must come before the test of mouse_registered(), which asks what is left once the kill routine
  // has run.
  life.stop();
  problems = host.problem_lines(before_kill);
  if (gauge.mouse_registered()) problems.push_back("the mouse list is still registered after gauge_kill");
  check.expect("lifecycle", problems,
               "init, query, install, initialize, update, generate, draw, kill, deinit");
  check.warn("placement", gauge.warnings(), "every record the host is handed lies in writable data");
}

}  // namespace

// A report without outcomes does not pass: nothing was checked.
bool CheckReport::passed() const { return failures() == 0 && !checks.empty(); }

size_t CheckReport::failures() const {
  return static_cast<size_t>(
      std::count_if(checks.begin(), checks.end(), [](const CheckOutcome& c) { return !c.passed; }));
}

// Lists where the module's code can be entered, as offsets from its image base, which is the form
// pe.entry_point already has. With the base at 0x10000000, a routine at 0x10001230 becomes 0x1230.
// Null pointers and addresses outside the module's code are left out, and so is every routine when
// the base is unknown (0).
std::vector<CodeEntry> code_entries(Gauge& gauge, const PeFile& pe) {
  std::vector<CodeEntry> entries;
  if (pe.entry_point != 0) entries.push_back({pe.entry_point, "the entry point"});
  const ModuleLibrary& library = gauge.library();
  const uintptr_t base = library.image_base();
  const auto add = [&](const void* code, const std::string& name) {
    if (base == 0 || code == nullptr || !library.holds_code(code)) return;
    entries.push_back({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code) - base), name});
  };
  // Brings function pointers of different types to the one type `add` takes.
  const auto code = [](auto function) { return reinterpret_cast<const void*>(function); };
  const LINKAGE& linkage = gauge.linkage();
  add(code(linkage.init), "module_init");
  add(code(linkage.deinit), "module_deinit");
  const GAUGEHDR& h = gauge.header();
  add(code(h.query), "gauge_query");
  add(code(h.install), "gauge_install");
  add(code(h.initialize), "gauge_initialize");
  add(code(h.update), "gauge_update");
  add(code(h.generate), "gauge_generate");
  add(code(h.draw), "gauge_draw");
  add(code(h.kill), "gauge_kill");
  for (const ElementModel& m : gauge.records().elements) {
    const ElementKind* kind = element_kind(m.kind());
    if (kind == nullptr) continue;
    // "string at (1, 1)": the element, without its module's name.
    const size_t colon = m.name.find(": ");
    // The 2 skips the colon and the space. A name without them is used whole.
    const std::string element = colon == std::string::npos ? m.name : m.name.substr(colon + 2);
    for (const Routine& r : kind->routines) {
      const void* function = nullptr;
      // `r.at` is the byte offset of a function pointer within the element's record. Copying its
      // bytes works whatever the function's type is.
      std::memcpy(&function, reinterpret_cast<const char*>(&m.copy) + r.at, sizeof function);
      add(function, element + ", " + r.what);
    }
  }
  // Empty until the mouse list is installed, so a call before the drive finds none of these.
  // Numbered from 1, as in the messages of the mouse stage.
  const std::vector<MouseArea>& areas = gauge.mouse_areas();
  for (size_t i = 0; i < areas.size(); ++i)
    add(code(areas[i].copy.function), "mouse record " + std::to_string(i + 1) + ", its function");
  return entries;
}

namespace {

// 2000 ms becomes "2 s", but 1500 ms stays "1500 ms" rather than being rounded.
std::string seconds_text(std::chrono::milliseconds time) {
  const auto ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void note_output(CheckReport& report, const OutputSummary& output) {
  if (output.bytes > 0) report.notes.push_back("the module printed " + output.describe());
}

// The most this processor runs.
CpuLevel this_level() {
  // Tested from the highest level down, the first match winning. A processor with MMX but no cmov
  // falls through to i586.
  const Processor& p = this_processor();
  if (p.sse2) return CpuLevel::sse2;
  if (p.sse) return CpuLevel::pentium3;
  if (p.mmx && p.cmov) return CpuLevel::pentium2;
  if (p.cmov) return CpuLevel::i686;
  return CpuLevel::i586;
}

// Reads the code from `entries` (from start to end of each code section when
// there are none) and fails on every instruction beyond `level`.
void check_instructions(Checker& check, CheckReport& report, const PeFile& pe,
                        std::span<const CodeEntry> entries, CpuLevel level) {
  const InstructionScan scan = scan_instructions(pe, entries, level);
  const std::string within = std::string("within ") + cpu_level_name(level) + " and its x87";
  const std::string how = scan.swept
                              ? " (every code section read from start to end: the records could not be read)"
                              : " from " + std::to_string(entries.size()) + " functions";
  for (const std::string& note : scan.notes) report.notes.push_back("instructions: " + note);
  if (scan.findings.empty()) {
    check.pass("instructions", std::to_string(scan.instructions) + " instructions" + how + ", all " + within);
    return;
  }
  // Of 11 findings, 8 are written out, followed by "and 3 more"; the message still gives the full
  // count.
  constexpr size_t SHOWN = 8;
  std::vector<std::string> lines;
  for (size_t i = 0; i < scan.findings.size() && i < SHOWN; ++i) {
    const InstructionFinding& f = scan.findings[i];
    lines.push_back(hex(f.address) + (f.function.empty() ? "" : " in " + f.function) + ": " + f.instruction +
                    " (" + f.needs + ")");
  }
  if (scan.findings.size() > SHOWN)
    lines.push_back("and " + std::to_string(scan.findings.size() - SHOWN) + " more");
  check.fail("instructions", std::to_string(scan.findings.size()) + " of " +
                                 std::to_string(scan.instructions) + " instructions" + how + " are not " +
                                 within + ": " + join(lines));
}

// Loads the module and drives it, a watchdog on its calls where one is asked.
// A Windows module's code is read first: what this processor cannot run is
// not run.
void run_module(Checker& check, CheckReport& report, const std::string& path, const PeFile* pe,
                const CheckOptions& options, const OutputCapture* capture) {
  // Declared before the gauge, which refers to it, so that it is destroyed after it.
  Host host;
  Gauge gauge(host, path);
  if (pe != nullptr) {
    const std::vector<CodeEntry> entries = code_entries(gauge, *pe);
    // Measured against this processor, not the level asked for in the options, which is judged
    // separately. A module may meet that level and still not be run here.
    const InstructionScan here = scan_instructions(*pe, entries, this_level());
    if (!here.findings.empty()) {
      check_instructions(check, report, *pe, entries, options.cpu);
      check.fail("run", std::string("not run: its code needs more than this processor (") +
                            cpu_level_name(this_level()) + ") has: " + here.findings.front().instruction +
                            " (" + here.findings.front().needs + ")");
      return;
    }
  }
  // Declared after the host and the gauge, so it is destroyed first: its destructor joins the
  // thread, which reads the host's calls and uses this function's variables by reference. A
  // timeout of zero or less leaves it empty.
  std::optional<CallWatchdog> watchdog;
  if (options.call_timeout.count() > 0) {
    watchdog.emplace(host.calls(), options.call_timeout, [&](const std::string& call) {
      // The host's thread is inside the module: it adds nothing to the
      // report until the call returns, which it will not.
      CheckReport hung = report;
      // Added to the copy alone. This runs on the watchdog's thread, while `report` belongs to the
      // host's.
      hung.checks.push_back(
          {"calls", false, call + " did not return within " + seconds_text(options.call_timeout)});
      if (capture != nullptr) note_output(hung, capture->summary());
      // Without a handler the text is empty and nothing is printed, though the process still ends.
      const std::string text = options.report_on_hang ? options.report_on_hang(hung) : "";
      if (capture != nullptr)
        capture->write_out(text);
      else {
        // Flushed at once, since the process ends just below.
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
      }
      end_process_now(1);
    });
  }
  check_records(check, gauge);
  drive(check, gauge, options);
  // After the drive, which installed the mouse list and with it the mouse
  // functions.
  if (pe != nullptr) check_instructions(check, report, *pe, code_entries(gauge, *pe), options.cpu);
  // Reached only if the drive came back: a hung call ends the process in the handler above.
  if (watchdog) check.pass("calls", "every call returned within " + seconds_text(options.call_timeout));
  // Kept as text, since the host and its trace go when this function returns.
  if (options.keep_trace)
    for (const TraceEntry& entry : host.trace()) report.trace.push_back(entry.text());
}

}  // namespace

CheckReport check_module(const std::string& path, const CheckOptions& options) {
  CheckReport report;
  report.module = std::filesystem::path(path).filename().string();
  Checker check(report);
  std::optional<PeFile> pe;
  try {
    const std::optional<std::vector<uint8_t>> bytes = read_file(path);
    // Caught just below, so a file that cannot be read becomes a failed "file" outcome rather than
    // an exception for the caller.
    if (!bytes) throw HostError("cannot open " + path);
    // The Windows host loads nothing but Windows modules: say what else a file
    // is before the system loader is asked.
    if (looks_like_pe(*bytes) || WINDOWS_HOST) {
      // `pe` stays empty for any other kind of file, and run_module then gets null and skips both
      // instruction scans. Failures found by check_file do not stop the run; only a HostError
      // does.
      pe = read_pe(*bytes);
      check_file(check, *pe);
    }
  } catch (const HostError& error) {
    check.fail("file", report.module + ": " + error.what());
    return report;
  }
  // Declared outside the try block, so the output can still be summed up after a failed load.
  std::optional<OutputCapture> capture;
  // Stays false if starting the capture throws: the module was not at fault then, and its code is
  // not swept.
  bool tried = false;  // to load the module
  try {
    if (options.capture_output) capture.emplace();
    tried = true;
    run_module(check, report, path, pe ? &*pe : nullptr, options, capture ? &*capture : nullptr);
  } catch (const HostError& error) {
    check.fail("load", error.what());
    // What the records would have named cannot be read: every code section
    // is read from its start instead.
    if (pe && tried) check_instructions(check, report, *pe, {}, options.cpu);
  }
  // Called after run_module has destroyed the gauge and the host, on success and failure alike, so
  // what the module printed until then is counted.
  if (capture) note_output(report, capture->finish());
  return report;
}

}  // namespace gaugehost
