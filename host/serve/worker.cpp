/*
 * Loads one gauge module and answers requests about it until no further line can be read.
 * run_worker loads the module and announces it; serve_requests then decodes each line, applies the
 * values it carries and has Worker carry out the request. Worker gathers tokens, trace, events and
 * problems from the gauge's records and the host's log. Its collect empties that log, so it runs
 * after the gauge's calls and before a report is filled.
 */
#include "host/serve/worker.h"

#include <chrono>
#include <deque>
#include <map>
#include <set>

#include "host/base/error.h"
#include "host/render/frame_renderer.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"
#include "host/serve/worker_protocol.h"

namespace gaugehost::serve {

namespace {

// How many calls `trace` hands back: enough to follow a click or an update.
constexpr size_t TRACE_KEPT = 400;

// Taken from the steady clock, so a change of the wall clock cannot distort a duration; fractions
// of a millisecond are kept.
double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Keeps what builds up between answers: tokens_ only grows, trace_ holds the latest entries, and
// events_ and problems_ empty with each frame. The host and the gauge are held by reference and
// must outlive it.
class Worker {
 public:
  Worker(Host& host, Gauge& gauge) : host_(host), gauge_(gauge) {}

  GaugeInfo info() {
    collect();
    GaugeInfo info{gauge_.name(), gauge_.header().name ? gauge_.header().name : "", {}, tokens_};
    for (const MouseArea& area : gauge_.mouse_areas()) {
      const MOUSERECT& m = area.copy;
      // The report knows only child or not child, so a record of a third type would pass for a
      // parent area if it were not skipped.
      if (m.type != MOUSE_CHILD && m.type != MOUSE_PARENT) continue;
      info.areas.push_back({m.type == MOUSE_CHILD, m.box.x, m.box.y, m.box.width, m.box.height, m.cursor,
                            m.help_id, m.mouse_flags, m.event_id, m.function != nullptr});
    }
    return info;
  }

  void set(const std::vector<VarSetting>& values) {
    for (const VarSetting& s : values) {
      // The cast loses nothing: read_setting marks a value whole only after reading it as an
      // int32_t.
      if (s.whole)
        host_.set_var_int(s.token, static_cast<SINT32>(s.value));
      else
        host_.set_var(s.token, s.value);
    }
  }

  std::optional<size_t> click(int x, int y) { return gauge_.click(x, y); }

  // An update and a drawing; the picture goes out only where it changed.
  // After a click, the records are compared before the update as well.
  FrameReport frame(std::optional<size_t> area, bool clicked = false) {
    FrameReport report;
    report.area = area;
    const auto started = std::chrono::steady_clock::now();
    GaugeLife(gauge_).frame({.compare_first = clicked});
    report.update_ms = ms_since(started);
    const auto drawing = std::chrono::steady_clock::now();
    // redraw comes first because its box selects the pixels sent, and decode_frame refuses pixels
    // that do not fill that box exactly.
    report.changed = renderer_.redraw(gauge_);
    report.pixels = renderer_.pixels(report.changed);
    report.draw_ms = ms_since(drawing);
    report.width = renderer_.image().width;
    report.height = renderer_.image().height;
    collect();
    for (const ElementState& state : gauge_.elements())
      if (state.model.kind() == ELEMENT_KIND_STRING) report.texts.push_back(state.text);
    report.tokens = tokens_;
    report.events = std::move(events_);
    report.problems = std::move(problems_);
    // A moved-from vector is valid but its content is unspecified; clearing makes sure the next
    // frame starts with empty lists.
    events_.clear();
    problems_.clear();
    return report;
  }

  std::string trace() const {
    std::string text;
    for (const TraceEntry& entry : trace_) text += entry.text() + "\n";
    return text;
  }

 private:
  // The host variables the gauge reads (each source variable of its records,
  // and each it looked up or initialised through the services), and what the
  // host logged since the last answer.
  void collect() {
    const auto add = [&](const MODULE_VAR& var, const char* how) {
      // read_tokens accepts tokens from 1 up, so a single 0 would make it refuse the whole answer.
      if (var.token != 0) tokens_[var.token].insert(how);
    };
    for (const ElementState& state : gauge_.elements()) {
      // Each as the kind that reads it.
      if (const ElementKind* kind = element_kind(state.model.kind()))
        for (const Source& source : kind->sources) add(source.var_in(&state.model.copy), kind->name);
    }
    for (const TraceEntry& entry : host_.trace()) {
      if ((entry.name == "lookup_var" || entry.name == "initialize_var") && !entry.args.empty()) {
        const auto* var = reinterpret_cast<const MODULE_VAR*>(static_cast<uintptr_t>(entry.args[0]));
        // The logged argument is a bare number, so it is read as a record only once the gauge is
        // found to hold that many bytes there.
        if (gauge_.holds(var, sizeof *var))
          add(*var, entry.name == "lookup_var" ? "lookup_var" : "initialize_var");
      }
      trace_.push_back(entry);
      if (trace_.size() > TRACE_KEPT) trace_.pop_front();
    }
    // Past the limit new events are dropped, while the trace above drops its oldest entry.
    // decode_frame refuses a longer list.
    for (const KeyEvent& event : host_.events())
      if (events_.size() < MAX_EVENTS) events_.push_back({event.id, event.value, event.from_module});
    for (const std::string& line : host_.problem_lines())
      if (problems_.size() < MAX_PROBLEMS) problems_.push_back(line.substr(0, MAX_TEXT_BYTES));
    // Cleared last, once everything is copied out, so the next collect does not take the same
    // entries again.
    host_.clear_log();
  }

  Host& host_;
  Gauge& gauge_;
  render::FrameRenderer renderer_;  // draws only what changed since the last frame
  std::map<uint32_t, std::set<std::string>> tokens_;
  std::deque<TraceEntry> trace_;  // written out only when asked for
  std::vector<WorkerEvent> events_;
  std::vector<std::string> problems_;
};

bool answer(const WorkerIo& io, const Reply& reply) { return io.write(encode_reply(reply)); }

// A line that cannot be decoded, or whose handling throws, is answered with an error and the loop
// goes on, so answers keep the order of the requests.
void serve_requests(const WorkerIo& io, Worker& worker, Gauge& gauge) {
  std::string line;
  while (io.read_line(line)) {
    std::string why;
    const std::optional<WorkerRequest> request = decode_request(line, why);
    if (!request) {
      answer(io, error_reply(why));
      continue;
    }
    try {
      // Values are set before the request runs, so an installation, click or update already sees
      // them.
      worker.set(request->values);
      switch (request->kind) {
        case RequestKind::start:
          // A repeated start leaves the installed gauge alone and just answers with its current
          // info.
          if (!gauge.installed()) GaugeLife(gauge).start();
          answer(io, info_reply(worker.info()));
          break;
        case RequestKind::frame:
          answer(io, frame_reply(worker.frame(std::nullopt)));
          break;
        case RequestKind::click: {
          const std::optional<size_t> area = worker.click(request->x, request->y);
          // A click that hit no area still gets its frame, with the area sent as null.
          answer(io, frame_reply(worker.frame(area, true)));
          break;
        }
        case RequestKind::trace:
          answer(io, trace_reply(worker.trace()));
          break;
      }
    } catch (const std::exception& error) {
      answer(io, error_reply(error.what()));
    }
  }
}

}  // namespace

// Gives 1 when the module cannot be loaded, after sending the reason, and 0 once the requests end.
int run_worker(const std::string& module_path, const WorkerIo& io) {
  Host host;
  std::unique_ptr<Gauge> gauge;
  try {
    gauge = std::make_unique<Gauge>(host, module_path);
  } catch (const HostError& error) {
    answer(io, error_reply(error.what()));
    return 1;
  }
  Worker worker(host, *gauge);
  GaugeInfo loaded{gauge->name(), gauge->header().name ? gauge->header().name : "", {}, {}};
  answer(io, {true, encode_loaded(loaded), {}});
  serve_requests(io, worker, *gauge);
  // The requests may end before any start arrived, and then there is nothing to stop.
  if (gauge->installed()) GaugeLife(*gauge).stop();
  return 0;
}

}  // namespace gaugehost::serve
