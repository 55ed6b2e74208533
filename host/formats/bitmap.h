// Bitmaps as a module carries them: 8-bit palette or 24-bit device-independent
// bitmaps, decoded into top-down RGB pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gaugehost {

struct Bitmap {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row from the top

  uint32_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// The bitmap as a resource holds it: an info header, a palette, the pixels.
Bitmap decode_dib(std::span<const uint8_t> bytes);

// A .bmp file: a 14-byte file header, then the same.
Bitmap decode_bmp_file(std::span<const uint8_t> bytes);

}  // namespace gaugehost
