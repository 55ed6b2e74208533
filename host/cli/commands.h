// The commands of gaugehost, one file each.
#pragma once

#include <string>
#include <vector>

namespace gaugehost::cli {

// Exit statuses shared by every command.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // a module failed a check, or could not be used
constexpr int EXIT_USAGE = 2;   // a bad command line

int check_command(const std::vector<std::string>& args);
int render_command(const std::vector<std::string>& args);
int panel_command(const std::vector<std::string>& args);
int serve_command(const std::vector<std::string>& args);

}  // namespace gaugehost::cli
