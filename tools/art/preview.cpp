/*
 * Decodes the file's own encoded bytes, not the canvas behind them, repeats each pixel over a
 * square block and writes the result as a PNG.
 */
#include "tools/art/preview.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "draw/png.h"
#include "tools/art/bmp.h"

namespace art {

void write_preview(const BitmapFile& file, const std::string& path, int zoom) {
  const draw::Image image = decode_bmp(file.bytes);
  draw::Image zoomed;
  zoomed.width = image.width * zoom;
  zoomed.height = image.height * zoom;
  zoomed.rgba.reserve(static_cast<size_t>(zoomed.width) * static_cast<size_t>(zoomed.height) * 4);
  for (int y = 0; y < zoomed.height; ++y) {
    for (int x = 0; x < zoomed.width; ++x) {
      // Integer division picks the source pixel: at zoom 3, x = 6, 7 and 8 read column 2.
      const uint8_t* p = image.at(x / zoom, y / zoom);
      zoomed.rgba.insert(zoomed.rgba.end(), p, p + 4);
    }
  }
  const std::vector<uint8_t> bytes = draw::encode_png(zoomed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed too, so this reports it as well.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace art
