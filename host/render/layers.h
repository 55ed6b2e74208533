// The drawing library's canvas as the renderer uses it, and module bitmaps
// made into layers for it.
#pragma once

#include <memory>

#include "draw/canvas.h"
#include "draw/colour.h"
#include "host/formats/bitmap.h"

namespace gaugehost::render {

using draw::Affine;
using draw::Box;
using draw::Canvas;
using draw::from_bgr;
using draw::Image;
using draw::opaque;
using draw::resized;
using draw::Rgba;
using draw::scaled;

// A module bitmap as a layer; with `black_transparent`, its pure black
// (0, 0, 0) pixels are left out.
Canvas from_bitmap(const Bitmap& bitmap, bool black_transparent);

// A bitmap's layer with where its paint lies: its painted box, and for a
// layer drawn through a map (a needle's, a texture) the pixels near paint.
struct Layer {
  Canvas canvas;
  draw::Paint paint;
};

// The layer of a bitmap the host holds, made at its first drawing and kept
// while the bitmap lives: a loaded bitmap never changes.
std::shared_ptr<const Layer> layer_of(const std::shared_ptr<const Bitmap>& bitmap, bool black_transparent,
                                      bool mapped = false);

}  // namespace gaugehost::render
