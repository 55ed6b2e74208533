/*
 * Builds the help and usage texts out of a Command's fields and prints the warning for a host
 * variable set outside its range. synopsis_text makes the opening lines that usage_text and
 * help_text share; usage_text puts the details under them, help_text the summary. Further lines go
 * through indented, so a field of several lines needs no padding of its own.
 */
#include "host/cli/commands.h"

#include "host/runtime/variable_text.h"

namespace gaugehost::cli {

namespace {

// Each line of `text` after `indent`, ended by '\n'.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  size_t start = 0;
  // Text that ends in '\n' gains no blank line after it, and empty text, such as a command's empty
  // details, gives nothing.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    out += indent;
    out.append(text, start, stop - start);
    out += '\n';
    start = stop + 1;
  }
  return out;
}

}  // namespace

const char* const VARIABLES_HELP =
    "host variables, as --set, --set-int and --sweep take them (and serve's /api/set):\n"
    "  NAME is a token (359; 0x167 too, but not in /api/set) or a name that\n"
    "  --list-variables lists: its name or its label in any case, spaces and '_'\n"
    "  alike (rocket_count, \"rocket count\"), or the start of one that names no\n"
    "  other (lat); VALUE is the host's own value (a bare number, nan, inf) or, for\n"
    "  a variable with a unit, a number with a unit: 50.95deg, \"3057 arc min\";\n"
    "  --set-int and --sweep-int are refused for a variable the gauges read as a\n"
    "  double, and a value outside a variable's range is set but warned about\n";

std::string synopsis_text(const Command& command, const std::string& lead) {
  std::string first = lead;
  first += command.name;
  first += ' ';
  const std::string synopsis = command.synopsis;
  const size_t end = synopsis.find('\n');
  if (end == std::string::npos) return first + synopsis + '\n';
  // The padding is as wide as lead, name and space together: 17 + 5 + 1 = 23 columns for "usage:
  // gaugehost check ".
  return first + synopsis.substr(0, end) + '\n' +
         indented(synopsis.substr(end + 1), std::string(first.size(), ' '));
}

std::string usage_text(const Command& command) {
  return synopsis_text(command, "usage: gaugehost ") + indented(command.details, "  ");
}

std::string help_text(const Command& command) {
  // The summary further in than the name, and less far than the synopsis'
  // further lines, which stand in line with its first.
  return synopsis_text(command, "  ") + indented(command.summary, "      ");
}

void warn_outside_range(UINT32 token, double value) {
  if (const std::optional<std::string> warning = outside_range(token, value))
    fprintf(stderr, "gaugehost: warning: %s\n", warning->c_str());
}

}  // namespace gaugehost::cli
