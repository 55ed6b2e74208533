/*
 * Reads host variables and their values from text, and describes them in messages and a listing. A
 * name is normalised like the table's keys and labels, then tried as an exact match and as a
 * prefix of one row; failing both, near names go into the error. A value is read as a number, and
 * an angle unit after it is converted through arc minutes into the variable's own unit, then by
 * per_unit into the host's value. Nothing is kept between calls, and text that cannot be read is
 * thrown as a VariableTextError.
 */
#include "host/runtime/variable_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace gaugehost {

namespace {

// The units an angle may be written in, by the arc minutes one of them is:
// the table's own ("deg", "arc min") and the ways people spell them. Names
// are compared in lower case without spaces or '_'.
struct AngleUnit {
  const char* name;
  double arc_minutes;
};

// Names must stand here as angle_unit leaves them: an entry with a capital, a space or '_' would
// never match.
constexpr AngleUnit ANGLE_UNITS[] = {
    {"deg", ARC_MINUTES_PER_DEGREE},
    {"degree", ARC_MINUTES_PER_DEGREE},
    {"degrees", ARC_MINUTES_PER_DEGREE},
    {"\xC2\xB0", ARC_MINUTES_PER_DEGREE},
    {"arcmin", 1},
    {"arcminute", 1},
    {"arcminutes", 1},
};

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  // Blank text ends here, so the search from the back below is sure to find a character.
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, which bytes beyond ASCII are where
  // char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "Arc Min" becomes "arcmin" and finds its row. Empty or unknown text gives null, which callers
// take as no angle unit.
const AngleUnit* angle_unit(std::string_view text) {
  std::string name;
  for (const char c : lower(text))
    if (c != ' ' && c != '\t' && c != '_') name += c;
  for (const AngleUnit& u : ANGLE_UNITS)
    if (name == u.name) return &u;
  return nullptr;
}

// A name as it is compared: lower case, each run of spaces, '_' and '-' one
// '_', none at either end.
std::string normal_name(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : lower(text)) {
    if (c == ' ' || c == '\t' || c == '_' || c == '-') {
      gap = true;
      continue;
    }
    // A gap is written only once another character follows it, so separators at either end leave
    // nothing: " Heading - Bug " becomes "heading_bug".
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += c;
  }
  return out;
}

// Every name a row answers to: its key, and its label or each of the
// label's parts ("heading / direction": "heading" and "direction").
std::vector<std::string> names_of(const HOST_VARIABLE& v) {
  std::vector<std::string> names{normal_name(v.key)};
  const std::string_view label = v.label;
  size_t start = 0;
  // The bound includes label.size(), so an empty label or one ending in '/' gives one more, empty
  // part, which is dropped below.
  while (start <= label.size()) {
    const size_t end = std::min(label.find('/', start), label.size());
    const std::string part = normal_name(label.substr(start, end - start));
    if (!part.empty() && std::find(names.begin(), names.end(), part) == names.end()) names.push_back(part);
    start = end + 1;
  }
  return names;
}

// Levenshtein distance in a single row: after pass i, row[j] is the number of edits from the first
// i characters of a to the first j of b.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous pass's value at j - 1, which the row itself has already overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

size_t shared_prefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// A misspelling of `name` (a letter or two wrong) or a name that begins as
// it does.
bool near(const std::string& given, const std::string& name) {
  // The prefix test catches what the distance misses: "heading_x" is three edits from
  // "heading_bug" but shares eight characters with it.
  return edit_distance(given, name) <= 2 || shared_prefix(given, name) >= 4;
}

std::string keys(const std::vector<const HOST_VARIABLE*>& rows) {
  std::string out;
  for (const HOST_VARIABLE* v : rows) out += (out.empty() ? "" : ", ") + std::string(v->key);
  return out;
}

// Appended, not added: GCC 12 takes "'" + std::string(...) for an
// overlapping copy and warns.
std::string in_quotes(std::string_view text) {
  std::string out = "'";
  out.append(text);
  out += '\'';
  return out;
}

std::string number_text(double value) {
  char text[40];
  snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

// Only the first character after blanks decides, so "12abc" counts as a number here and "nan" does
// not.
bool is_token_number(std::string_view text) {
  const std::string t = trimmed(text);
  return !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '+' || t[0] == '-');
}

const HOST_VARIABLE& variable_named(std::string_view text) {
  const std::string given = normal_name(text);
  // Text of separators alone also ends up empty; let through, it would be a prefix of every name.
  if (given.empty()) throw VariableTextError("a host variable needs a name or a token");
  // The whole table is searched for an exact name before any prefix counts, so a name that also
  // begins a longer one still finds its own row.
  for (const HOST_VARIABLE& v : HOST_VARIABLES)
    for (const std::string& name : names_of(v))
      if (name == given) return v;
  std::vector<const HOST_VARIABLE*> starting, close;
  for (const HOST_VARIABLE& v : HOST_VARIABLES) {
    const std::vector<std::string> names = names_of(v);
    // A row is added once however many of its names match, so the size of `starting` counts rows,
    // not names.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(given, 0) == 0; }))
      starting.push_back(&v);
    if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return near(given, n); }))
      close.push_back(&v);
  }
  // Long input is cut to 64 bytes to keep the message readable.
  const std::string quoted = in_quotes(text.substr(0, 64));
  if (starting.size() == 1) return *starting.front();
  if (starting.size() > 1)
    throw VariableTextError(quoted + " names several host variables: " + keys(starting) + "; say which");
  if (!close.empty())
    throw VariableTextError("no host variable is named " + quoted + "; near: " + keys(close));
  std::vector<const HOST_VARIABLE*> all;
  for (const HOST_VARIABLE& v : HOST_VARIABLES) all.push_back(&v);
  throw VariableTextError("no host variable is named " + quoted + "; the names: " + keys(all) +
                          ", or a token number");
}

double variable_value(UINT32 token, std::string_view text) {
  const std::string t = lower(trimmed(text));
  // from_chars takes no leading plus sign; a user may well write one.
  const char* const first = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
  const char* const last = t.data() + t.size();
  double number = 0;
  // Reads as far as the number goes, whatever the locale: for "50.95deg" read.ptr is left at
  // "deg".
  const std::from_chars_result read = std::from_chars(first, last, number);
  const HOST_VARIABLE* const v = host_variable(token);
  const AngleUnit* const own = v != nullptr ? angle_unit(v->unit) : nullptr;
  const std::string quoted = in_quotes(text);
  const std::string not_a_number =
      quoted + " is not a number" + (own != nullptr ? std::string(", nor one in deg or arc min") : "");
  // Catches empty text, a lone '+' and numbers too large for a double, such as 1e999.
  if (read.ec != std::errc() || first == last) throw VariableTextError(not_a_number);
  // A bare number is already the host's value, so per_unit is not applied.
  if (read.ptr == last) return number;
  const AngleUnit* const given = angle_unit(std::string_view(read.ptr, static_cast<size_t>(last - read.ptr)));
  if (given == nullptr) throw VariableTextError(not_a_number);
  if (own == nullptr)
    throw VariableTextError(variable_title(token) + " has no unit: " + quoted + " wants a plain number");
  // For a variable in degrees, "3057 arc min" is 3057 * (1 / 60) = 50.95 degrees, which per_unit
  // then scales to the host's value.
  return number * (given->arc_minutes / own->arc_minutes) * v->per_unit;
}

bool is_whole_32(double value) {
  // The range test also refuses infinities, and NaN fails every comparison. Both limits are exact
  // as doubles, so 2147483647 passes and 2147483648 does not.
  return value >= std::numeric_limits<SINT32>::min() && value <= std::numeric_limits<SINT32>::max() &&
         value == std::trunc(value);
}

std::string variable_title(UINT32 token) {
  const HOST_VARIABLE* v = host_variable(token);
  const std::string number = "token " + std::to_string(token);
  // A row whose label is only its token number is not named twice, as in "token 7 (token 7)".
  return v != nullptr && number != v->label ? v->label + (" (" + number + ")") : number;
}

std::optional<std::string> outside_range(UINT32 token, double value) {
  const HOST_VARIABLE* v = host_variable(token);
  if (v == nullptr) return std::nullopt;
  // The table's limits are in the variable's unit, so the host's value is converted back before
  // comparing.
  const double in_unit = value / v->per_unit;
  // Both limits count as inside. NaN fails both comparisons and so gets the warning.
  if (in_unit >= v->min && in_unit <= v->max) return std::nullopt;
  const std::string unit = *v->unit != 0 ? std::string(" ") + v->unit : "";
  return variable_title(token) + ": " + number_text(in_unit) + unit + " lies outside its range, " +
         number_text(v->min) + " to " + number_text(v->max) + unit + "; the gauges are given it as it is";
}

std::string variables_listing() {
  struct Row {
    std::string token, key, label, unit, range, read;
  };
  // The heading is a row like the others, so it is measured and padded with them.
  std::vector<Row> rows{{"token", "name", "label", "unit", "range", "read as"}};
  for (const HOST_VARIABLE& v : HOST_VARIABLES) {
    std::string read = v.whole ? "whole number (--set-int)" : v.toggle ? "number, off 0 or on 1" : "number";
    if (v.per_unit != 1) read += ", " + number_text(v.per_unit) + " to the " + v.unit;
    rows.push_back({std::to_string(v.token), v.key, v.label, *v.unit != 0 ? v.unit : "-",
                    number_text(v.min) + " to " + number_text(v.max), read});
  }
  // Five widths for six columns: the last is not padded, so lines carry no trailing blanks.
  size_t width[5] = {};
  for (const Row& r : rows) {
    const std::string* cells[] = {&r.token, &r.key, &r.label, &r.unit, &r.range};
    for (size_t i = 0; i < 5; ++i) width[i] = std::max(width[i], cells[i]->size());
  }
  std::string out;
  for (const Row& r : rows) {
    const std::string* cells[] = {&r.token, &r.key, &r.label, &r.unit, &r.range};
    // Tokens are padded on the left so that their digits line up; the other columns are padded on
    // the right.
    out += std::string(width[0] - r.token.size(), ' ') + r.token;
    for (size_t i = 1; i < 5; ++i) out += "  " + *cells[i] + std::string(width[i] - cells[i]->size(), ' ');
    out += "  " + r.read + "\n";
  }
  return out;
}

}  // namespace gaugehost
