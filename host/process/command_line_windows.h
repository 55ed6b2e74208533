// A Windows program's command line, built from its arguments so that the
// child's own parser gives each back as it was.
#pragma once

#include <string>
#include <vector>

namespace gaugehost {

std::string command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace gaugehost
