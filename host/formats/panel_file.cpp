/*
 * Reads a panel description made of [section] headers and KEY=VALUE lines, picks one window from
 * it and finds the files that window names. The parser goes line by line, and the current section
 * decides how a line is taken. Faults that leave the meaning open throw with file and line, while
 * lesser ones are kept as notes and reading goes on. Titles are gathered apart and joined to their
 * windows at the end, so the title section may stand before or after them. Bitmaps and modules are
 * then looked for starting from the panel file's own folder.
 */
#include "host/formats/panel_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "host/base/files.h"
#include "host/base/limits.h"
#include "host/base/numbers.h"

namespace gaugehost {

namespace {

constexpr int MAX_PIXELS = limits::MAX_PICTURE_SIDE;

// Also strips the carriage return that Windows line ends leave behind once the text is split at
// '\n'. Text of nothing but blanks becomes empty.
std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::string lower(std::string text) {
  // The lambda takes an unsigned char because tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// True when one to four digits, and nothing else, follow the prefix. The upper limit keeps stoi in
// window_number from overflowing: "window12345" is simply not a window name.
bool digits_after(const std::string& text, size_t prefix) {
  return text.size() > prefix && text.size() <= prefix + 4 &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "window07" -> 7; -1 for any other name.
int window_number(const std::string& name) {
  const std::string l = lower(name);
  if (l.rfind("window", 0) != 0 || !digits_after(l, 6)) return -1;
  return std::stoi(l.substr(6));
}

// Splits at commas and trims each part. There is at least one field even for empty text, so
// callers may use the first without asking; "a,,b" gives three, the middle one empty.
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

// A comment starts at ';' or '//' and runs to the end of the line.
std::string without_comment(const std::string& line) {
  // A marker that is not found counts as npos, the largest value, so the minimum picks the earlier
  // marker, or the whole line when there is neither. Values therefore cannot contain ';' or '//'.
  return trimmed(std::string_view(line).substr(0, std::min(line.find(';'), line.find("//"))));
}

// Good for one parse: the line counter runs on from where it stands and the result is moved out at
// the end.
class Parser {
 public:
  explicit Parser(std::string file) : file_(std::move(file)) {}

  // Reports the line being read. Being noreturn, it lets callers go on as if the tested condition
  // held, without an else.
  [[noreturn]] void fail(const std::string& what) const { throw PanelError(file_, line_, what); }
  void note(const std::string& what) {
    result_.notes.push_back(file_ + ":" + std::to_string(line_) + ": " + what);
  }

  std::optional<int> parse_int(const std::string& text) const {
    // A leading plus sign is dropped before the number is read, so "+12" reads as "12".
    return read_number<int>(std::string_view(text).substr(!text.empty() && text[0] == '+' ? 1 : 0));
  }

  // Both ends of the range are allowed. The text as written goes into the message, so that it can
  // be found in the file.
  int number(const std::string& text, const char* what, int low, int high) const {
    const std::optional<int> value = parse_int(text);
    if (!value) fail(std::string("bad number '") + text + "' for the " + what);
    if (*value < low || *value > high)
      fail(std::string("the ") + what + " " + text + " is out of range (" + std::to_string(low) + " to " +
           std::to_string(high) + ")");
    return *value;
  }

  PanelFile parse(std::string_view text) {
    enum class Section { None, Titles, Window, Other } section = Section::None;
    // Points into result_.windows, which may move its elements when it grows. That is harmless
    // here because windows are added only at a header, where this pointer is set anew.
    Panel* window = nullptr;
    // Keys seen in the current section. It is emptied at each header, so two windows may both have
    // a gauge00.
    std::set<std::string> keys;
    std::map<int, std::string> titles;
    size_t start = 0;
    while (start < text.size()) {
      // A last line without a line end runs to the end of the text; start then passes the size and
      // the loop ends.
      const size_t end = std::min(text.find('\n', start), text.size());
      ++line_;
      const std::string line = without_comment(std::string(text.substr(start, end - start)));
      start = end + 1;
      if (line.empty()) continue;

      if (line.front() == '[') {
        // A lone '[' fails here too, since its last character is also '['. What gets past has at
        // least two characters, and size() - 2 below cannot wrap round.
        if (line.back() != ']') fail("section header '" + line + "' lacks its closing ']'");
        const std::string name = trimmed(std::string_view(line).substr(1, line.size() - 2));
        keys.clear();
        window = nullptr;
        const int number = window_number(name);
        if (number >= 0) {
          // Windows are told apart by number, not by spelling, so [Window0] and [WINDOW00] are the
          // same window given twice.
          if (result_.window(number) != nullptr) fail("window [" + name + "] is given twice");
          Panel& p = result_.windows.emplace_back();
          p.window = name;
          p.number = number;
          p.line = line_;
          window = &p;
          section = Section::Window;
        } else {
          section = lower(name) == "window titles" ? Section::Titles : Section::Other;
        }
        continue;
      }
      const size_t equals = line.find('=');
      // Sections of other kinds are skipped before any check of form, so they may hold lines that
      // are not KEY=VALUE.
      if (section == Section::Other) continue;
      if (equals == std::string::npos) {
        if (section == Section::None) fail("expected a [WindowNN] section, not '" + line + "'");
        note("'" + line + "' is no KEY=VALUE line; passed over");
        continue;
      }
      const std::string key = lower(trimmed(std::string_view(line).substr(0, equals)));
      const std::string value = trimmed(std::string_view(line).substr(equals + 1));
      if (section == Section::None) fail("'" + key + "' stands outside any [WindowNN] section");
      if (section == Section::Titles) {
        const int number = window_number(key);
        // A title given twice is no fault; the later one replaces the earlier.
        if (number >= 0) titles[number] = value;
        continue;
      }
      // Keys are in lower case by now, so Gauge00 and gauge00 clash, but gauge0 and gauge00 are
      // different keys.
      if (!keys.insert(key).second) fail("'" + key + "' is given twice");
      // Only a window section gets this far, and its header has set the pointer, so it is not
      // null.
      window_key(*window, key, value);
    }
    if (result_.windows.empty()) {
      line_ = std::max(line_, 1);
      fail("no [WindowNN] section");
    }
    // Titles whose number matches no window are dropped without a note.
    for (Panel& p : result_.windows)
      if (const auto title = titles.find(p.number); title != titles.end()) p.title = title->second;
    return std::move(result_);
  }

 private:
  // Stores one setting of a window. A key that matches none of the branches is ignored without a
  // note.
  void window_key(Panel& window, const std::string& key, const std::string& value) {
    if (key == "size_mm") {
      const std::vector<std::string> f = fields(value);
      if (f.size() != 1 && f.size() != 2) fail("size_mm wants WIDTH[,HEIGHT], not '" + value + "'");
      // With one number the height stays unset, which is not the same as any height that could be
      // written, as those start at 1.
      window.size = PanelSize{number(f[0], "window width", 1, MAX_PIXELS), std::nullopt};
      if (f.size() == 2) window.size->height = number(f[1], "window height", 1, MAX_PIXELS);
    } else if (key == "background_color") {
      const std::vector<std::string> f = fields(value);
      if (f.size() != 3) fail("background_color wants R,G,B, not '" + value + "'");
      // Values in braces are evaluated from left to right, so with several bad colours the first
      // one is reported.
      window.background = PanelColour{number(f[0], "red", 0, 255), number(f[1], "green", 0, 255),
                                      number(f[2], "blue", 0, 255)};
    } else if (key == "file") {
      window.file = value;
    } else if (key == "position") {
      for (const std::string& f : fields(value)) {
        const std::optional<int> n = parse_int(f);
        if (!n) {
          note("position '" + value + "' is not a list of numbers; passed over");
          // All or nothing: "10,20,x" leaves no position rather than the first two numbers.
          window.position.clear();
          break;
        }
        window.position.push_back(*n);
      }
    } else if (key == "visible") {
      const std::string v = lower(value);
      if (v == "1" || v == "true" || v == "yes") {
        window.visible = true;
      } else if (v == "0" || v == "false" || v == "no") {
        window.visible = false;
      } else {
        note("visible '" + value + "' is not 0 or 1; the window stays visible");
      }
    } else if (key == "ident") {
      window.ident = value;
    } else if (key.rfind("gauge", 0) == 0 && digits_after(key, 5)) {
      // Gauges are kept in the order of their lines, not of their numbers: gauge05 written above
      // gauge01 comes first.
      window.gauges.push_back(gauge(key, value));
    }
  }

  // Reads MODULE!GAUGE, X, Y and the optional sizes. The name is checked before the number of
  // fields, so a line wrong in both ways is reported for its name.
  PanelGauge gauge(const std::string& key, const std::string& value) const {
    const std::vector<std::string> f = fields(value);
    // The first '!' divides the names, so a later one belongs to the gauge's name; blanks around
    // either name are trimmed.
    const size_t bang = f[0].find('!');
    if (bang == std::string::npos)
      fail(key + ": '" + f[0] + "' lacks the '!' between module and gauge name (MODULE!GAUGE)");
    PanelGauge g;
    g.key = key;
    g.line = line_;
    g.module = trimmed(std::string_view(f[0]).substr(0, bang));
    g.gauge = trimmed(std::string_view(f[0]).substr(bang + 1));
    if (g.module.empty() || g.gauge.empty())
      fail(key + ": '" + f[0] + "' needs both a module and a gauge name");
    if (f.size() < 3 || f.size() > 5)
      fail(key + ": expected MODULE!GAUGE, X, Y[, WIDTH[, HEIGHT]], not '" + value + "'");
    // Positions may be negative, which puts a gauge partly or wholly beyond the left or top edge;
    // sizes start at 1.
    g.x = number(f[1], "x position", -MAX_PIXELS, MAX_PIXELS);
    g.y = number(f[2], "y position", -MAX_PIXELS, MAX_PIXELS);
    if (f.size() >= 4) g.width = number(f[3], "width", 1, MAX_PIXELS);
    if (f.size() == 5) g.height = number(f[4], "height", 1, MAX_PIXELS);
    return g;
  }

  std::string file_;
  int line_ = 0;
  PanelFile result_;
};

PanelFile read_text(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError(path + ": cannot be read");
  return parse_panel_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                          path);
}

}  // namespace

// The pointer leads into this object's own list and holds just as long as that list is unchanged;
// null means there is no such number.
const Panel* PanelFile::window(int number) const {
  for (const Panel& p : windows)
    if (p.number == number) return &p;
  return nullptr;
}

PanelFile parse_panel_file(std::string_view text, const std::string& file) {
  return Parser(file).parse(text);
}

PanelFile read_panel_file(const std::string& path) { return read_text(path); }

// Takes the window asked for, or else the first one with gauges, or else the first of all.
Panel choose_window(const PanelFile& panel, const std::string& file, std::optional<int> number) {
  const Panel* chosen = nullptr;
  if (number) {
    chosen = panel.window(*number);
    if (chosen == nullptr) {
      std::string have;
      for (const Panel& p : panel.windows) have += (have.empty() ? "" : ", ") + std::to_string(p.number);
      throw PanelError(file, 1, "no window " + std::to_string(*number) + " (windows: " + have + ")");
    }
  } else {
    for (const Panel& p : panel.windows)
      if (!p.gauges.empty()) {
        chosen = &p;
        break;
      }
    // front() needs at least one window. The parser guarantees that by failing on a file without
    // any; a PanelFile built by other means must hold to it too.
    if (chosen == nullptr) chosen = &panel.windows.front();
  }
  // A window without gauges is still accepted when it names a bitmap, as there is then something
  // to show.
  if (chosen->gauges.empty() && chosen->file.empty())
    throw PanelError(
        file, chosen->line,
        "window [" + chosen->window + "] has no gauges; add gauge00=MODULE!GAUGE, X, Y, WIDTH[, HEIGHT]");
  // A copy, so it stays valid when the PanelFile it came from is a temporary, as in parse_panel
  // and read_panel.
  return *chosen;
}

Panel parse_panel(std::string_view text, const std::string& file, std::optional<int> number) {
  return choose_window(parse_panel_file(text, file), file, number);
}

Panel read_panel(const std::string& path, std::optional<int> number) {
  return choose_window(read_text(path), path, number);
}

std::string window_bitmap_path(const std::string& panel_path, const std::string& file) {
  namespace fs = std::filesystem;
  // Separators and the colon are refused on all platforms, so a panel file means the same
  // everywhere and the joined path names an entry of the panel's own folder.
  if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\:") != std::string::npos)
    throw HostError(panel_path + ": the window bitmap '" + file +
                    "' must be a file name beside the panel file, without a folder");
  return (fs::path(panel_path).parent_path() / file).string();
}

Bitmap read_window_bitmap(const std::string& panel_path, const std::string& file) {
  const std::string path = window_bitmap_path(panel_path, file);
  const std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError(path + ": the window's bitmap cannot be read");
  return decode_bmp_file(*bytes);
}

// Tries the panel's folder first, then modules_dir, and returns the first regular file. For module
// Clock on Windows that is Clock.gau and Clock.dll beside the panel, then the same two in
// modules_dir.
std::string find_module(const PanelGauge& g, const std::string& panel_path, const std::string& modules_dir) {
  namespace fs = std::filesystem;
#if defined(_WIN32)
  static constexpr const char* EXTENSIONS[] = {".gau", ".dll"};
#else
  static constexpr const char* EXTENSIONS[] = {".so"};
#endif
  std::vector<fs::path> dirs{fs::path(panel_path).parent_path()};
  if (!modules_dir.empty()) dirs.emplace_back(modules_dir);
  std::vector<std::string> names;
  // A name with a dot, such as Alt.2, counts as having an extension. It is tried as written first
  // and then with each extension added, so both readings are covered.
  if (fs::path(g.module).has_extension()) names.push_back(g.module);
  for (const char* extension : EXTENSIONS) names.push_back(g.module + extension);
  std::string tried;
  for (const fs::path& dir : dirs)
    for (const std::string& name : names) {
      // A panel path without a folder has an empty parent, and the bare name is then looked up in
      // the current directory.
      const fs::path candidate = dir.empty() ? fs::path(name) : dir / name;
      // With an error code the test does not throw: a path that cannot be examined counts as not
      // found, and the search goes on.
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) return candidate.string();
      tried.append(" ").append(candidate.string());
    }
  throw HostError(panel_path + ":" + std::to_string(g.line) + ": " + g.key + ": no module '" + g.module +
                  "' (looked for" + tried + ")");
}

}  // namespace gaugehost
