#include "tools/art/preview.h"

#include <stdexcept>
#include <vector>

#include "tools/art/bmp.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace art {

void write_preview(const BitmapFile& file, const std::string& path, int zoom) {
  const Image image = decode_bmp(file.bytes);
  const int w = image.width * zoom;
  const int h = image.height * zoom;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Colour8 c = image.pixels[static_cast<size_t>(y / zoom) * static_cast<size_t>(image.width) +
                                     static_cast<size_t>(x / zoom)];
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
      rgb[at] = c.r;
      rgb[at + 1] = c.g;
      rgb[at + 2] = c.b;
    }
  }
  if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3))
    throw std::runtime_error("cannot write " + path);
}

}  // namespace art
