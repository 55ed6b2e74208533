// PNG files of finished pictures.
#pragma once

#include <string>

#include "host/render/layers.h"

namespace gaugehost::render {

// Both throw a HostError naming the file when it cannot be written or read.
void write_png(const Image& image, const std::string& path);
Image read_png(const std::string& path);

}  // namespace gaugehost::render
