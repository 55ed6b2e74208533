// Lettering on a dial: a line rasterised once at a few times its final size,
// then resampled onto the canvas, so that it may stand at any angle.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/geometry.h"

namespace draw {

// A rasterised line: coverage 0 to 255 at `oversampling` times the final
// size, with the box its ink occupies in final pixels.
struct TextMask {
  int width = 0;
  int height = 0;
  int oversampling = 1;
  std::vector<uint8_t> coverage;
  Bounds ink;
};

// Sized by the height of capitals and figures, the height a dial's lettering
// is given by. `tracking` adds space between letters, in final pixels.
TextMask letter(const Font& font, std::string_view text, double cap_height, double tracking = 0.0);

// The text with its ink centred on `centre`, turned `degrees` clockwise.
// Upright text snaps to whole pixels so that its stems and bars stay crisp.
void draw_lettering(Canvas& canvas, const TextMask& text, Point centre, double degrees, const Rgba& colour);

}  // namespace draw
