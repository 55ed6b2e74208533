/*
 * Turns a module bitmap into a layer of the same size, masking off each pixel's top byte before
 * black is tested for.
 */
#include "host/render/canvas.h"

namespace gaugehost::render {

Canvas from_bitmap(const Bitmap& bitmap, bool black_transparent) {
  Canvas layer(bitmap.width, bitmap.height);
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x) {
      const uint32_t pixel = bitmap.at(x, y) & 0xFFFFFFu;
      if (!(black_transparent && pixel == 0)) layer.at(x, y) = opaque(pixel);
    }
  return layer;
}

}  // namespace gaugehost::render
