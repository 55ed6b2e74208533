// The drawing library's canvas as the renderer uses it, and module bitmaps
// made into layers for it.
#pragma once

#include "host/bitmap.h"
#include "host/draw/canvas.h"
#include "host/draw/colour.h"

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

}  // namespace gaugehost::render
