// Whole files in and out, as the renderer's readers and writers want them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gaugehost::render {

// The file's bytes, or none if it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_file(const std::string& path);

}  // namespace gaugehost::render
