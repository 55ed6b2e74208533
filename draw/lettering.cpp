/*
 * Turns a line of text into an oversampled coverage mask, then lays that mask on a canvas at any
 * angle. letter() sizes the mask from the font's metrics, gathers glyph pixels from
 * rasterise_line() and records the ink box. draw_lettering() places the text by that box, maps
 * canvas subpixels back into the mask and averages their samples into one blend per pixel. Drawing
 * only reads the mask, so one mask can serve several draws.
 */
#include "draw/lettering.h"

#include <algorithm>
#include <cmath>

#include "draw/paint.h"
#include "draw/text.h"

namespace draw {

namespace {

constexpr int OVERSAMPLING = 4;

// Takes mask pixels and returns 0 to 1. Neighbours beyond the mask count as empty, so ink at the
// border fades out. At x = 2.0, fx is 1.5 and columns 1 and 2 weigh half each.
double sample(const TextMask& m, double x, double y) {
  // Bilinear, with the mask's pixel centres at half-integers.
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  // floor, not a bare cast: x = 0.2 gives fx = -0.3, which must become column -1 with tx = 0.7.
  // Truncating to 0 would make the weight negative.
  const int x0 = static_cast<int>(std::floor(fx));
  const int y0 = static_cast<int>(std::floor(fy));
  const double tx = fx - x0;
  const double ty = fy - y0;
  auto at = [&m](int px, int py) -> double {
    if (px < 0 || py < 0 || px >= m.width || py >= m.height) return 0.0;
    return m.coverage[static_cast<size_t>(py) * static_cast<size_t>(m.width) + static_cast<size_t>(px)];
  };
  const double top = at(x0, y0) * (1.0 - tx) + at(x0 + 1, y0) * tx;
  const double bottom = at(x0, y0 + 1) * (1.0 - tx) + at(x0 + 1, y0 + 1) * tx;
  return (top * (1.0 - ty) + bottom * ty) / 255.0;
}

}  // namespace

TextMask letter(const Font& font, std::string_view text, double cap_height, double tracking) {
  const double k = OVERSAMPLING;
  const double units = cap_height * k / font.cap_height();  // mask pixels per font unit
  const double baseline = std::ceil(font.ascent() * units);
  // Starts two final pixels in, leaving room for ink that hangs left of the pen.
  const double pen = 2.0 * k;

  TextMask mask;
  mask.oversampling = OVERSAMPLING;
  mask.width =
      static_cast<int>(std::ceil(pen + line_width(font, text, units, tracking * k))) + 4 * OVERSAMPLING;
  mask.height = static_cast<int>(baseline - font.descent() * units) + 2 * OVERSAMPLING;
  mask.coverage.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);
  int ix0 = mask.width, ix1 = -1;
  // Glyph boxes may overlap, so the strongest coverage wins.
  rasterise_line(
      font, text, units, pen, static_cast<int>(baseline), tracking * k, [&](int x, int y, uint8_t c) {
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return;
        uint8_t& dst =
            mask.coverage[static_cast<size_t>(y) * static_cast<size_t>(mask.width) + static_cast<size_t>(x)];
        dst = std::max(dst, c);
        ix0 = std::min(ix0, x);
        ix1 = std::max(ix1, x);
      });
  // The ink box in final pixels: the capitals' top is taken from the font, not
  // the ink, so that text with and without round letters centres alike.
  mask.ink = {ix0 / k, (baseline - font.cap_height() * units) / k, (ix1 + 1) / k, baseline / k};
  // With no ink ix1 is still -1 and the box above is inverted, so it is reset.
  if (ix1 < 0) mask.ink = {};
  return mask;
}

void draw_lettering(Canvas& canvas, const TextMask& text, Point centre, double degrees, const Rgba& colour) {
  const double k = text.oversampling;
  const Point ink_centre{(text.ink.x0 + text.ink.x1) / 2.0, (text.ink.y0 + text.ink.y1) / 2.0};
  const bool upright = degrees == 0.0;
  Point origin = centre - ink_centre;  // where the mask's top-left corner lands
  // From a whole origin, upright subpixel centres land exactly on mask pixel centres, so the
  // bilinear step adds no blur.
  if (upright) origin = {std::round(origin.x), std::round(origin.y)};
  const double c = std::cos(radians(degrees));
  const double s = std::sin(radians(degrees));
  // Canvas point -> mask point: undo the turn about `centre`, then place.
  auto to_mask = [&](Point p) {
    const Point d = p - centre;
    // At 90 degrees a point 5 below the centre maps to 5 right of it in the text, so the line
    // reads downwards.
    const Point q{d.x * c + d.y * s, -d.x * s + d.y * c};
    return (q + centre - origin) * k;
  };
  // The mask's diagonal in final pixels bounds the search at every angle.
  const double reach = std::hypot(text.width, text.height) / k;
  const int x0 = std::max(0, static_cast<int>(centre.x - reach));
  const int y0 = std::max(0, static_cast<int>(centre.y - reach));
  const int x1 = std::min(canvas.width() - 1, static_cast<int>(centre.x + reach));
  const int y1 = std::min(canvas.height() - 1, static_cast<int>(centre.y + reach));
  const int n = text.oversampling;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      double sum = 0.0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          const Point m = to_mask({x + (sx + 0.5) / n, y + (sy + 0.5) / n});
          sum += sample(text, m.x, m.y);
        }
      }
      // With n = 4, a sum of 0.5 over 16 samples is exactly 1/32, the least that is painted.
      const double cover = sum / (n * n);
      if (cover >= FAINTEST_COVERAGE) canvas.blend(x, y, faded(colour, static_cast<float>(cover)));
    }
  }
}

}  // namespace draw
