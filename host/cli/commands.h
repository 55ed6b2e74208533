// The commands of gaugehost, one file each.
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

// A command's arguments read by its `parse`, or none once a bad command line
// has been reported with the command's usage.
template <typename Parse>
auto parse_or_usage(Parse parse, const std::vector<std::string>& args, const char* usage)
    -> std::optional<decltype(parse(args))> {
  try {
    return parse(args);
  } catch (const cli::ArgumentError& error) {
    fprintf(stderr, "gaugehost: %s\n%s", error.what(), usage);
    return std::nullopt;
  }
}

int check_command(const std::vector<std::string>& args);
int render_command(const std::vector<std::string>& args);
int panel_command(const std::vector<std::string>& args);
int serve_command(const std::vector<std::string>& args);

}  // namespace gaugehost::cli
