// A line of text in a face: laid out glyph by glyph, and fitted and centred
// in a box (the host's strings and labels).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "draw/canvas.h"
#include "draw/font.h"

namespace draw {

// The coverage (1 to 255) of one pixel of a line.
using CoverageSink = std::function<void(int x, int y, uint8_t coverage)>;

// The width of `text` in pixels at `scale` pixels per font unit, with
// `tracking` pixels added between letters.
double line_width(const Font& font, std::string_view text, double scale, double tracking = 0.0);

// Hands `put` every pixel the glyphs of `text` cover, the first glyph's pen
// at x = `pen`, the baseline on row `baseline`. Glyphs keep their fractional
// pen positions, so spacing stays even at any size.
void rasterise_line(const Font& font, std::string_view text, double scale, double pen, int baseline,
                    double tracking, const CoverageSink& put);

// The largest whole pixel height (ascent to descent) at which `text` fits
// inside `box` with a pixel to spare on each side; 0 if none does.
int fitted_height(const Font& font, std::string_view text, const Box& box);

// `text` on one line, centred both ways in `box` at the fitted height,
// antialiased, clipped to the box; with `clip`, to that too.
void draw_centred(Canvas& canvas, const Font& font, const Box& box, std::string_view text,
                  const Rgba& colour);
void draw_centred(Canvas& canvas, const Font& font, const Box& box, std::string_view text, const Rgba& colour,
                  const Box& clip);

}  // namespace draw
