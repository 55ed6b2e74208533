/*
 * Quotes the program and each argument where it needs it and joins them with single spaces; an
 * empty argument becomes a bare pair of quotes instead of vanishing.
 */
#include "host/process/command_line_windows.h"

namespace gaugehost {

namespace {

// Backslashes are literal except before a quote, where each stands doubled.
std::string quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  // The closing quote follows these, so they are doubled: `a b\` becomes `"a b\\"`.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

std::string command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quote(program);
  for (const std::string& a : args) line += ' ' + quote(a);
  return line;
}

}  // namespace gaugehost
