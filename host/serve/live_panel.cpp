/*
 * Gathers what the module drivers publish into views_, under mutex_, and serves it to the page.
 * The drivers' reports end in changed_locked(), which raises revision_ and wakes the streams; a
 * stream waits in wait_change() and fetches with stream_update(), whose cursor tells what its page
 * already has. Page requests go the other way: they are posted to a driver and waited for with the
 * mutex released, as the driver's thread needs it to report. start() fills drivers_, which is read
 * without the lock, so it must return before watch() or a request runs.
 */
#include "host/serve/live_panel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/runtime/variable_text.h"
#include "host/serve/json.h"
#include "host/serve/state_json.h"
#include "host/serve/token_controls.h"

namespace gaugehost::serve {

namespace {

using Clock = std::chrono::steady_clock;

// The lowest byte goes first: 300 becomes the bytes 44, 1, 0, 0.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

std::string size_header(int width, int height) {
  std::string out;
  put_u32(out, static_cast<uint32_t>(width));
  put_u32(out, static_cast<uint32_t>(height));
  return out;
}

}  // namespace

// A failed query returns the stamp with exists false, which reload_changed() passes over.
FileStamp stamp_of(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  FileStamp s;
  const auto size = fs::file_size(path, error);
  if (error) return s;
  const auto time = fs::last_write_time(path, error);
  if (error) return s;
  s.exists = true;
  s.size = size;
  s.modified = static_cast<int64_t>(time.time_since_epoch().count());
  return s;
}

// Each message: its length (of what follows the length) as a little-endian
// 32-bit word, its kind as one byte, then its payload.
std::string stream_message(StreamKind kind, const std::string& payload) {
  std::string out;
  out.reserve(payload.size() + 5);
  // The length counts the kind byte but not itself: a payload of 10 bytes gives 11, and a message
  // of 15.
  put_u32(out, static_cast<uint32_t>(payload.size() + 1));
  out += static_cast<char>(kind);
  return out + payload;
}

// views_ gets its full size here and keeps it, so one index names the same module in
// plan_.modules, views_ and drivers_. The stamps are taken before a driver loads its file, so a
// file rewritten in between is later seen as changed.
LivePanel::LivePanel(PanelPlan plan, WorkerCommand command)
    : plan_(std::move(plan)), command_(std::move(command)), started_at_(Clock::now()) {
  for (const std::string& path : plan_.modules) {
    ModuleView view;
    view.path = path;
    view.stamp = stamp_of(path);
    views_.push_back(std::move(view));
  }
}

LivePanel::~LivePanel() {
  stopping_ = true;
  stop_streams();
  // Joined before the drivers go, because reload_changed() posts to them from this thread.
  if (watcher_.joinable()) watcher_.join();
  // The drivers' threads report here until they end.
  drivers_.clear();
}

ModuleDriver& LivePanel::driver(size_t module) {
  if (module >= drivers_.size()) throw RequestError("no module " + std::to_string(module));
  // Checked again by at(): a request must never reach past the drivers.
  return *drivers_.at(module);
}

Clock::time_point LivePanel::answer_deadline() const {
  // A module that hangs is stopped after its request timeout; a little more
  // for the worker's end to be told.
  return Clock::now() + command_.request_timeout + std::chrono::seconds(3);
}

void LivePanel::start(std::chrono::milliseconds within) {
  // Each driver loads its module meanwhile: under emulation a start takes
  // seconds, so they start together.
  for (size_t i = 0; i < plan_.modules.size(); ++i)
    drivers_.push_back(
        std::make_unique<ModuleDriver>(i, plan_.modules[i], command_, static_cast<DriverSink&>(*this)));
  // Waits for a first frame, not just a start, from every module that has not failed; with no
  // modules it goes straight on. When `within` runs out, the panel goes on with what it has.
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, Clock::now() + within, [&] {
    return std::all_of(views_.begin(), views_.end(),
                       [](const ModuleView& v) { return v.frames > 0 || !v.failure.empty(); });
  });
  // A box whose module holds another gauge than the panel file names is left
  // out, and said so.
  for (LiveWindow& window : plan_.windows)
    std::erase_if(window.boxes, [&](const LiveBox& box) {
      // A box stays if it names no gauge, if its module has not started and so has told none, or
      // if the names match.
      const ModuleView& m = views_[box.module];
      if (box.gauge.empty() || !m.started || m.info.gauge == box.gauge) return false;
      plan_.notes.push_back("window [" + window.name + "] " + box.key + ": module '" + file_name(m.path) +
                            "' holds gauge " + json_string(m.info.gauge) + ", not '" + box.gauge + "'");
      return true;
    });
  changed_locked();
  for (const std::string& note : plan_.notes) fprintf(stderr, "gaugehost: %s\n", note.c_str());
}

// DriverSink: the drivers' threads.

void LivePanel::started(size_t module, const GaugeInfo& info, uint64_t build) {
  std::lock_guard<std::mutex> lock(mutex_);
  ModuleView& v = views_[module];
  v.started = true;
  v.loading = false;
  v.failure.clear();
  v.reload_note.clear();
  v.info = info;
  v.build = build;
  v.changes.clear();
  if (build > 1)
    fprintf(stderr, "gaugehost: %s loaded again (build %llu)\n", v.path.c_str(),
            static_cast<unsigned long long>(build));
  changed_locked();
}

// frame.pixels holds just the changed box, its rows without gaps, and is copied into the full
// picture here. In a picture 100 wide, a box 20 wide at x 10, y 5 has rows of 80 bytes, and the
// first goes to byte 5 * 400 + 40 = 2040. The box must lie within the picture.
void LivePanel::framed(size_t module, FrameReport frame, uint64_t mark, const Timing& timing) {
  std::lock_guard<std::mutex> lock(mutex_);
  ModuleView& v = views_[module];
  if (frame.width != v.width || frame.height != v.height) {
    v.width = frame.width;
    v.height = frame.height;
    v.pixels.assign(static_cast<size_t>(v.width) * static_cast<size_t>(v.height) * 4, '\0');
    v.changes.clear();
  }
  const draw::Box& c = frame.changed;
  const size_t row = static_cast<size_t>(v.width) * 4, span = static_cast<size_t>(c.width) * 4;
  for (int y = 0; y < c.height; ++y)
    std::copy_n(frame.pixels.data() + static_cast<size_t>(y) * span, span,
                v.pixels.data() + static_cast<size_t>(c.y + y) * row + static_cast<size_t>(c.x) * 4);
  ++v.frames;
  if (c.width > 0 && c.height > 0) ++v.picture_version;
  // An empty box is recorded too: the frame numbers in `changes` must follow one another without a
  // gap, since stream_update() looks at the first alone to tell whether a frame is lost.
  v.changes.emplace_back(v.frames, c);
  if (v.changes.size() > CHANGES_KEPT) v.changes.pop_front();
  v.texts = std::move(frame.texts);
  v.info.tokens = std::move(frame.tokens);
  v.mark = std::max(v.mark, mark);
  v.trip = timing;
  v.update_ms = frame.update_ms;
  v.draw_ms = frame.draw_ms;
  const double now = std::chrono::duration<double>(Clock::now() - started_at_).count();
  for (const WorkerEvent& e : frame.events) events_.add(now, module, e);
  if (!frame.problems.empty()) {
    // Kept as the inside of a JSON array, the file name and then the frame's problems;
    // state_locked() adds the brackets.
    std::string line = json_string(file_name(v.path));
    for (const std::string& p : frame.problems) {
      line += ',';
      line += json_string(p);
    }
    problems_.push_back(line);
    if (problems_.size() > PROBLEMS_KEPT) problems_.pop_front();
  }
  changed_locked();
}

void LivePanel::failed(size_t module, const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  ModuleView& v = views_[module];
  v.started = false;
  v.loading = false;
  // The text must not be empty, since start() and click() know a failed module by it.
  v.failure = why.empty() ? "failed" : why;
  fprintf(stderr, "gaugehost: %s: %s\n", v.path.c_str(), v.failure.c_str());
  changed_locked();
}

void LivePanel::loading(size_t module) {
  std::lock_guard<std::mutex> lock(mutex_);
  views_[module].loading = true;
  changed_locked();
}

void LivePanel::reload_refused(size_t module, const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  ModuleView& v = views_[module];
  v.loading = false;
  v.reload_note = "the rebuilt file was not loaded: " + why + "; the last good build goes on";
  fprintf(stderr, "gaugehost: %s: %s\n", v.path.c_str(), v.reload_note.c_str());
  changed_locked();
}

// output_line lives in the view, so a line that arrives over several calls is still cut as one. A
// line of 300 characters keeps 256 and adds 44 to output_dropped; its newline is kept and not
// counted.
void LivePanel::printed(size_t module, const std::string& text, uint64_t dropped) {
  std::lock_guard<std::mutex> lock(mutex_);
  ModuleView& v = views_[module];
  // Lines are cut at a length a person reads, so that a module that prints
  // a flood on one line does not push every other line out.
  for (const char c : text) {
    if (c == '\n') {
      v.output += c;
      v.output_line = 0;
    } else if (v.output_line < OUTPUT_LINE_KEPT) {
      v.output += c;
      ++v.output_line;
    } else {
      ++v.output_dropped;
    }
  }
  v.output_dropped += dropped;
  if (v.output.size() > OUTPUT_KEPT) {
    const size_t cut = v.output.size() - OUTPUT_KEPT;
    v.output.erase(0, cut);
    v.output_dropped += cut;
  }
  changed_locked();
}

std::vector<VarSetting> LivePanel::held_values() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<VarSetting> values;
  for (const auto& [token, value] : values_) values.push_back({token, value, token_control(token).whole});
  return values;
}

// Needs mutex_ held. The new revision makes state_cache_ stale and puts the cursors behind;
// notify_all is needed because streams, start() and the watcher wait on this one condition.
void LivePanel::changed_locked() {
  ++revision_;
  changed_.notify_all();
}

bool LivePanel::reads_locked(size_t module, uint32_t token) const {
  return views_[module].info.tokens.count(token) > 0;
}

// The page's requests.

std::vector<std::string> LivePanel::set(const std::vector<std::pair<uint32_t, std::string>>& values,
                                        uint64_t mark, std::optional<std::chrono::milliseconds> wait) {
  // The texts become settings before the lock is taken, so a throw here leaves the held values as
  // they were.
  std::vector<VarSetting> settings;
  std::vector<std::string> warnings;
  for (const auto& [token, text] : values) {
    settings.push_back(setting_of(token, text));
    if (std::optional<std::string> warning = outside_range(token, settings.back().value))
      warnings.push_back(std::move(*warning));
  }
  std::vector<bool> reads(drivers_.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the tokens not yet held: with 250 held, a request of 8 that renews 2 brings 6 and
    // just fits 256. The check comes before the first store, so a refused request stores nothing.
    size_t fresh = 0;
    for (const VarSetting& s : settings) fresh += values_.count(s.token) == 0;
    if (values_.size() + fresh > MAX_HELD_TOKENS)
      throw RequestError("at most " + std::to_string(MAX_HELD_TOKENS) + " host variables are held");
    for (const VarSetting& s : settings) values_[s.token] = s.value;
    for (size_t i = 0; i < drivers_.size(); ++i)
      reads[i] = std::any_of(settings.begin(), settings.end(),
                             [&](const VarSetting& s) { return reads_locked(i, s.token); });
    changed_locked();
  }
  // Every worker holds every value; only the gauges that read a changed one
  // are drawn again.
  std::vector<std::pair<size_t, uint64_t>> tickets;
  // All are posted before one is waited for, so the gauges can draw at the same time. They share
  // one deadline: `wait` bounds the whole wait, not that of each module.
  for (size_t i = 0; i < drivers_.size(); ++i)
    tickets.emplace_back(i, drivers_[i]->post_values(settings, reads[i], mark));
  if (!wait) return warnings;
  const auto deadline = Clock::now() + *wait;
  for (const auto& [i, ticket] : tickets)
    if (reads[i]) drivers_[i]->wait(ticket, deadline);
  return warnings;
}

void LivePanel::click(size_t module, int x, int y) {
  ModuleDriver& d = driver(module);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!views_[module].failure.empty()) throw RequestError(file_name(views_[module].path) + " has failed");
  }
  d.wait(d.post_click(x, y), answer_deadline());
}

std::string LivePanel::trace(size_t module) {
  ModuleDriver& d = driver(module);
  d.wait(d.post_trace(), answer_deadline());
  return "{\"trace\":" + json_string(d.last_trace()) + "}";
}

void LivePanel::restart(size_t module, std::optional<std::chrono::milliseconds> wait) {
  ModuleDriver& d = driver(module);
  const uint64_t ticket = d.post_restart(false);
  if (wait) d.wait(ticket, Clock::now() + *wait);
}

std::optional<std::string> LivePanel::module_pixels(size_t module) {
  // Size and pixels are copied under one lock, so they belong to the same frame.
  std::lock_guard<std::mutex> lock(mutex_);
  if (module >= views_.size() || views_.at(module).width == 0) return std::nullopt;
  const ModuleView& m = views_.at(module);
  return size_header(m.width, m.height) + m.pixels;
}

std::optional<std::string> LivePanel::backdrop_pixels(int window) {
  // The window's bitmap was converted once, when the panel was planned.
  for (const LiveWindow& w : plan_.windows)
    if (w.number == window && w.backdrop)
      return size_header(w.backdrop->width, w.backdrop->height) + w.backdrop->pixels;
  return std::nullopt;
}

// The page's state.

std::string LivePanel::state_locked(bool with_events, uint64_t since) const {
  // Built once per revision and shared by all readers. The cache stops before the closing brace,
  // as in ,"seq":7 so that the events, which differ by reader, can follow. What it shows must
  // change through changed_locked(), or old text goes out.
  if (state_cache_revision_ != revision_) {
    std::string out =
        "{\"modules\":" + modules_json(views_) + ",\"windows\":" + windows_json(plan_.windows, views_) +
        ",\"controls\":" + controls_json(views_, values_) + ",\"variables\":" + host_variables_json() +
        ",\"key_events\":" + key_events_json() + ",\"source\":{\"panel\":" + json_string(plan_.panel_file) +
        ",\"modules\":" + json_string(plan_.modules_dir) + "},\"notes\":[";
    for (const std::string& note : plan_.notes) append_item(out, json_string(note));
    out += "],\"problems\":[";
    for (const std::string& problem : problems_) append_item(out, "[" + problem + "]");
    state_cache_ = out + "],\"seq\":" + std::to_string(events_.last());
    state_cache_revision_ = revision_;
  }
  return state_cache_ + (with_events ? ",\"events\":" + events_.json(since) : std::string()) + "}";
}

std::string LivePanel::state(uint64_t since) {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_locked(true, since);
}

// The stream.

std::string LivePanel::stream_update(StreamCursor& cursor) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  if (cursor.revision == revision_) return out;
  // The cursor moves on as the messages are made, so the caller must deliver them all or its page
  // misses that part. A new cursor has revision 0 and revision_ starts at 1, so a new page gets
  // the state at once.
  cursor.revision = revision_;
  out += stream_message(StreamKind::state, state_locked(false, 0));
  if (events_.last() > cursor.event_seq) {
    out += stream_message(StreamKind::events, events_.json(cursor.event_seq));
    cursor.event_seq = events_.last();
  }
  cursor.sent.resize(views_.size());
  for (size_t i = 0; i < views_.size(); ++i) {
    const ModuleView& v = views_[i];
    auto& [sent_build, sent_frame] = cursor.sent[i];
    if (v.frames == 0 || v.width == 0 || (sent_build == v.build && sent_frame == v.frames)) continue;
    // What changed since the frame this page has: the boxes of the frames
    // after it, or the whole picture when those are no longer known.
    draw::Box box{0, 0, v.width, v.height};
    // With frame 10 sent and frames 8 to 12 remembered, 8 <= 11 holds, and the boxes of 11 and 12
    // are joined into one. Were 13 the oldest remembered, 11 and 12 would be lost and the whole
    // picture is sent.
    if (sent_build == v.build && !v.changes.empty() && v.changes.front().first <= sent_frame + 1) {
      box = {};
      for (const auto& [frame, changed] : v.changes)
        if (frame > sent_frame) box = draw::bounding(box, changed);
    }
    sent_build = v.build;
    sent_frame = v.frames;
    const std::string head = picture_head_json(i, v, box);
    std::string payload;
    // The length of the JSON goes before it, to tell where it ends and the pixels begin.
    put_u32(payload, static_cast<uint32_t>(head.size()));
    payload += head;
    const size_t row = static_cast<size_t>(v.width) * 4;
    for (int y = box.y; y < box.y + box.height; ++y)
      payload.append(v.pixels, static_cast<size_t>(y) * row + static_cast<size_t>(box.x) * 4,
                     static_cast<size_t>(box.width) * 4);
    out += stream_message(StreamKind::frame, payload);
  }
  return out;
}

void LivePanel::wait_change(uint64_t revision, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a change made since the caller read `revision`
  // ends the wait at once and is not missed.
  changed_.wait_for(lock, timeout, [&] { return revision_ != revision || stopping_; });
}

void LivePanel::stop_streams() {
  {
    // Set under the lock although it is atomic: otherwise a waiter that has just tested it, but
    // does not sleep yet, could miss the notify below.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

// The files.

bool LivePanel::reload_changed() {
  bool any = false;
  for (size_t i = 0; i < drivers_.size(); ++i) {
    std::string path;
    FileStamp was;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      path = views_[i].path;
      was = views_[i].stamp;
    }
    const FileStamp now = stamp_of(path);
    // A missing file keeps the old stamp, so it is loaded once it is back with another one.
    if (!now.exists || now == was) continue;
    // Wait for a build still writing the file to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still changing: the stored stamp stays old, so the next check tries again.
    if (!(stamp_of(path) == now)) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stored before the restart, so a build that is refused is not tried again until the file
      // changes once more.
      views_[i].stamp = now;
    }
    drivers_[i]->post_restart(true);
    any = true;
  }
  return any;
}

void LivePanel::watch(std::chrono::milliseconds every) {
  // Call this once: assigning over a running std::thread ends the program.
  watcher_ = std::thread([this, every] {
    while (!stopping_) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Other changes wake this wait too, but the condition lets just a stop cut it short, so
        // the files are checked at the pace of `every`.
        changed_.wait_for(lock, every, [&] { return stopping_.load(); });
      }
      if (!stopping_) reload_changed();
    }
  });
}

}  // namespace gaugehost::serve
