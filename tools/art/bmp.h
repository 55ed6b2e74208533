// Windows bitmap files as the gauge modules carry them: bottom-up, a 40-byte
// info header, uncompressed, either 8 bits per pixel through a 256-colour
// palette or 24 bits per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/art/drawing.h"

namespace art {

struct Colour8 {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Colour8&) const = default;
};

using Palette = std::array<Colour8, 256>;

// Every grey from black to white, index = level.
Palette grey_palette();
// The greys up to `dark`, then even steps from `dark` to `lit`: a face of one
// dark grey with markings in one colour.
Palette two_tone_palette(Colour8 dark, Colour8 lit);

// Both write the picture as it shows over black.
//
// Each pixel takes the nearest palette colour; ties go to the lower index, so
// exact black stays index 0 when the palette starts with it.
std::vector<uint8_t> encode_bmp8(const Canvas& canvas, const Palette& palette);
std::vector<uint8_t> encode_bmp24(const Canvas& canvas);

// Reads back what the two encoders write, as an opaque picture.
draw::Image decode_bmp(const std::vector<uint8_t>& bytes);

}  // namespace art
