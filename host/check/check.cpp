#include "host/check/check.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>

#include "frame/records/host_variables.h"
#include "host/base/error.h"
#include "host/base/files.h"
#include "host/base/limits.h"
#include "host/check/call_watchdog.h"
#include "host/formats/pe_file.h"
#include "host/process/child_process.h"
#include "host/process/output_capture.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"

namespace gaugehost {

namespace {

#if defined(_WIN32)
constexpr bool WINDOWS_HOST = true;
#else
constexpr bool WINDOWS_HOST = false;
#endif

// The DLLs every Windows install has; a module may import nothing else.
const char* const ALLOWED_IMPORTS[] = {"KERNEL32.dll", "USER32.dll", "msvcrt.dll"};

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
    report_.checks.push_back({name, true, warnings.empty() ? detail : join(warnings), !warnings.empty()});
  }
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
    try {
      read_version_info(version->data);
    } catch (const HostError& error) {
      problems.push_back(error.what());
    }
  }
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
    const ElementKind* kind = element_kind(m.kind());
    if (kind != nullptr && kind->rules != nullptr) kind->rules(m, at, problems);
  }
  check.expect("records", problems,
               std::string("gauge \"") + (header.name ? header.name : "") + "\", " +
                   std::to_string(tree.elements.size()) + " elements");
}

// Values a host variable can take, the hostile ones first.
std::vector<double> hostile_values() {
  const double inf = std::numeric_limits<double>::infinity();
  return {0.0,  -0.0,  1.0,    -1.0,         0.5,           std::nan(""), inf,
          -inf, 1e300, -1e300, 2147483648.0, -2147483649.0, 16383.0,      359.0};
}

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
  check.expect("install", host.problem_lines(), loaded);
  const size_t before_updates = host.problems().size();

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
      const double value = cycle < static_cast<int>(hostile.size()) ? hostile[static_cast<size_t>(cycle)]
                           : random() % 3 == 0                      ? hostile[random() % hostile.size()]
                                                                    : wide(random);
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
  const std::vector<MouseArea> areas = gauge.mouse_areas();
  for (size_t i = 0; i < areas.size(); ++i) {
    const MOUSERECT* area = &areas[i].copy;
    if (area->type != MOUSE_CHILD) continue;
    if ((area->mouse_flags & MOUSE_LEFT_SINGLE) == 0) {
      problems.push_back("mouse record " + std::to_string(i + 1) + " does not answer a click");
      continue;
    }
    if ((area->event_id != 0) == (area->function != nullptr))
      problems.push_back("mouse record " + std::to_string(i + 1) +
                         " has both or neither of an event and a function");
    const auto hit = gauge.click(area->box.x + area->box.width / 2, area->box.y + area->box.height / 2);
    ++clicked;
    if (!hit) problems.push_back("a click in mouse record " + std::to_string(i + 1) + " reached no area");
    life.frame({.compare_after_update = true, .draw = false});
  }
  const std::vector<std::string> during = host.problem_lines(before);
  problems.insert(problems.end(), during.begin(), during.end());
  check.expect("mouse", problems, std::to_string(clicked) + " areas clicked");

  const size_t before_kill = host.problems().size();
  life.stop();
  problems = host.problem_lines(before_kill);
  if (gauge.mouse_registered()) problems.push_back("the mouse list is still registered after gauge_kill");
  check.expect("lifecycle", problems,
               "init, query, install, initialize, update, generate, draw, kill, deinit");
  check.warn("placement", gauge.warnings(), "every record the host is handed lies in writable data");
}

}  // namespace

bool CheckReport::passed() const { return failures() == 0 && !checks.empty(); }

size_t CheckReport::failures() const {
  return static_cast<size_t>(
      std::count_if(checks.begin(), checks.end(), [](const CheckOutcome& c) { return !c.passed; }));
}

namespace {

std::string seconds_text(std::chrono::milliseconds time) {
  const auto ms = time.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void note_output(CheckReport& report, const OutputSummary& output) {
  if (output.bytes > 0) report.notes.push_back("the module printed " + output.describe());
}

// Loads the module and drives it, a watchdog on its calls where one is asked.
void run_module(Checker& check, CheckReport& report, const std::string& path, const CheckOptions& options,
                const OutputCapture* capture) {
  Host host;
  Gauge gauge(host, path);
  std::optional<CallWatchdog> watchdog;
  if (options.call_timeout.count() > 0) {
    watchdog.emplace(host.calls(), options.call_timeout, [&](const std::string& call) {
      // The host's thread is inside the module: it adds nothing to the
      // report until the call returns, which it will not.
      CheckReport hung = report;
      hung.checks.push_back(
          {"calls", false, call + " did not return within " + seconds_text(options.call_timeout)});
      if (capture != nullptr) note_output(hung, capture->summary());
      const std::string text = options.report_on_hang ? options.report_on_hang(hung) : "";
      if (capture != nullptr)
        capture->write_out(text);
      else {
        fwrite(text.data(), 1, text.size(), stdout);
        fflush(stdout);
      }
      end_process_now(1);
    });
  }
  check_records(check, gauge);
  drive(check, gauge, options);
  if (watchdog) check.pass("calls", "every call returned within " + seconds_text(options.call_timeout));
  if (options.keep_trace)
    for (const TraceEntry& entry : host.trace()) report.trace.push_back(entry.text());
}

}  // namespace

CheckReport check_module(const std::string& path, const CheckOptions& options) {
  CheckReport report;
  report.module = std::filesystem::path(path).filename().string();
  Checker check(report);
  try {
    const std::optional<std::vector<uint8_t>> bytes = read_file(path);
    if (!bytes) throw HostError("cannot open " + path);
    // The Windows host loads nothing but Windows modules: say what else a file
    // is before the system loader is asked.
    if (looks_like_pe(*bytes) || WINDOWS_HOST) check_file(check, read_pe(*bytes));
  } catch (const HostError& error) {
    check.fail("file", report.module + ": " + error.what());
    return report;
  }
  std::optional<OutputCapture> capture;
  try {
    if (options.capture_output) capture.emplace();
    run_module(check, report, path, options, capture ? &*capture : nullptr);
  } catch (const HostError& error) {
    check.fail("load", error.what());
  }
  if (capture) note_output(report, capture->finish());
  return report;
}

}  // namespace gaugehost
