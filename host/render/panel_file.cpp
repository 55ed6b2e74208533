/*
 * Reads a panel description line by line into a Panel and stops at the first error with a
 * PanelError carrying the line number. parse_panel hands the text to a fresh Parser, whose parse
 * strips comments, then takes each line as a section header or a KEY=VALUE pair. The header must
 * come before any key. Values are split by fields and checked by number, and gauge lines go
 * through gauge. What needs the whole text, a missing section or a window with no gauges, is
 * checked after the last line.
 */
#include "host/render/panel_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "host/render/files.h"

namespace gaugehost::render {

namespace {

// Larger than any picture the host would be asked for.
constexpr int MAX_PIXELS = 16384;

std::string trimmed(std::string_view text) {
  // The carriage return is among the trimmed characters, so lines ending in CR LF read the same as
  // those ending in LF.
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The caller has already matched the prefix. A bare prefix is refused: "gauge00" passes with
// prefix 5, "gauge" does not.
bool digits_after(const std::string& text, size_t prefix) {
  return text.size() > prefix && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix), text.end(),
                                             [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Empty fields are kept, so "a,,b" gives three and an empty text gives one. The result therefore
// has at least one field, which gauge relies on when it reads f[0] before checking the count.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.push_back(
        trimmed(std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start)));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

class Parser {
 public:
  explicit Parser(std::string file) : file_(std::move(file)) {}

  [[noreturn]] void fail(const std::string& what) const { throw PanelError(file_, line_, what); }

  int number(const std::string& text, const char* what, int low, int high) const {
    int value = 0;
    const char* begin = text.data();
    // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
    if (!text.empty() && text[0] == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // Requiring the end of the text refuses trailing characters, as in "12px"; a value too large
    // for int comes back as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
      fail(std::string("bad number '") + text + "' for the " + what);
    if (value < low || value > high)
      fail(std::string("the ") + what + " " + text + " is out of range (" + std::to_string(low) + " to " +
           std::to_string(high) + ")");
    return value;
  }

  // Meant to run once per Parser, as line_ and panel_ carry over from one call to the next.
  Panel parse(std::string_view text) {
    bool in_window = false;
    int window_line = 0;
    std::set<std::string> keys;
    size_t start = 0;
    while (start < text.size()) {
      // With no newline left, find returns npos and min turns it into the text's size, so an
      // unterminated last line is still read.
      const size_t end = std::min(text.find('\n', start), text.size());
      ++line_;
      std::string line = std::string(text.substr(start, end - start));
      start = end + 1;
      // Comments run to the end of the line.
      line = trimmed(line.substr(0, std::min(line.find(';'), line.find("//"))));
      if (line.empty()) continue;

      if (line.front() == '[') {
        // A lone "[" fails here too, so the name below is cut from at least two characters.
        if (line.back() != ']') fail("section header '" + line + "' lacks its closing ']'");
        const std::string name = trimmed(std::string_view(line).substr(1, line.size() - 2));
        if (!(lower(name).rfind("window", 0) == 0 && digits_after(name, 6)))
          fail("unknown section [" + name + "]; a panel file holds a [WindowNN] section");
        if (in_window)
          fail("a second window [" + name + "]; one panel file makes one picture, so it holds one window");
        panel_.window = name;
        in_window = true;
        window_line = line_;
        continue;
      }
      const size_t equals = line.find('=');
      if (equals == std::string::npos) fail("expected KEY=VALUE, not '" + line + "'");
      const std::string key = lower(trimmed(std::string_view(line).substr(0, equals)));
      const std::string value = trimmed(std::string_view(line).substr(equals + 1));
      if (!in_window) fail("'" + key + "' stands outside any [WindowNN] section");
      // Keys are already in lower case, so "SIZE_MM" repeats "size_mm"; but "gauge0" and "gauge00"
      // are different keys.
      if (!keys.insert(key).second) fail("'" + key + "' is given twice");
      if (key == "size_mm") {
        const std::vector<std::string> f = fields(value);
        if (f.size() != 2) fail("size_mm wants WIDTH,HEIGHT, not '" + value + "'");
        panel_.size = PanelSize{number(f[0], "picture width", 1, MAX_PIXELS),
                                number(f[1], "picture height", 1, MAX_PIXELS)};
      } else if (key == "background_color") {
        const std::vector<std::string> f = fields(value);
        if (f.size() != 3) fail("background_color wants R,G,B, not '" + value + "'");
        panel_.background = PanelColour{number(f[0], "red", 0, 255), number(f[1], "green", 0, 255),
                                        number(f[2], "blue", 0, 255)};
      } else if (key.rfind("gauge", 0) == 0 && digits_after(key, 5)) {
        panel_.gauges.push_back(gauge(key, value));
      } else {
        fail("unknown key '" + key + "'; a window takes size_mm, background_color and gaugeNN");
      }
    }
    if (!in_window) {
      line_ = std::max(line_, 1);
      fail("no [WindowNN] section");
    }
    if (panel_.gauges.empty()) {
      // Point the message at the section header instead of the last line read.
      line_ = window_line;
      fail("window [" + panel_.window + "] has no gauges; add gauge00=MODULE!GAUGE, X, Y, WIDTH[, HEIGHT]");
    }
    return panel_;
  }

 private:
  PanelGauge gauge(const std::string& key, const std::string& value) const {
    const std::vector<std::string> f = fields(value);
    const size_t bang = f[0].find('!');
    if (bang == std::string::npos)
      fail(key + ": '" + f[0] + "' lacks the '!' between module and gauge name (MODULE!GAUGE)");
    PanelGauge g;
    g.key = key;
    g.line = line_;
    // The first '!' divides the names; a later one stays in the gauge name.
    g.module = trimmed(std::string_view(f[0]).substr(0, bang));
    g.gauge = trimmed(std::string_view(f[0]).substr(bang + 1));
    if (g.module.empty() || g.gauge.empty())
      fail(key + ": '" + f[0] + "' needs both a module and a gauge name");
    if (f.size() != 4 && f.size() != 5)
      fail(key + ": expected MODULE!GAUGE, X, Y, WIDTH[, HEIGHT], not '" + value + "'");
    // Positions may be negative, so a gauge can start left of or above the picture's corner.
    g.x = number(f[1], "x position", -MAX_PIXELS, MAX_PIXELS);
    g.y = number(f[2], "y position", -MAX_PIXELS, MAX_PIXELS);
    g.width = number(f[3], "width", 1, MAX_PIXELS);
    if (f.size() == 5) g.height = number(f[4], "height", 1, MAX_PIXELS);
    return g;
  }

  std::string file_;
  int line_ = 0;
  Panel panel_;
};

}  // namespace

Panel parse_panel(std::string_view text, const std::string& file) { return Parser(file).parse(text); }

Panel read_panel(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError(path + ": cannot be read");
  // The view borrows from bytes, which outlives the call; the Panel holds its own strings.
  return parse_panel(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

}  // namespace gaugehost::render
