/*
 * Lays out one line byte by byte and paints it. rasterise_line() advances a fractional pen and
 * hands glyph pixels to a callback; line_width() adds up the same advances, kerning and tracking,
 * so measuring and drawing must change together. draw_centred() gets its height from
 * fitted_height(), derives the scale and start of the line, and blends the pixels inside the clip.
 */
#include "draw/text.h"

#include <algorithm>
#include <cmath>

namespace draw {

namespace {

// A pixel of air between the text and the edges of its box.
constexpr int MARGIN = 1;

// Where plain char is signed, bytes from 128 up would otherwise reach the font as negative codes.
unsigned char byte(char c) { return static_cast<unsigned char>(c); }

}  // namespace

double line_width(const Font& font, std::string_view text, double scale, double tracking) {
  double width = 0.0;
  for (size_t i = 0; i < text.size(); ++i) {
    width += font.advance(byte(text[i])) * scale;
    // Only gaps between letters count: three letters with tracking 2 add 4, with nothing after the
    // last.
    if (i + 1 < text.size()) width += tracking + font.kerning(byte(text[i]), byte(text[i + 1])) * scale;
  }
  return width;
}

void rasterise_line(const Font& font, std::string_view text, double scale, double pen, int baseline,
                    double tracking, const CoverageSink& put) {
  for (size_t i = 0; i < text.size(); ++i) {
    // The whole part places the bitmap and the fraction goes to the glyph: pen 12.3 gives 12 and
    // 0.3. floor keeps the fraction from going negative left of zero, so -0.25 gives -1 and 0.75.
    const double left = std::floor(pen);
    const Glyph g = font.glyph(byte(text[i]), scale, pen - left);
    const int gx = static_cast<int>(left) + g.left, gy = baseline + g.top;
    for (int j = 0; j < g.height; ++j)
      for (int k = 0; k < g.width; ++k) {
        const uint8_t c =
            g.coverage[static_cast<size_t>(j) * static_cast<size_t>(g.width) + static_cast<size_t>(k)];
        if (c != 0) put(gx + k, gy + j, c);
      }
    pen += font.advance(byte(text[i])) * scale + tracking;
    if (i + 1 < text.size()) pen += font.kerning(byte(text[i]), byte(text[i + 1])) * scale;
  }
}

int fitted_height(const Font& font, std::string_view text, const Box& box) {
  const int room_w = box.width - 2 * MARGIN, room_h = box.height - 2 * MARGIN;
  if (room_w <= 0 || room_h <= 0) return 0;
  const double line_units = font.ascent() - font.descent();
  double height = room_h;
  const double units = line_width(font, text, 1.0);
  // Width grows in proportion to height. With 100 pixels of room, 1000 line units and 4000 units
  // of text, the height is limited to 25. Text of no width is limited by the box height alone.
  if (units > 0) height = std::min(height, room_w * line_units / units);
  return static_cast<int>(std::floor(height));
}

void draw_centred(Canvas& canvas, const Font& font, const Box& box, std::string_view text,
                  const Rgba& colour) {
  draw_centred(canvas, font, box, text, colour, canvas.box());
}

void draw_centred(Canvas& canvas, const Font& font, const Box& box, std::string_view text, const Rgba& colour,
                  const Box& clip) {
  const Box shown = intersection(box, clip);
  if (shown.empty()) return;
  // Fitted to the full box rather than the clipped part, so a clip hides pixels without resizing
  // or moving the text.
  const int pixel_height = fitted_height(font, text, box);
  if (pixel_height <= 0 || text.empty()) return;
  const double scale = static_cast<float>(pixel_height) / static_cast<float>(font.ascent() - font.descent());
  // The line (ascent to descent) centred in the box, its baseline on a whole
  // pixel so that flat tops and bottoms of letters stay sharp.
  const int baseline =
      box.y + (box.height - pixel_height) / 2 + static_cast<int>(std::lround(font.ascent() * scale));
  const double pen = box.x + (box.width - line_width(font, text, scale)) / 2.0;
  rasterise_line(font, text, scale, pen, baseline, 0.0, [&](int x, int y, uint8_t c) {
    if (!shown.contains(x, y)) return;
    canvas.blend(x, y, faded(colour, static_cast<float>(c) / 255.0f));
  });
}

}  // namespace draw
