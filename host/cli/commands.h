// The commands of gaugehost, one file each. Each declares its name, usage
// and run function once, as a Command; `main` lists them, and both the
// top-level help and a command's own errors print its usage from there.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/arguments.h"

namespace gaugehost::cli {

// Exit statuses shared by every command.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // a module failed a check, or could not be used
constexpr int EXIT_USAGE = 2;   // a bad command line

struct Command {
  const char* name;
  // Its operands and options, as they follow its name; a '\n' starts a line
  // that is printed in line with the first.
  const char* synopsis;
  // What it does, for the top-level help; a line each.
  const char* summary;
  // More on its options, under its own usage; a line each, or empty.
  const char* details;
  int (*run)(const std::vector<std::string>& args);
};

extern const Command CHECK_COMMAND;
extern const Command RENDER_COMMAND;
extern const Command PANEL_COMMAND;
extern const Command SERVE_COMMAND;

// How host variables are named and valued wherever a command takes them,
// for the top-level help.
extern const char* const VARIABLES_HELP;

// The command's name and synopsis after `lead`, its synopsis' further lines
// in line with its first: "usage: gaugehost render MODULE ...\n".
std::string synopsis_text(const Command& command, const std::string& lead);
// All of the command's own usage: its synopsis and details.
std::string usage_text(const Command& command);
// The command in the top-level help: its synopsis and summary.
std::string help_text(const Command& command);

// A value outside its variable's range in the shared table, said on
// standard error: it is set as given, but may not draw as meant.
void warn_outside_range(UINT32 token, double value);

// A command's arguments read by its `parse`, or none once a bad command line
// has been reported with the command's usage.
template <typename Parse>
auto parse_or_usage(Parse parse, const std::vector<std::string>& args, const Command& command)
    -> std::optional<decltype(parse(args))> {
  try {
    return parse(args);
  } catch (const cli::ArgumentError& error) {
    fprintf(stderr, "gaugehost: %s\n%s", error.what(), usage_text(command).c_str());
    return std::nullopt;
  }
}

}  // namespace gaugehost::cli
