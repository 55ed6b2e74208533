/*
 * Turns module views, windows and host variable values into JSON by joining strings. Nothing is
 * kept between calls and no lock is taken, so the caller must keep the data from changing until a
 * call returns. Nested lists are built as strings that start with their opening bracket, gain one
 * item at a time, and are closed only where they join their parent. Whoever edits a literal must
 * therefore keep its brackets paired with ones opened several lines earlier.
 */
#include "host/serve/state_json.h"

#include <filesystem>

#include "host/serve/json.h"
#include "host/serve/token_controls.h"

namespace gaugehost::serve {

namespace {

std::string box_json(int x, int y, int width, int height) {
  // Appended piece by piece: GCC 12 reports a false overlap in a string
  // that starts with a short literal and joins a temporary.
  std::string out = "[";
  // The order is what gives the numbers their meaning, as the array has no names: x 4, y 0, width
  // 120, height 80 gives [4,0,120,80]. A length above 1 means a side already follows the bracket,
  // so a comma is due.
  for (const int side : {x, y, width, height}) {
    if (out.size() > 1) out += ',';
    out += std::to_string(side);
  }
  out += ']';
  return out;
}

}  // namespace

// Two files of the same name in different folders give the same text, so the name alone does not
// identify a module.
std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string modules_json(const std::vector<ModuleView>& views) {
  std::string out = "[";
  for (size_t i = 0; i < views.size(); ++i) {
    const ModuleView& m = views[i];
    std::string texts = "[";
    for (const std::string& t : m.texts) append_item(texts, json_string(t));
    // `index` is the place in `views`, so reordering them renumbers the modules. `failed` is a
    // bare null when there is no failure text, otherwise that text as a string. `texts` is still
    // open here: the bracket before `info` closes it.
    append_item(
        out, "{\"index\":" + std::to_string(i) + ",\"file\":" + json_string(file_name(m.path)) +
                 ",\"failed\":" + (m.failure.empty() ? "null" : json_string(m.failure)) +
                 ",\"loading\":" + (m.loading ? "true" : "false") +
                 ",\"reload_note\":" + json_string(m.reload_note) + ",\"build\":" + std::to_string(m.build) +
                 ",\"version\":" + std::to_string(m.picture_version) +
                 ",\"frame\":" + std::to_string(m.frames) + ",\"width\":" + std::to_string(m.width) +
                 ",\"height\":" + std::to_string(m.height) + ",\"texts\":" + texts +
                 "],\"info\":" + encode_info(m.info) + ",\"output\":{\"text\":" + json_string(m.output) +
                 ",\"dropped\":" + std::to_string(m.output_dropped) + "},\"timing\":{\"update_ms\":" +
                 json_number(m.update_ms) + ",\"draw_ms\":" + json_number(m.draw_ms) +
                 ",\"queued_ms\":" + json_number(m.trip.queued_ms) +
                 ",\"round_trip_ms\":" + json_number(m.trip.round_trip_ms) + "}}");
  }
  return out + "]";
}

std::string windows_json(const std::vector<LiveWindow>& windows, const std::vector<ModuleView>& views) {
  std::vector<LayoutSize> pictures;
  // One size for each view, failed or loading ones included, so that place i here stays place i in
  // `views`; leaving one out would shift all the sizes after it.
  for (const ModuleView& v : views) pictures.push_back({v.width, v.height});
  std::string out = "[";
  for (const LiveWindow& win : windows) {
    const WindowLayout layout = lay_out(win, pictures);
    std::string window = "{\"number\":" + std::to_string(win.number) + ",\"name\":" + json_string(win.name) +
                         ",\"title\":" + json_string(win.title) +
                         ",\"width\":" + std::to_string(layout.size.width) +
                         ",\"height\":" + std::to_string(layout.size.height) +
                         ",\"visible\":" + (win.visible ? "true" : "false") +
                         ",\"background\":" + json_string(win.background) +
                         ",\"backdrop\":" + (win.backdrop ? "true" : "false") + ",\"boxes\":[";
    for (size_t i = 0; i < win.boxes.size(); ++i) {
      const LiveBox& box = win.boxes[i];
      // Relies on `lay_out` giving a box for each of the window's own, in the same order: the
      // module and key come from one list, the position and size from the other.
      const LayoutBox& at = layout.boxes[i];
      append_item(window, "{\"module\":" + std::to_string(box.module) + ",\"key\":" + json_string(box.key) +
                              ",\"x\":" + std::to_string(at.x) + ",\"y\":" + std::to_string(at.y) +
                              ",\"width\":" + std::to_string(at.width) +
                              ",\"height\":" + std::to_string(at.height) + "}");
    }
    append_item(out, window + "]}");
  }
  return out + "]";
}

std::string controls_json(const std::vector<ModuleView>& views, const std::map<uint32_t, double>& values) {
  // Gathers by token first, since several modules may read the same one. Each entry is an
  // unfinished list of readers, closed only in the second loop.
  std::map<uint32_t, std::string> readers;
  for (const ModuleView& m : views)
    for (const auto& [token, hows] : m.info.tokens) {
      std::string how = "[";
      for (const std::string& h : hows) append_item(how, json_string(h));
      // Only a token's first reader creates the opening bracket; for later ones `try_emplace`
      // leaves the list as it is and returns it to be extended.
      std::string& list = readers.try_emplace(token, "[").first->second;
      append_item(list, "{\"module\":" + json_string(file_name(m.path)) + ",\"how\":" + how + "]}");
    }
  std::string out = "[";
  // Tokens come out in ascending order, as the map sorts them. A value held for a token that no
  // view reads is not listed, and a token read but without a value shows 0.
  for (const auto& [token, read_by] : readers) {
    const TokenControl c = token_control(token);
    const auto value = values.find(token);
    append_item(out, "{\"token\":" + std::to_string(token) + ",\"label\":" + json_string(c.label) +
                         ",\"unit\":" + json_string(c.unit) + ",\"min\":" + json_number(c.min) +
                         ",\"max\":" + json_number(c.max) + ",\"step\":" + json_number(c.step) +
                         ",\"per_unit\":" + json_number(c.per_unit) + ",\"toggle\":" +
                         (c.toggle ? "true" : "false") + ",\"whole\":" + (c.whole ? "true" : "false") +
                         ",\"value\":" + json_number(value == values.end() ? 0.0 : value->second) +
                         ",\"read_by\":" + read_by + "]}");
  }
  return out + "]";
}

// `width` and `height` are those of the whole picture, while `changed` is only the part sent.
// Build, frame and version come from the same fields as in `modules_json`, so the two can be
// compared.
std::string picture_head_json(size_t module, const ModuleView& view, const draw::Box& sent) {
  return "{\"module\":" + std::to_string(module) + ",\"build\":" + std::to_string(view.build) +
         ",\"frame\":" + std::to_string(view.frames) +
         ",\"version\":" + std::to_string(view.picture_version) + ",\"width\":" + std::to_string(view.width) +
         ",\"height\":" + std::to_string(view.height) +
         ",\"changed\":" + box_json(sent.x, sent.y, sent.width, sent.height) +
         ",\"mark\":" + std::to_string(view.mark) + "}";
}

}  // namespace gaugehost::serve
