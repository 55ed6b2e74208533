#include "host/cli/commands.h"

namespace gaugehost::cli {

namespace {

// Each line of `text` after `indent`, ended by '\n'.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  size_t start = 0;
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

std::string synopsis_text(const Command& command, const std::string& lead) {
  std::string first = lead;
  first += command.name;
  first += ' ';
  const std::string synopsis = command.synopsis;
  const size_t end = synopsis.find('\n');
  if (end == std::string::npos) return first + synopsis + '\n';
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

}  // namespace gaugehost::cli
