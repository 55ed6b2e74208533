// What the server and a module's worker say to each other, on a channel of
// their own (the module's own printing goes elsewhere). One request a line:
//
//   start [VALUES]        sets the values, installs and initialises the gauge
//   frame [VALUES]        sets the values, updates and draws: a frame
//   click X Y [VALUES]    sets the values, clicks at a background pixel, then
//                         updates and draws: a frame
//   trace                 the latest calls between host and module, as text
//
// VALUES are host variables, each TOKEN:d:BITS (a double, its 16 hex digits,
// NaN payloads kept) or TOKEN:i:N (a whole number). Every answer is
// "ok JSON_BYTES DATA_BYTES\n" (or "fail ...") followed by that many bytes of
// JSON and of data; the first answer, a GaugeInfo, comes unasked once the
// module is loaded. A worker runs a module we do not trust, so the server
// reads every answer through these types, which refuse what is out of range.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "draw/canvas.h"
#include "host/runtime/actions.h"
#include "host/serve/limits.h"

namespace gaugehost::serve {

// A host variable on its way to a worker: what a command sets, too.
using VarSetting = Setting;

enum class RequestKind { start, frame, click, trace };

struct WorkerRequest {
  RequestKind kind = RequestKind::frame;
  std::vector<VarSetting> values;
  int x = 0;  // a click's background pixel
  int y = 0;
};

// One line, ending in '\n'.
std::string encode_request(const WorkerRequest& request);
// A line as the worker reads it (without its '\n'); none, and why, if it is
// not a request.
std::optional<WorkerRequest> decode_request(std::string_view line, std::string& why);

// A whole answer: whether it is "ok", its JSON and its data.
struct Reply {
  bool ok = false;
  std::string json;
  std::string data;
};
// An answer's bytes on the channel: its head, its JSON, its data.
std::string encode_reply(const Reply& reply);

// The head of an answer, and the head read back: how many bytes of JSON and
// of data follow it.
std::string encode_reply_head(bool ok, size_t json_bytes, size_t data_bytes);
struct ReplyHead {
  bool ok = false;
  size_t json_bytes = 0;
  size_t data_bytes = 0;
};
std::optional<ReplyHead> decode_reply_head(std::string_view line);

struct AreaInfo {
  bool child = false;
  int x = 0, y = 0, width = 0, height = 0;
  long long cursor = 0;
  uint32_t help = 0;
  uint32_t flags = 0;
  uint32_t event = 0;
  bool function = false;
};

// The gauge a worker holds: its module, its gauge's name, its mouse areas
// and the host variables it reads, each with how.
struct GaugeInfo {
  std::string module;
  std::string gauge;
  std::vector<AreaInfo> areas;
  std::map<uint32_t, std::set<std::string>> tokens;
};

struct WorkerEvent {
  uint32_t id = 0;
  uint32_t value = 0;
  bool from_module = false;
};

// A frame: the picture's size, the box of it that changed and that box's
// pixels (RGBA rows from the top; none when nothing changed), and what the
// gauge showed and did meanwhile.
struct FrameReport {
  int width = 0;
  int height = 0;
  draw::Box changed;
  std::string pixels;
  std::vector<std::string> texts;
  std::map<uint32_t, std::set<std::string>> tokens;
  std::vector<WorkerEvent> events;
  std::vector<std::string> problems;
  std::optional<size_t> area;  // the mouse area a click found
  double update_ms = 0;        // the worker's own time for the update
  double draw_ms = 0;          // and for the drawing
};

// The first answer names the module and its gauge only: the gauge is not
// installed yet, so it has no mouse areas and reads no variables.
std::string encode_loaded(const GaugeInfo& info);
std::string encode_info(const GaugeInfo& info);
std::string encode_frame(const FrameReport& frame);  // its JSON; the pixels go as data
std::string encode_error(const std::string& why);
std::string encode_trace(const std::string& text);

// Each answer of its kind, whole.
Reply info_reply(const GaugeInfo& info);
Reply frame_reply(FrameReport frame);
Reply error_reply(const std::string& why);
Reply trace_reply(const std::string& text);

// Each reads a worker's answer, or says why it is refused.
std::optional<GaugeInfo> decode_info(std::string_view json, std::string& why);
std::optional<FrameReport> decode_frame(std::string_view json, std::string data, std::string& why);
std::string decode_error(std::string_view json);  // what a "fail" answer says
std::optional<std::string> decode_trace(std::string_view json, std::string& why);

// An answer to the request of that kind: a "fail" answer is none, and says
// why; so is one that is refused.
std::optional<GaugeInfo> info_of(const Reply& reply, std::string& why);
std::optional<FrameReport> frame_of(Reply reply, std::string& why);
std::optional<std::string> trace_of(const Reply& reply, std::string& why);

}  // namespace gaugehost::serve
