// The host's drawing of one gauge, from the element tree as the last update
// left it.
#pragma once

#include <span>
#include <vector>

#include "host/render/layers.h"
#include "host/runtime/gauge.h"

namespace gaugehost::render {

// The gauge at the background's size, its elements back to front in tree
// order, drawn from the host's model of the records (the records as last
// validated), never through a pointer of the module's. Where an element's image flag bit 0 is set, its pure
// black is transparent, the background's too, so the picture may be partly transparent. A HostError if the
// gauge is not installed or has no background bitmap.
Image render(const Gauge& gauge);
Canvas render_canvas(const Gauge& gauge);

// The picture's box, the background's size at (0, 0); the same HostError.
Box picture_box(const Gauge& gauge);

// One element, for a picture drawn in parts. Each pixel of a picture is
// drawn on its own, from its own value and the element: drawing every
// element clipped to a box leaves the pixels inside as render_canvas makes
// them.

// Whether the element is drawn at all: usable, and its hidden bit (the
// module's to change, read from its record) clear.
bool shown(const ElementState& element);
// The pixels of `picture` the element may change; empty if it draws nothing.
Box element_box(const ElementState& element, const Box& picture);
// The same band by band: for each band of `rows` rows from the picture's
// top, those of the band's pixels the element may change.
std::vector<Box> element_bands(const ElementState& element, const Box& picture, int rows);
// A sprite with a ring whose texture has only turned changes no pixel but
// where the texture can show through the window: those, band by band, at
// its turn value; none when its texture is missing.
std::vector<Box> turning_bands(const ELEMENT_SPRITE& sprite, const std::shared_ptr<const Bitmap>& texture,
                               const Bitmap& ring, double turn_value, const Box& picture, int rows);
// The element as render_canvas draws it, changing only pixels inside the
// clip (or inside any of the clips).
void draw_element(Canvas& canvas, const ElementState& element, const Box& clip);
void draw_element(Canvas& canvas, const ElementState& element, std::span<const Box> clips);

}  // namespace gaugehost::render
