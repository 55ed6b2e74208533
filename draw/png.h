// PNG as bytes in memory: the picture format of every program of ours.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "draw/canvas.h"

namespace draw {

// A DrawError if the picture has no pixels or cannot be encoded.
std::vector<uint8_t> encode_png(const Image& image);

// Any PNG, as 8-bit RGBA; a DrawError if it is not one.
Image decode_png(std::span<const uint8_t> bytes);

}  // namespace draw
