// The host's drawing of one gauge, from the element tree as the last update
// left it.
#pragma once

#include <span>

#include "host/gauge.h"
#include "host/render/canvas.h"

namespace gaugehost::render {

// The gauge at the background's size, its elements back to front in tree
// order, drawn from the host's model of the records (the records as last
// validated), never through a pointer of the module's. Where an element's image flag bit 0 is set, its pure
// black is transparent, the background's too, so the picture may be partly transparent. A HostError if the
// gauge is not installed or has no background bitmap.
Image render(const Gauge& gauge);
Canvas render_canvas(const Gauge& gauge);

// The pieces, for a layer of the caller's.
//
// A needle turns about its pivot (the header's offset inside its bitmap, put
// on the header's position) until the line from pivot to tip points where its
// scale puts the value. A sprite's texture turns by its third group's value
// times that group's factor (sprite_angle) and shrinks by the texture factors.
// With a ring (the bitmap whose id is the texture's plus 3) the ring's top-left
// stands at the position, the texture's centre on the ring's centre, seen
// through the ring's (1, 1, 1) window with the ring drawn over it; the offset
// pair is then unused, as it only repeats the ring's centre rounded up. With no
// ring, the offset pair is where on the background the texture's centre goes.
void draw_needle(Canvas& canvas, const ELEMENT_NEEDLE& needle, std::span<const NONLINEARITY> scale,
                 const Bitmap& bitmap, double value);
void draw_string(Canvas& canvas, const ELEMENT_STRING& string, const std::string& text);
void draw_sprite(Canvas& canvas, const ELEMENT_SPRITE& sprite, const Bitmap& texture, const Bitmap* ring,
                 double turn_value);

}  // namespace gaugehost::render
