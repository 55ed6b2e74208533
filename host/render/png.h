// PNG files of finished pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/render/canvas.h"

namespace gaugehost::render {

std::vector<uint8_t> encode_png(const Image& image);

// Any PNG, as 8-bit RGBA; a HostError if it is not one.
Image decode_png(std::span<const uint8_t> bytes);

// Both throw a HostError naming the file when it cannot be written or read.
void write_png(const Image& image, const std::string& path);
Image read_png(const std::string& path);

}  // namespace gaugehost::render
