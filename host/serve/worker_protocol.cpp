/*
 * Turns requests and replies into bytes and back: a request is one line of words, a reply a head
 * line with two byte counts, then JSON, then raw data. The worker decodes requests and encodes
 * replies, and the other functions serve the opposite end. There info_of, frame_of and trace_of
 * take a whole reply and turn a failed one into its error text. The JSON decoders check kinds,
 * ranges and sizes through Fields and leave a reason in `why`. The encoders do not check those
 * limits, so whoever fills a report has to keep within them.
 */
#include "host/serve/worker_protocol.h"

#include <cmath>
#include <limits>

#include "host/base/numbers.h"
#include "host/serve/json.h"

namespace gaugehost::serve {

namespace {

// Indexed by RequestKind when encoding and turned back into one when decoding, so the order must
// match the enumerators, and the loop in decode_request must cover as many entries.
constexpr const char* VERBS[] = {"start", "frame", "click", "trace"};

// Splits at spaces and yields no empty words: "click  3 4" with two spaces still gives three
// words. The views point into `line`, which must outlive them.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    // With no space left, find gives npos, the largest size_t, and min turns that into the end of
    // the line.
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Reads TOKEN:d:BITS or TOKEN:i:N. In "12:i:-5" the first colon is at 2, the letter at 3, the
// second colon at 4 and the value starts at 5. An item too short to have a second colon is refused
// before it is indexed.
std::optional<VarSetting> read_setting(std::string_view item) {
  const size_t first = item.find(':');
  if (first == std::string_view::npos || first + 2 >= item.size() || item[first + 2] != ':')
    return std::nullopt;
  const std::optional<uint32_t> token = read_number<uint32_t>(item.substr(0, first));
  if (!token || *token == 0) return std::nullopt;
  const std::string_view value = item.substr(first + 3);
  VarSetting s{*token, 0, item[first + 1] == 'i'};
  if (item[first + 1] == 'd') {
    if (!parse_double_bits(value, s.value)) return std::nullopt;
  } else if (s.whole) {
    const std::optional<int32_t> n = read_number<int32_t>(value);
    if (!n) return std::nullopt;
    // A double holds each int32_t exactly, so one field can carry both kinds of value.
    s.value = *n;
  } else {
    return std::nullopt;
  }
  return s;
}

// The reading side: a field of the kind and range wanted, else a reason.
class Fields {
 public:
  // Both are kept by reference and must outlive this object. `why` has to start empty, because
  // ok() takes any text in it for a failure.
  Fields(const Json& object, std::string& why) : object_(object), why_(why) {}

  // A null result has already left its reason, so a caller needs only to stop.
  const Json* get(const char* name, Json::Kind kind) {
    const Json* f = object_.field(name);
    if (f == nullptr || !f->is(kind)) {
      fail(std::string("'") + name + "' is missing or of the wrong kind");
      return nullptr;
    }
    return f;
  }
  // The range is checked on the double, before the cast, because converting one that does not fit
  // a long long is undefined. NaN differs from itself and so fails the first comparison. For 0 to
  // 10, 3 passes while 2.5 and 11 are refused.
  std::optional<long long> whole(const Json& value, const char* name, long long low, long long high) {
    if (!value.is(Json::Kind::number) || value.number != std::trunc(value.number) ||
        value.number < static_cast<double>(low) || value.number > static_cast<double>(high)) {
      fail(std::string("'") + name + "' is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high));
      return std::nullopt;
    }
    return static_cast<long long>(value.number);
  }
  std::optional<long long> whole(const char* name, long long low, long long high) {
    const Json* f = get(name, Json::Kind::number);
    return f ? whole(*f, name, low, high) : std::nullopt;
  }
  std::optional<std::vector<std::string>> strings(const char* name, size_t most, size_t longest) {
    const Json* f = get(name, Json::Kind::list);
    if (!f) return std::nullopt;
    // fail returns nothing, so the comma operator records the reason and then yields nullopt as
    // the result; the decoders below use the same form.
    if (f->items.size() > most) return fail(std::string("too many ") + name), std::nullopt;
    std::vector<std::string> out;
    for (const Json& item : f->items) {
      if (!item.is(Json::Kind::string) || item.text.size() > longest)
        return fail(std::string("'") + name + "' holds something other than a short text"), std::nullopt;
      out.push_back(item.text);
    }
    return out;
  }
  bool ok() const { return why_.empty(); }
  // Keeps the first reason, so a general message cannot hide a precise one. When "changed" is
  // missing, get says so, and the later "'changed' is not a box" is dropped.
  void fail(const std::string& reason) {
    if (why_.empty()) why_ = reason;
  }

 private:
  const Json& object_;
  std::string& why_;
};

// A token listed twice is not an error: its readers are merged into one set.
std::optional<std::map<uint32_t, std::set<std::string>>> read_tokens(Fields& f) {
  const Json* list = f.get("tokens", Json::Kind::list);
  if (!list) return std::nullopt;
  if (list->items.size() > MAX_TOKENS) return f.fail("too many tokens"), std::nullopt;
  std::map<uint32_t, std::set<std::string>> tokens;
  for (const Json& item : list->items) {
    if (!item.is(Json::Kind::object)) return f.fail("a token is not an object"), std::nullopt;
    std::string why;
    // Checked against a reason of its own, which is passed on to `f` only when this item fails.
    Fields t(item, why);
    const std::optional<long long> token = t.whole("token", 1, 0xFFFFFFFFll);
    const std::optional<std::vector<std::string>> how = t.strings("read_by", 8, 32);
    if (!token || !how) return f.fail(why), std::nullopt;
    tokens[static_cast<uint32_t>(*token)].insert(how->begin(), how->end());
  }
  return tokens;
}

// Token 5 read through lookup_var gives [{"token":5,"read_by":["lookup_var"]}]. The map and the
// sets are ordered, so equal contents give equal text.
std::string tokens_json(const std::map<uint32_t, std::set<std::string>>& tokens) {
  std::string out = "[";
  for (const auto& [token, hows] : tokens) {
    std::string read_by = "[";
    for (const std::string& how : hows) append_item(read_by, json_string(how));
    append_item(out, "{\"token\":" + std::to_string(token) + ",\"read_by\":" + read_by + "]}");
  }
  return out + "]";
}

// Sets `why` directly, because Fields needs an object to work on and there is none until this
// succeeds.
std::optional<Json> read_object(std::string_view json, std::string& why) {
  std::optional<Json> value = read_json(json);
  if (!value || !value->is(Json::Kind::object)) {
    why = "its worker's answer is not a JSON object";
    return std::nullopt;
  }
  return value;
}

}  // namespace

// A click at 10, 20 that sets token 5 to the whole number 3 becomes "click 10 20 5:i:3" and a
// newline. The values come after the coordinates because decode_request reads X and Y by position.
std::string encode_request(const WorkerRequest& request) {
  // Appended piece by piece: GCC 12 reports a false overlap in a string
  // that starts with a short literal and joins a temporary.
  std::string line = VERBS[static_cast<int>(request.kind)];
  const auto add = [&line](const std::string& word) {
    line += ' ';
    line += word;
  };
  if (request.kind == RequestKind::click) {
    add(std::to_string(request.x));
    add(std::to_string(request.y));
  }
  for (const VarSetting& s : request.values) {
    add(std::to_string(s.token));
    line += s.whole ? ":i:" : ":d:";
    // A double travels as its bits, so NaN, the infinities and the last digit arrive unchanged. A
    // whole value must already fit an int32_t, which setting_of checks.
    line += s.whole ? std::to_string(static_cast<int32_t>(s.value)) : double_bits(s.value);
  }
  line += '\n';
  return line;
}

// The first bad word refuses the whole line, so a request is never applied with only some of its
// values.
std::optional<WorkerRequest> decode_request(std::string_view line, std::string& why) {
  // Only a carriage return is taken off here. A newline still on the line would count as part of
  // the last word, so the reader has to remove it.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> words = words_of(line);
  WorkerRequest request;
  size_t next = 1;
  if (words.empty()) return why = "an empty request", std::nullopt;
  bool known = false;
  for (int k = 0; k < 4; ++k)
    if (words[0] == VERBS[k]) {
      request.kind = static_cast<RequestKind>(k);
      known = true;
    }
  if (!known) return why = "unknown request '" + std::string(words[0].substr(0, 32)) + "'", std::nullopt;
  if (request.kind == RequestKind::click) {
    // More than two words means that both coordinates are there to be indexed; a bare "click 3"
    // ends in the error below.
    const std::optional<int> x = words.size() > 2 ? read_number<int>(words[1]) : std::nullopt;
    const std::optional<int> y = words.size() > 2 ? read_number<int>(words[2]) : std::nullopt;
    if (!x || !y) return why = "a click wants X and Y", std::nullopt;
    request.x = *x;
    request.y = *y;
    next = 3;
  }
  // `next` is 1, or 3 after a click whose words were found present, so the subtraction cannot wrap
  // below zero.
  if (words.size() - next > MAX_REQUEST_VALUES) return why = "too many values", std::nullopt;
  for (size_t i = next; i < words.size(); ++i) {
    const std::optional<VarSetting> s = read_setting(words[i]);
    if (!s)
      return why = "'" + std::string(words[i].substr(0, 40)) + "' is not TOKEN:d:BITS or TOKEN:i:N",
             std::nullopt;
    request.values.push_back(*s);
  }
  return request;
}

// For 12 bytes of JSON and no data the head is "ok 12 0" and a newline.
std::string encode_reply_head(bool ok, size_t json_bytes, size_t data_bytes) {
  return std::string(ok ? "ok " : "fail ") + std::to_string(json_bytes) + " " + std::to_string(data_bytes) +
         "\n";
}

// The counts are taken from the very strings appended, so the other end can cut the parts by
// length alone and the data may hold any byte, newlines included.
std::string encode_reply(const Reply& reply) {
  std::string bytes = encode_reply_head(reply.ok, reply.json.size(), reply.data.size());
  bytes.reserve(bytes.size() + reply.json.size() + reply.data.size());
  bytes += reply.json;
  bytes += reply.data;
  return bytes;
}

// The sizes are held to their limits here, before a caller waits for that many bytes or stores
// them. A head with a word too many or too few is refused as well.
std::optional<ReplyHead> decode_reply_head(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> words = words_of(line);
  if (words.size() != 3 || (words[0] != "ok" && words[0] != "fail")) return std::nullopt;
  const std::optional<size_t> json = read_number<size_t>(words[1]);
  const std::optional<size_t> data = read_number<size_t>(words[2]);
  if (!json || !data || *json > MAX_REPLY_JSON || *data > MAX_REPLY_DATA) return std::nullopt;
  return ReplyHead{words[0] == "ok", *json, *data};
}

// Writes no "areas", and decode_info takes that absence as the sign to stop after the two names.
std::string encode_loaded(const GaugeInfo& info) {
  return "{\"module\":" + json_string(info.module) + ",\"gauge\":" + json_string(info.gauge) + "}";
}

// The keys and kinds must match what decode_info asks for, since it refuses the whole answer over
// one field that is missing or of another kind.
std::string encode_info(const GaugeInfo& info) {
  std::string areas = "[";
  for (const AreaInfo& a : info.areas)
    append_item(areas, "{\"child\":" + std::string(a.child ? "true" : "false") +
                           ",\"x\":" + std::to_string(a.x) + ",\"y\":" + std::to_string(a.y) + ",\"width\":" +
                           std::to_string(a.width) + ",\"height\":" + std::to_string(a.height) +
                           ",\"cursor\":" + std::to_string(a.cursor) + ",\"help\":" + std::to_string(a.help) +
                           ",\"flags\":" + std::to_string(a.flags) + ",\"event\":" + std::to_string(a.event) +
                           ",\"function\":" + (a.function ? "true" : "false") + "}");
  return "{\"module\":" + json_string(info.module) + ",\"gauge\":" + json_string(info.gauge) +
         ",\"areas\":" + areas + "],\"tokens\":" + tokens_json(info.tokens) + "}";
}

// The pixels are not part of the JSON: frame_reply sends them as the reply's data. "changed" is
// written as x, y, width and height, the order in which decode_frame reads it.
std::string encode_frame(const FrameReport& frame) {
  std::string texts = "[";
  for (const std::string& text : frame.texts) append_item(texts, json_string(text));
  std::string events = "[";
  for (const WorkerEvent& e : frame.events)
    append_item(events, "{\"id\":" + std::to_string(e.id) + ",\"value\":" + std::to_string(e.value) +
                            ",\"from_module\":" + (e.from_module ? "true" : "false") + "}");
  std::string problems = "[";
  for (const std::string& p : frame.problems) append_item(problems, json_string(p));
  const draw::Box& c = frame.changed;
  return "{\"width\":" + std::to_string(frame.width) + ",\"height\":" + std::to_string(frame.height) +
         ",\"changed\":[" + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.width) +
         "," + std::to_string(c.height) + "],\"texts\":" + texts +
         "],\"tokens\":" + tokens_json(frame.tokens) + ",\"events\":" + events +
         "],\"problems\":" + problems + "],\"area\":" + (frame.area ? std::to_string(*frame.area) : "null") +
         ",\"update_ms\":" + json_number(frame.update_ms) + ",\"draw_ms\":" + json_number(frame.draw_ms) +
         "}";
}

std::string encode_error(const std::string& why) { return "{\"error\":" + json_string(why) + "}"; }

std::string encode_trace(const std::string& text) { return "{\"trace\":" + json_string(text) + "}"; }

Reply info_reply(const GaugeInfo& info) { return {true, encode_info(info), {}}; }

// Taken by value so that the pixels can be moved into the reply; a caller that hands over a
// temporary pays for no copy of the picture.
Reply frame_reply(FrameReport frame) {
  std::string json = encode_frame(frame);
  return {true, std::move(json), std::move(frame.pixels)};
}

// The false flag makes info_of, frame_of and trace_of read the JSON as an error instead of the
// answer they expect.
Reply error_reply(const std::string& why) { return {false, encode_error(why), {}}; }

Reply trace_reply(const std::string& text) { return {true, encode_trace(text), {}}; }

std::optional<GaugeInfo> decode_info(std::string_view json, std::string& why) {
  const std::optional<Json> value = read_object(json, why);
  if (!value) return std::nullopt;
  Fields f(*value, why);
  GaugeInfo info;
  const Json* module = f.get("module", Json::Kind::string);
  const Json* gauge = f.get("gauge", Json::Kind::string);
  if (!module || !gauge || module->text.size() > MAX_TEXT_BYTES || gauge->text.size() > MAX_TEXT_BYTES)
    return f.fail("its module or gauge name is missing or too long"), std::nullopt;
  info.module = module->text;
  info.gauge = gauge->text;
  // The first answer, before the gauge is installed, names the module only.
  if (value->field("areas") == nullptr) return info;
  const Json* areas = f.get("areas", Json::Kind::list);
  if (!areas || areas->items.size() > MAX_AREAS) return f.fail("too many mouse areas"), std::nullopt;
  for (const Json& item : areas->items) {
    if (!item.is(Json::Kind::object)) return f.fail("a mouse area is not an object"), std::nullopt;
    // Each area collects its own reason, so that the final message can say where it arose, as in
    // "a mouse area: 'x' is missing or of the wrong kind".
    std::string area_why;
    Fields a(item, area_why);
    // Each a signed 32-bit field of the module's record.
    constexpr long long LOW = -(1ll << 31), HIGH = (1ll << 31) - 1;
    const auto x = a.whole("x", LOW, HIGH), y = a.whole("y", LOW, HIGH), w = a.whole("width", LOW, HIGH),
               h = a.whole("height", LOW, HIGH), cursor = a.whole("cursor", LOW, HIGH),
               help = a.whole("help", 0, 0xFFFFFFFFll), flags = a.whole("flags", 0, 0xFFFFFFFFll),
               event = a.whole("event", 0, 0xFFFFFFFFll);
    const Json* child = a.get("child", Json::Kind::boolean);
    const Json* function = a.get("function", Json::Kind::boolean);
    // Every field above was read without stopping at a failure, so the optionals and pointers may
    // be dereferenced only after this check.
    if (!a.ok()) return f.fail("a mouse area: " + area_why), std::nullopt;
    info.areas.push_back({child->flag, static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*w),
                          static_cast<int>(*h), *cursor, static_cast<uint32_t>(*help),
                          static_cast<uint32_t>(*flags), static_cast<uint32_t>(*event), function->flag});
  }
  const auto tokens = read_tokens(f);
  if (!tokens) return std::nullopt;
  info.tokens = *tokens;
  return info;
}

// The checks build on each other: the picture's size bounds the changed box, and the box fixes how
// many bytes of pixels there must be. The report is returned only when all of them pass.
std::optional<FrameReport> decode_frame(std::string_view json, std::string data, std::string& why) {
  const std::optional<Json> value = read_object(json, why);
  if (!value) return std::nullopt;
  Fields f(*value, why);
  FrameReport frame;
  const auto width = f.whole("width", 1, MAX_PICTURE_SIDE), height = f.whole("height", 1, MAX_PICTURE_SIDE);
  if (!width || !height) return std::nullopt;
  if (*width * *height > MAX_PICTURE_PIXELS) return f.fail("its picture is beyond 16 M pixels"), std::nullopt;
  frame.width = static_cast<int>(*width);
  frame.height = static_cast<int>(*height);
  const Json* changed = f.get("changed", Json::Kind::list);
  if (!changed || changed->items.size() != 4) return f.fail("'changed' is not a box"), std::nullopt;
  // A width or height of 0 is accepted, so a frame in which nothing changed can send an empty box
  // and no pixels.
  const auto cx = f.whole(changed->items[0], "changed", 0, *width),
             cy = f.whole(changed->items[1], "changed", 0, *height),
             cw = f.whole(changed->items[2], "changed", 0, *width),
             ch = f.whole(changed->items[3], "changed", 0, *height);
  if (!f.ok()) return std::nullopt;
  // Each number was compared with the picture alone, and their sum can still pass its edge: in a
  // picture 100 wide, x 90 with width 20 ends at 110 and is refused.
  if (*cx + *cw > *width || *cy + *ch > *height)
    return f.fail("its changed box is outside its picture"), std::nullopt;
  frame.changed = {static_cast<int>(*cx), static_cast<int>(*cy), static_cast<int>(*cw),
                   static_cast<int>(*ch)};
  // Four bytes for each pixel of the box, not of the picture: a box of 10 by 10 needs exactly 400.
  if (data.size() != static_cast<size_t>(*cw) * static_cast<size_t>(*ch) * 4)
    return f.fail("its pixels do not fill its changed box"), std::nullopt;
  frame.pixels = std::move(data);
  const auto texts = f.strings("texts", MAX_TEXTS, MAX_TEXT_BYTES);
  const auto problems = f.strings("problems", MAX_PROBLEMS, MAX_TEXT_BYTES);
  if (!texts || !problems) return std::nullopt;
  frame.texts = *texts;
  frame.problems = *problems;
  const auto tokens = read_tokens(f);
  if (!tokens) return std::nullopt;
  frame.tokens = *tokens;
  const Json* events = f.get("events", Json::Kind::list);
  if (!events || events->items.size() > MAX_EVENTS) return f.fail("too many events"), std::nullopt;
  for (const Json& item : events->items) {
    if (!item.is(Json::Kind::object)) return f.fail("an event is not an object"), std::nullopt;
    std::string event_why;
    Fields e(item, event_why);
    const auto id = e.whole("id", 0, 0xFFFFFFFFll), v = e.whole("value", 0, 0xFFFFFFFFll);
    const Json* from = e.get("from_module", Json::Kind::boolean);
    // As with the areas, nothing read from the event is dereferenced before this check.
    if (!e.ok()) return f.fail("an event: " + event_why), std::nullopt;
    frame.events.push_back({static_cast<uint32_t>(*id), static_cast<uint32_t>(*v), from->flag});
  }
  // Looked up directly because two kinds are valid here: null stands for no area and a number for
  // its index, while a missing field is an error.
  const Json* area = value->field("area");
  if (area == nullptr) return f.fail("'area' is missing"), std::nullopt;
  if (!area->is(Json::Kind::null)) {
    // An index into a gauge's mouse areas, of which there are at most MAX_AREAS.
    const auto index = f.whole(*area, "area", 0, static_cast<long long>(MAX_AREAS) - 1);
    if (!index) return std::nullopt;
    frame.area = static_cast<size_t>(*index);
  }
  // Each pair holds a key and a pointer into `frame`, so the loop fills both members under the
  // same check.
  for (auto [name, into] : {std::pair{"update_ms", &frame.update_ms}, std::pair{"draw_ms", &frame.draw_ms}}) {
    const Json* t = f.get(name, Json::Kind::number);
    if (!t) return std::nullopt;
    *into = t->number;
  }
  return frame;
}

// Always has a text to give: an answer that cannot be read gets a fixed one, and a long reason is
// cut to MAX_TEXT_BYTES. What read_object puts into `why` is not passed on.
std::string decode_error(std::string_view json) {
  std::string why;
  const std::optional<Json> value = read_object(json, why);
  const Json* error = value ? value->field("error") : nullptr;
  if (error == nullptr || !error->is(Json::Kind::string)) return "its worker failed without saying why";
  return error->text.substr(0, MAX_TEXT_BYTES);
}

std::optional<std::string> decode_trace(std::string_view json, std::string& why) {
  const std::optional<Json> value = read_object(json, why);
  if (!value) return std::nullopt;
  Fields f(*value, why);
  const Json* trace = f.get("trace", Json::Kind::string);
  if (!trace) return std::nullopt;
  // Measured after parsing, on the decoded text, so the escapes in the JSON do not count towards
  // the limit.
  if (trace->text.size() > MAX_TRACE_BYTES) return f.fail("its trace is too long"), std::nullopt;
  return trace->text;
}

// A failed reply overwrites `why`. For a good one the caller must pass it empty, because Fields
// keeps a reason that is already there.
std::optional<GaugeInfo> info_of(const Reply& reply, std::string& why) {
  if (!reply.ok) return why = decode_error(reply.json), std::nullopt;
  return decode_info(reply.json, why);
}

// Takes the reply by value so that its pixels can be moved on into the report without a copy.
std::optional<FrameReport> frame_of(Reply reply, std::string& why) {
  if (!reply.ok) return why = decode_error(reply.json), std::nullopt;
  return decode_frame(reply.json, std::move(reply.data), why);
}

std::optional<std::string> trace_of(const Reply& reply, std::string& why) {
  if (!reply.ok) return why = decode_error(reply.json), std::nullopt;
  return decode_trace(reply.json, why);
}

}  // namespace gaugehost::serve
