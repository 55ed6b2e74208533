// Whole files read into memory: modules, bitmaps, panel files, faces. Each
// caller says in its own words what a file it cannot have was for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost {

// The file's bytes, or none if it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_file(const std::string& path);

}  // namespace gaugehost
