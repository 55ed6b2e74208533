/*
 * Converts bitmaps to canvases and keeps the results in one process-wide list, so that repeated
 * drawing of a bitmap reuses its layer. A lookup matches the bitmap's address and both flags; a
 * miss builds the layer and records it. The list is touched only with made_lock held.
 */
#include "host/render/layers.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace gaugehost::render {

Canvas from_bitmap(const Bitmap& bitmap, bool black_transparent) {
  Canvas layer(bitmap.width, bitmap.height);
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x) {
      // The top byte is masked off first, so it plays no part in the test for black.
      const uint32_t pixel = bitmap.at(x, y) & 0xFFFFFFu;
      if (!(black_transparent && pixel == 0)) layer.at(x, y) = opaque(pixel);
    }
  return layer;
}

namespace {

struct Made {
  // The bitmap itself is not kept alive by its layer: an entry whose bitmap
  // has gone is dropped, and while it lives no other bitmap has its address.
  std::weak_ptr<const Bitmap> bitmap;
  const Bitmap* address = nullptr;
  bool black_transparent = false;
  bool mapped = false;
  std::shared_ptr<const Layer> layer;
};

std::mutex made_lock;
std::vector<Made> made;

}  // namespace

std::shared_ptr<const Layer> layer_of(const std::shared_ptr<const Bitmap>& bitmap, bool black_transparent,
                                      bool mapped) {
  {
    const std::lock_guard<std::mutex> hold(made_lock);
    for (const Made& m : made)
      if (m.address == bitmap.get() && m.black_transparent == black_transparent && m.mapped == mapped &&
          !m.bitmap.expired())
        return m.layer;
  }
  // Built without holding the lock, so other threads can look up layers meanwhile; bitmap must not
  // be null here.
  auto layer = std::make_shared<Layer>();
  layer->canvas = from_bitmap(*bitmap, black_transparent);
  if (mapped) {
    layer->paint = draw::paint_of(layer->canvas);
  } else {
    layer->paint.painted = draw::painted_box(layer->canvas);
    layer->paint.width = layer->canvas.width();
    layer->paint.height = layer->canvas.height();
  }
  const std::lock_guard<std::mutex> hold(made_lock);
  // Entries of dead bitmaps are cleared only when a new layer is added.
  std::erase_if(made, [](const Made& m) { return m.bitmap.expired(); });
  made.push_back({bitmap, bitmap.get(), black_transparent, mapped, layer});
  return layer;
}

}  // namespace gaugehost::render
