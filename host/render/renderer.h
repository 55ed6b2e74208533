// The host's drawing of one gauge, from the element tree as the last update
// left it.
#pragma once

#include "host/gauge.h"
#include "host/render/canvas.h"

namespace gaugehost::render {

// The gauge at the background's size, its elements back to front in tree
// order. Where an element's image flag bit 0 is set, its pure black is
// transparent, the background's too, so the picture may be partly
// transparent. A HostError if the gauge is not installed or has no
// background bitmap.
Image render(const Gauge& gauge);
Canvas render_canvas(const Gauge& gauge);

// The pieces, for a layer of the caller's.
void draw_needle(Canvas& canvas, const ELEMENT_NEEDLE& needle, const Bitmap& bitmap, double value);
void draw_string(Canvas& canvas, const ELEMENT_STRING& string, const std::string& text);
void draw_sprite(Canvas& canvas, const ELEMENT_SPRITE& sprite, const Bitmap& texture, const Bitmap* ring,
                 double turn_value);

}  // namespace gaugehost::render
