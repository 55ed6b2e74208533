#include "host/serve/worker.h"

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "host/error.h"
#include "host/gauge.h"
#include "host/render/renderer.h"
#include "host/render/session.h"
#include "host/serve/json.h"
#include "host/serve/worker_channel.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gaugehost::serve {

namespace {

// How many calls `trace` hands back: enough to follow a click or an update.
constexpr size_t TRACE_KEPT = 400;

// The channel to the server; standard output and error are the module's.
WorkerChannel* channel = nullptr;

void answer(bool ok, const std::string& json, const std::string& data = "") {
  const std::string head = std::string(ok ? "ok " : "fail ") + std::to_string(json.size()) + " " +
                           std::to_string(data.size()) + "\n" + json;
  // A server that is gone takes no data either; the channel then ends the worker.
  if (channel->write(head.data(), head.size())) channel->write(data.data(), data.size());
}

class Worker {
 public:
  Worker(Host& host, Gauge& gauge) : host_(host), gauge_(gauge) {}

  // The host variables the gauge reads: each source variable of its records,
  // and each variable it looked up or initialised through the services.
  void collect_tokens() {
    const auto add = [&](const MODULE_VAR& var, const char* how) {
      if (var.token != 0) tokens_[var.token].insert(how);
    };
    for (const ElementState& state : gauge_.elements()) {
      const ElementCopy& e = state.model.copy;
      switch (state.model.kind()) {
        case ELEMENT_KIND_NEEDLE:
          add(e.needle.source, "needle");
          break;
        case ELEMENT_KIND_ICON:
          add(e.icon.source, "icon");
          break;
        case ELEMENT_KIND_STRING:
          for (const MODULE_VAR& var : e.string.source) add(var, "string");
          break;
        case ELEMENT_KIND_SPRITE:
          for (const SPRITE_SOURCE& group : e.sprite.group) add(group.source, "sprite");
          break;
        default:
          break;
      }
    }
    for (const TraceEntry& entry : host_.trace()) {
      if ((entry.name == "lookup_var" || entry.name == "initialize_var") && !entry.args.empty()) {
        const auto* var = reinterpret_cast<const MODULE_VAR*>(static_cast<uintptr_t>(entry.args[0]));
        if (gauge_.holds(var, sizeof *var))
          add(*var, entry.name == "lookup_var" ? "lookup_var" : "initialize_var");
      }
      trace_.push_back(entry);
      if (trace_.size() > TRACE_KEPT) trace_.pop_front();
    }
    for (const KeyEvent& event : host_.events()) events_.push_back(event);
    for (const std::string& line : host_.problem_lines()) problems_.push_back(line);
    host_.clear_log();
  }

  std::string tokens_json() const {
    std::string out = "[";
    for (const auto& [token, hows] : tokens_) {
      std::string read_by = "[";
      for (const std::string& how : hows) append_item(read_by, json_string(how));
      append_item(out, "{\"token\":" + std::to_string(token) + ",\"read_by\":" + read_by + "]}");
    }
    return out + "]";
  }

  std::string info() {
    collect_tokens();
    const char* name = gauge_.header().name;
    std::string areas = "[";
    for (const MouseArea& area : gauge_.mouse_areas()) {
      const MOUSERECT& m = area.copy;
      if (m.type != MOUSE_CHILD && m.type != MOUSE_PARENT) continue;
      append_item(
          areas,
          "{\"child\":" + std::string(m.type == MOUSE_CHILD ? "true" : "false") +
              ",\"x\":" + std::to_string(m.box.x) + ",\"y\":" + std::to_string(m.box.y) +
              ",\"width\":" + std::to_string(m.box.width) + ",\"height\":" + std::to_string(m.box.height) +
              ",\"cursor\":" + std::to_string(m.cursor) + ",\"help\":" + std::to_string(m.help_id) +
              ",\"flags\":" + std::to_string(m.mouse_flags) + ",\"event\":" + std::to_string(m.event_id) +
              ",\"function\":" + (m.function != nullptr ? "true" : "false") + "}");
    }
    areas += "]";
    return "{\"module\":" + json_string(gauge_.name()) + ",\"gauge\":" + json_string(name ? name : "") +
           ",\"areas\":" + areas + ",\"tokens\":" + tokens_json() + "}";
  }

  std::pair<std::string, std::string> frame() {
    gauge_.update();
    gauge_.draw();
    const draw::Image image = render::render(gauge_);
    collect_tokens();
    std::string texts = "[";
    for (const ElementState& state : gauge_.elements()) {
      if (state.model.kind() != ELEMENT_KIND_STRING) continue;
      append_item(texts, json_string(state.text));
    }
    texts += "]";
    std::string json = "{\"width\":" + std::to_string(image.width) +
                       ",\"height\":" + std::to_string(image.height) + ",\"texts\":" + texts +
                       ",\"tokens\":" + tokens_json() + "," + pending_json() + "}";
    return {json, std::string(image.rgba.begin(), image.rgba.end())};
  }

  // Events and problems since the last answer that carried them.
  std::string pending_json() {
    std::string out = "\"events\":[";
    for (const KeyEvent& e : events_)
      append_item(out, "{\"id\":" + std::to_string(e.id) + ",\"value\":" + std::to_string(e.value) +
                           ",\"from_module\":" + (e.from_module ? "true" : "false") + "}");
    out += "],\"problems\":[";
    for (const std::string& problem : problems_) append_item(out, json_string(problem));
    out += "]";
    events_.clear();
    problems_.clear();
    return out;
  }

  std::string click(SINT32 x, SINT32 y) {
    const std::optional<size_t> area = gauge_.click(x, y);
    collect_tokens();
    return "{\"area\":" + (area ? std::to_string(*area) : std::string("null")) + "," + pending_json() + "}";
  }

  std::string trace() const {
    std::string text;
    for (const TraceEntry& entry : trace_) text += entry.text() + "\n";
    return "{\"trace\":" + json_string(text) + "}";
  }

 private:
  Host& host_;
  Gauge& gauge_;
  std::map<UINT32, std::set<std::string>> tokens_;
  std::deque<TraceEntry> trace_;  // written out only when asked for
  std::vector<KeyEvent> events_;
  std::vector<std::string> problems_;
};

void serve_requests(Worker& worker, Host& host, Gauge& gauge) {
  std::string line;
  while (channel->read_line(line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    try {
      if (verb == "set" || verb == "seti") {
        long long token = 0;
        std::string value;
        words >> token >> value;
        double v = 0;
        if (!words || token <= 0 || token > 0xFFFFFFFFLL) {
          answer(false, "{\"error\":\"bad set\"}");
          continue;
        }
        if (verb == "set") {
          if (!parse_double_bits(value, v)) {
            answer(false, "{\"error\":\"bad value\"}");
            continue;
          }
          host.set_var(static_cast<UINT32>(token), v);
        } else {
          host.set_var_int(static_cast<UINT32>(token), static_cast<SINT32>(std::stol(value)));
        }
        answer(true, "{}");
      } else if (verb == "click") {
        long x = 0, y = 0;
        words >> x >> y;
        answer(true, worker.click(static_cast<SINT32>(x), static_cast<SINT32>(y)));
      } else if (verb == "frame") {
        const auto [json, pixels] = worker.frame();
        answer(true, json, pixels);
      } else if (verb == "start") {
        if (!gauge.installed()) render::start(gauge);
        answer(true, worker.info());
      } else if (verb == "info") {
        answer(true, worker.info());
      } else if (verb == "trace") {
        answer(true, worker.trace());
      } else {
        answer(false, "{\"error\":" + json_string("unknown request '" + verb + "'") + "}");
      }
    } catch (const std::exception& error) {
      answer(false, "{\"error\":" + json_string(error.what()) + "}");
    }
  }
}

}  // namespace

int run_worker(const std::string& module_path, const std::string& channel_spec) {
#if defined(_WIN32)
  // A crash ends the worker without a dialog nobody would see.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
  // Declared first, so that it lasts until the module is unloaded: should
  // the server go while the module hangs, the worker ends all the same.
  WorkerChannel opened(channel_spec);
  channel = &opened;
  Host host;
  std::unique_ptr<Gauge> gauge;
  try {
    gauge = std::make_unique<Gauge>(host, module_path);
  } catch (const HostError& error) {
    answer(false, "{\"error\":" + json_string(error.what()) + "}");
    return 1;
  }
  Worker worker(host, *gauge);
  const char* name = gauge->header().name;
  answer(true,
         "{\"module\":" + json_string(gauge->name()) + ",\"gauge\":" + json_string(name ? name : "") + "}");
  serve_requests(worker, host, *gauge);
  if (gauge->installed()) render::stop(*gauge);
  return 0;
}

}  // namespace gaugehost::serve
