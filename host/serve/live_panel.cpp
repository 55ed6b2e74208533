#include "host/serve/live_panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "host/bitmap.h"
#include "host/numbers.h"
#include "host/serve/json.h"
#include "host/serve/token_controls.h"

namespace gaugehost::serve {

namespace {

// Enough for a page to show what happened lately.
constexpr size_t EVENTS_KEPT = 1000;
constexpr size_t PROBLEMS_KEPT = 200;
// Room between gauges shown side by side.
constexpr int GAP = 16;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string header_bytes(int width, int height) {
  std::string out(8, '\0');
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  for (int i = 0; i < 4; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char>(w >> (8 * i) & 0xFF);
    out[static_cast<size_t>(4 + i)] = static_cast<char>(h >> (8 * i) & 0xFF);
  }
  return out;
}

}  // namespace

std::optional<double> parse_value(const std::string& text) {
  const std::string t = lower(text);
  if (t == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (t == "inf" || t == "+inf" || t == "infinity" || t == "+infinity") return HUGE_VAL;
  if (t == "-inf" || t == "-infinity") return -HUGE_VAL;
  if (t.size() > 64) return std::nullopt;
  return read_number<double>(std::string_view(t).substr(!t.empty() && t[0] == '+' ? 1 : 0));
}

PanelPlan plan_modules(const std::vector<std::string>& paths) {
  PanelPlan plan;
  LiveWindow window;
  window.name = "Gauges";
  window.title = "Gauges";
  for (size_t i = 0; i < paths.size(); ++i) {
    plan.modules.push_back(paths[i]);
    window.boxes.push_back({i, "gauge" + std::to_string(i), "", 0, 0, std::nullopt, std::nullopt});
  }
  plan.windows.push_back(std::move(window));
  return plan;
}

PanelPlan plan_panel(const std::string& panel_path, const std::string& modules_dir) {
  const render::PanelFile file = render::read_panel_file(panel_path);
  PanelPlan plan;
  plan.notes = file.notes;
  std::map<std::string, size_t> index;
  for (const render::Panel& p : file.windows) {
    LiveWindow window;
    window.number = p.number;
    window.name = p.window;
    window.title = p.title.empty() ? p.window : p.title;
    if (p.size) {
      window.width = p.size->width;
      window.height = p.size->height;
    }
    window.visible = p.visible;
    if (p.background) {
      char colour[16];
      snprintf(colour, sizeof colour, "#%02x%02x%02x", p.background->r, p.background->g, p.background->b);
      window.background = colour;
    }
    if (!p.file.empty()) {
      try {
        const Bitmap bitmap = render::read_window_bitmap(panel_path, p.file);
        window.bitmap_width = bitmap.width;
        window.bitmap_height = bitmap.height;
        window.bitmap.reserve(bitmap.pixels.size() * 4);
        for (const uint32_t pixel : bitmap.pixels) {
          window.bitmap += static_cast<char>(pixel >> 16 & 0xFF);
          window.bitmap += static_cast<char>(pixel >> 8 & 0xFF);
          window.bitmap += static_cast<char>(pixel & 0xFF);
          window.bitmap += static_cast<char>(0xFF);
        }
      } catch (const HostError& error) {
        plan.notes.push_back(panel_path + ": window [" + p.window + "]: " + error.what());
      }
    }
    for (const render::PanelGauge& g : p.gauges) {
      try {
        const std::string path = render::find_module(g, panel_path, modules_dir);
        const auto [at, added] = index.emplace(path, plan.modules.size());
        if (added) plan.modules.push_back(path);
        // Whether the module holds that gauge is known once its worker has
        // loaded it.
        window.boxes.push_back({at->second, g.key, g.gauge, g.x, g.y, g.width, g.height});
      } catch (const HostError& error) {
        plan.notes.push_back(error.what());
      }
    }
    plan.windows.push_back(std::move(window));
  }
  return plan;
}

LivePanel::LivePanel(PanelPlan plan, WorkerCommand command)
    : plan_(std::move(plan)), command_(std::move(command)), started_(std::chrono::steady_clock::now()) {
  for (const std::string& path : plan_.modules)
    modules_.push_back(std::make_unique<LiveModule>(path, command_));
}

LivePanel::~LivePanel() {
  stopping_ = true;
  if (watcher_.joinable()) watcher_.join();
}

bool LivePanel::install(LiveModule& module) {
  for (const auto& [token, value] : values_) {
    const TokenControl control = token_control(token);
    module.send(control.whole
                    ? "seti " + std::to_string(token) + " " + std::to_string(static_cast<int32_t>(value))
                    : "set " + std::to_string(token) + " " + double_bits(value));
  }
  for (size_t i = 0; i < values_.size(); ++i) module.receive();
  const WorkerReply info = module.request("start");
  if (!info.ok) {
    module.fail(info.json.empty() ? "could not be installed" : json_field(info.json, "error"));
    return false;
  }
  module.info_json = info.json;
  module.tokens_json = json_field(info.json, "tokens");
  return true;
}

void LivePanel::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each worker loads its module meanwhile: under emulation a start takes
  // seconds, so they start together.
  std::vector<std::thread> starting;
  for (auto& module : modules_) starting.emplace_back([&module] { module->start(); });
  for (std::thread& t : starting) t.join();
  std::vector<size_t> all;
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (!modules_[i]->failed()) install(*modules_[i]);
    all.push_back(i);
  }
  // A box whose module holds another gauge than the panel file names is left
  // out, and said so.
  for (LiveWindow& window : plan_.windows)
    std::erase_if(window.boxes, [&](const LiveBox& box) {
      const LiveModule& m = *modules_[box.module];
      const std::string held = json_field(m.info_json, "gauge");
      if (box.gauge.empty() || m.failed() || held == json_string(box.gauge)) return false;
      plan_.notes.push_back("window [" + window.name + "] " + box.key + ": module '" +
                            std::filesystem::path(m.path()).filename().string() + "' holds gauge " + held +
                            ", not '" + box.gauge + "'");
      return true;
    });
  frame(all);
  for (const std::string& note : plan_.notes) fprintf(stderr, "gaugehost: %s\n", note.c_str());
  for (const auto& m : modules_)
    if (m->failed()) fprintf(stderr, "gaugehost: %s: %s\n", m->path().c_str(), m->failure().c_str());
}

void LivePanel::frame(const std::vector<size_t>& which) {
  std::vector<size_t> sent;
  for (size_t i : which)
    if (modules_[i]->send("frame")) sent.push_back(i);
  for (size_t i : sent) {
    LiveModule& m = *modules_[i];
    const WorkerReply reply = m.receive();
    if (!reply.ok) {
      if (!m.failed()) m.fail(json_field(reply.json, "error"));
      continue;
    }
    int width = 0, height = 0;
    const std::string w = json_field(reply.json, "width"), h = json_field(reply.json, "height");
    std::from_chars(w.data(), w.data() + w.size(), width);
    std::from_chars(h.data(), h.data() + h.size(), height);
    if (static_cast<size_t>(width) * static_cast<size_t>(height) * 4 != reply.data.size()) {
      m.fail("its worker sent a picture of the wrong size");
      continue;
    }
    if (width != m.width || height != m.height || reply.data != m.pixels) {
      m.width = width;
      m.height = height;
      m.pixels = reply.data;
      ++m.version;
    }
    m.texts_json = json_field(reply.json, "texts");
    m.tokens_json = json_field(reply.json, "tokens");
    take(i, reply.json);
  }
}

// Events and problems from a worker's answer.
void LivePanel::take(size_t index, const std::string& json) {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const std::string events = json_field(json, "events");
  // [{"id":N,"value":N,"from_module":B},...] as the worker writes it.
  size_t at = 0;
  while ((at = events.find("{\"id\":", at)) != std::string::npos) {
    const std::string one = events.substr(at, events.find('}', at) - at + 1);
    Event e{next_seq_++, now, index, 0, 0, false};
    const std::string id = json_field(one, "id"), value = json_field(one, "value");
    std::from_chars(id.data(), id.data() + id.size(), e.id);
    std::from_chars(value.data(), value.data() + value.size(), e.value);
    e.from_module = json_field(one, "from_module") == "true";
    events_.push_back(e);
    if (events_.size() > EVENTS_KEPT) events_.pop_front();
    ++at;
  }
  const std::string problems = json_field(json, "problems");
  if (problems.size() > 2) {
    problems_.push_back(json_string(modules_[index]->path()) + "," + problems);
    if (problems_.size() > PROBLEMS_KEPT) problems_.erase(problems_.begin());
  }
}

std::string LivePanel::controls_json() const {
  // Each token any live module reads, with the modules that read it.
  std::map<uint32_t, std::vector<std::string>> readers;
  for (const auto& m : modules_) {
    const std::string& tokens = m->tokens_json;
    size_t at = 0;
    while ((at = tokens.find("\"token\":", at)) != std::string::npos) {
      at += 8;
      uint32_t token = 0;
      std::from_chars(tokens.data() + at, tokens.data() + tokens.size(), token);
      const std::string how = json_field(tokens.substr(at), "read_by");
      readers[token].push_back(
          "{\"module\":" + json_string(std::filesystem::path(m->path()).filename().string()) +
          ",\"how\":" + (how.empty() ? "[]" : how) + "}");
    }
  }
  std::string out = "[";
  for (const auto& [token, who] : readers) {
    const TokenControl c = token_control(token);
    const auto value = values_.find(token);
    std::string read_by = "[";
    for (const std::string& reader : who) append_item(read_by, reader);
    append_item(out, "{\"token\":" + std::to_string(token) + ",\"label\":" + json_string(c.label) +
                         ",\"unit\":" + json_string(c.unit) + ",\"min\":" + json_number(c.min) +
                         ",\"max\":" + json_number(c.max) + ",\"step\":" + json_number(c.step) +
                         ",\"per_unit\":" + json_number(c.per_unit) + ",\"toggle\":" +
                         (c.toggle ? "true" : "false") + ",\"whole\":" + (c.whole ? "true" : "false") +
                         ",\"value\":" + json_number(value == values_.end() ? 0.0 : value->second) +
                         ",\"read_by\":" + read_by + "]}");
  }
  return out + "]";
}

std::string LivePanel::state_locked(uint64_t since) const {
  std::string out = "{\"modules\":[";
  for (size_t i = 0; i < modules_.size(); ++i) {
    const LiveModule& m = *modules_[i];
    append_item(out, "{\"index\":" + std::to_string(i) +
                         ",\"file\":" + json_string(std::filesystem::path(m.path()).filename().string()) +
                         ",\"failed\":" + (m.failed() ? json_string(m.failure()) : "null") + ",\"build\":" +
                         std::to_string(m.build) + ",\"version\":" + std::to_string(m.version) +
                         ",\"width\":" + std::to_string(m.width) + ",\"height\":" + std::to_string(m.height) +
                         ",\"texts\":" + (m.texts_json.empty() ? "[]" : m.texts_json) +
                         ",\"info\":" + m.info_json + "}");
  }
  out += "],\"windows\":[";
  for (size_t w = 0; w < plan_.windows.size(); ++w) {
    const LiveWindow& win = plan_.windows[w];
    std::string window = "{\"number\":" + std::to_string(win.number) + ",\"name\":" + json_string(win.name) +
                         ",\"title\":" + json_string(win.title) +
                         ",\"width\":" + (win.width ? std::to_string(*win.width) : "null") +
                         ",\"height\":" + (win.height ? std::to_string(*win.height) : "null") +
                         ",\"visible\":" + (win.visible ? "true" : "false") +
                         ",\"background\":" + json_string(win.background) + ",\"bitmap\":" +
                         (win.bitmap.empty() ? "null"
                                             : "[" + std::to_string(win.bitmap_width) + "," +
                                                   std::to_string(win.bitmap_height) + "]") +
                         ",\"boxes\":[";
    // Gauges without a place of their own stand side by side.
    int next_x = GAP;
    for (size_t b = 0; b < win.boxes.size(); ++b) {
      const LiveBox& box = win.boxes[b];
      const LiveModule& m = *modules_[box.module];
      int x = box.x, y = box.y;
      if (plan_.windows.size() == 1 && win.name == "Gauges") {
        x = next_x;
        y = GAP;
        next_x += std::max(m.width, 120) + GAP;
      }
      append_item(window, "{\"module\":" + std::to_string(box.module) + ",\"key\":" + json_string(box.key) +
                              ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                              ",\"width\":" + (box.width ? std::to_string(*box.width) : "null") +
                              ",\"height\":" + (box.height ? std::to_string(*box.height) : "null") + "}");
    }
    append_item(out, window + "]}");
  }
  out += "],\"controls\":" + controls_json() + ",\"events\":[";
  for (const Event& e : events_) {
    if (e.seq <= since) continue;
    char line[200];
    snprintf(line, sizeof line,
             "{\"seq\":%llu,\"time\":%.3f,\"module\":%zu,\"id\":%u,\"value\":%u,\"from_module\":%s}",
             static_cast<unsigned long long>(e.seq), e.time, e.module, e.id, e.value,
             e.from_module ? "true" : "false");
    append_item(out, line);
  }
  out += "],\"notes\":[";
  for (const std::string& note : plan_.notes) append_item(out, json_string(note));
  out += "],\"problems\":[";
  for (const std::string& problem : problems_) append_item(out, "[" + problem + "]");
  return out + "],\"seq\":" + std::to_string(next_seq_ - 1) + "}";
}

std::string LivePanel::state(uint64_t since) {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_locked(since);
}

std::string LivePanel::set(const std::vector<std::pair<uint32_t, std::string>>& values, uint64_t since) {
  std::vector<std::pair<uint32_t, double>> parsed;
  for (const auto& [token, text] : values) {
    if (token == 0) throw RequestError("token 0 names no host variable");
    const std::optional<double> value = parse_value(text);
    if (!value) throw RequestError("'" + text.substr(0, 64) + "' is not a number");
    if (token_control(token).whole &&
        !(*value >= std::numeric_limits<int32_t>::min() && *value <= std::numeric_limits<int32_t>::max() &&
          *value == std::trunc(*value)))
      throw RequestError("token " + std::to_string(token) + " takes a 32-bit whole number");
    parsed.emplace_back(token, *value);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<size_t> live;
  for (size_t i = 0; i < modules_.size(); ++i) {
    LiveModule& m = *modules_[i];
    size_t sent = 0;
    for (const auto& [token, value] : parsed) {
      const bool whole = token_control(token).whole;
      if (m.send(whole ? "seti " + std::to_string(token) + " " + std::to_string(static_cast<int32_t>(value))
                       : "set " + std::to_string(token) + " " + double_bits(value)))
        ++sent;
    }
    for (size_t n = 0; n < sent; ++n) m.receive();
    // Only the gauges that read a changed variable are drawn again.
    const bool reads = std::any_of(parsed.begin(), parsed.end(), [&](const auto& change) {
      return m.tokens_json.find("\"token\":" + std::to_string(change.first) + ",") != std::string::npos;
    });
    if (!m.failed() && reads) live.push_back(i);
  }
  for (const auto& [token, value] : parsed) values_[token] = value;
  frame(live);
  return state_locked(since);
}

std::string LivePanel::click(size_t module, int x, int y, uint64_t since) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (module >= modules_.size()) throw RequestError("no module " + std::to_string(module));
  LiveModule& m = *modules_[module];
  if (m.failed()) throw RequestError(std::filesystem::path(m.path()).filename().string() + " has failed");
  const WorkerReply reply = m.request("click " + std::to_string(x) + " " + std::to_string(y));
  if (reply.ok) take(module, reply.json);
  // A click may change what every gauge shows only through its own module.
  frame({module});
  return state_locked(since);
}

std::string LivePanel::trace(size_t module) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (module >= modules_.size()) throw RequestError("no module " + std::to_string(module));
  const WorkerReply reply = modules_[module]->request("trace");
  if (!reply.ok) return "{\"trace\":" + json_string(modules_[module]->failure()) + "}";
  return reply.json;
}

std::optional<std::string> LivePanel::module_pixels(size_t module) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (module >= modules_.size() || modules_[module]->width == 0) return std::nullopt;
  const LiveModule& m = *modules_[module];
  return header_bytes(m.width, m.height) + m.pixels;
}

std::optional<std::string> LivePanel::window_pixels(int window) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const LiveWindow& w : plan_.windows)
    if (w.number == window && !w.bitmap.empty())
      return header_bytes(w.bitmap_width, w.bitmap_height) + w.bitmap;
  return std::nullopt;
}

void LivePanel::restart(size_t index, std::unique_ptr<LiveModule> fresh) {
  std::lock_guard<std::mutex> lock(mutex_);
  fresh->build = modules_[index]->build + 1;
  fresh->version = modules_[index]->version;
  modules_[index] = std::move(fresh);
  if (!modules_[index]->failed()) install(*modules_[index]);
  frame({index});
  fprintf(stderr, "gaugehost: %s loaded again%s\n", modules_[index]->path().c_str(),
          modules_[index]->failed() ? (": " + modules_[index]->failure()).c_str() : "");
}

bool LivePanel::reload_changed() {
  bool any = false;
  for (size_t i = 0; i < modules_.size(); ++i) {
    std::string path;
    FileStamp was;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path = modules_[i]->path();
      was = modules_[i]->stamp;
    }
    const FileStamp now = stamp_of(path);
    if (!now.exists || now == was) continue;
    // Wait for a build still writing the file to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!(stamp_of(path) == now)) continue;
    // The new worker loads outside the lock: the page stays live meanwhile.
    auto fresh = std::make_unique<LiveModule>(path, command_);
    fresh->start();
    restart(i, std::move(fresh));
    any = true;
  }
  return any;
}

void LivePanel::watch(std::chrono::milliseconds every) {
  watcher_ = std::thread([this, every] {
    while (!stopping_) {
      for (auto waited = std::chrono::milliseconds(0); waited < every && !stopping_;
           waited += std::chrono::milliseconds(50))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!stopping_) reload_changed();
    }
  });
}

}  // namespace gaugehost::serve
