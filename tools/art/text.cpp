/*
 * Turns a string into an oversampled coverage mask with stb_truetype, then resamples that mask
 * onto a canvas at any angle. Font loads the file once; render makes two passes, first placing the
 * pen for each letter, then rasterising the glyphs into a mask sized from those positions.
 * draw_text needs only the mask, whose ink box tells it which point to put on the requested
 * centre.
 */
#include "tools/art/text.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace art {

namespace {

// Sets both the mask's scale and, through the mask, draw_text's grid: 4 x 4 = 16 samples per
// canvas pixel.
constexpr int kOversampling = 4;

double sample(const TextMask& m, double x, double y) {
  // Bilinear, with the mask's pixel centres at half-integers.
  const double fx = x - 0.5;
  const double fy = y - 0.5;
  // floor, not a bare cast, which would round negatives toward zero: x = 0.2 gives fx = -0.3, x0 =
  // -1 and tx = 0.7, so column 0 counts 0.7 and the empty outside 0.3.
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

struct Font::Face {
  // Points into the font's bytes instead of copying them, so data_ must stay unchanged as long as
  // this is used.
  stbtt_fontinfo info;
};

Font::Font(const std::string& path) : face_(new Face{}) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  data_.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data_.data()), size);
  // An unopened file has size 0 and stops at the first test, before stb_truetype reads the buffer.
  // The destructor doesn't run when a constructor throws, hence the delete here.
  if (data_.empty() ||
      !stbtt_InitFont(&face_->info, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0))) {
    delete face_;
    throw std::runtime_error("cannot load font " + path);
  }
}

Font::~Font() { delete face_; }

TextMask Font::render(std::string_view text, double cap_height, double tracking) const {
  const stbtt_fontinfo* info = &face_->info;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetCodepointBox(info, 'H', &x0, &y0, &x1, &y1);
  // y1 is the top of H above the baseline: with y1 = 1400 and a cap height of 6, 24 / 1400 makes H
  // 24 mask rows high, 6 final pixels.
  const double units = cap_height * kOversampling / y1;  // mask pixels per font unit
  const auto scale = static_cast<float>(units);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  const double baseline = std::ceil(ascent * units);

  // Pen positions first, to size the mask.
  std::vector<double> pen;
  // Leaves two final pixels free at the left for ink that starts before its pen position; the
  // width adds the same at the right.
  double x = 2.0 * kOversampling;
  for (size_t i = 0; i < text.size(); ++i) {
    pen.push_back(x);
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(info, text[i], &advance, &bearing);
    x += advance * units + tracking * kOversampling;
    if (i + 1 < text.size()) x += stbtt_GetCodepointKernAdvance(info, text[i], text[i + 1]) * units;
  }

  TextMask mask;
  mask.oversampling = kOversampling;
  mask.width = static_cast<int>(std::ceil(x)) + 2 * kOversampling;
  // descent is negative below the baseline, so subtracting it adds rows.
  mask.height = static_cast<int>(baseline - descent * units) + 2 * kOversampling;
  mask.coverage.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);

  for (size_t i = 0; i < text.size(); ++i) {
    const double whole = std::floor(pen[i]);
    // The rasteriser takes the fraction and the copy below the whole part: a pen at 21.75 gives
    // 0.75 and 21, so spacing isn't rounded to mask pixels.
    const float shift = static_cast<float>(pen[i] - whole);
    int gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(info, text[i], scale, scale, shift, 0.0f, &gx0, &gy0, &gx1, &gy1);
    const int w = gx1 - gx0;
    const int h = gy1 - gy0;
    // A space has no bitmap; its advance is already in the pen positions.
    if (w <= 0 || h <= 0) continue;
    std::vector<unsigned char> glyph(static_cast<size_t>(w) * static_cast<size_t>(h));
    stbtt_MakeCodepointBitmapSubpixel(info, glyph.data(), w, h, w, scale, scale, shift, 0.0f, text[i]);
    // Glyph boxes may overlap under kerning, so the strongest coverage wins.
    for (int gy = 0; gy < h; ++gy) {
      for (int gx = 0; gx < w; ++gx) {
        const int mx = static_cast<int>(whole) + gx0 + gx;
        const int my = static_cast<int>(baseline) + gy0 + gy;
        if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height) continue;
        uint8_t& dst = mask.coverage[static_cast<size_t>(my) * static_cast<size_t>(mask.width) +
                                     static_cast<size_t>(mx)];
        dst =
            std::max(dst, glyph[static_cast<size_t>(gy) * static_cast<size_t>(w) + static_cast<size_t>(gx)]);
      }
    }
  }

  int ix0 = mask.width, ix1 = -1;
  for (int my = 0; my < mask.height; ++my) {
    for (int mx = 0; mx < mask.width; ++mx) {
      if (mask.coverage[static_cast<size_t>(my) * static_cast<size_t>(mask.width) +
                        static_cast<size_t>(mx)] == 0)
        continue;
      ix0 = std::min(ix0, mx);
      ix1 = std::max(ix1, mx);
    }
  }
  const double k = kOversampling;
  // The ink box in final pixels: the caps' top is taken from the font, not the
  // ink, so that text with and without round letters centres alike.
  mask.ink = {ix0 / k, (baseline - y1 * units) / k, (ix1 + 1) / k, baseline / k};
  // With no ink the column search leaves its starting values, an inverted box, so a zero box
  // replaces it.
  if (ix1 < 0) mask.ink = {0.0, 0.0, 0.0, 0.0};
  return mask;
}

void draw_text(Canvas& canvas, const TextMask& text, Point centre, double degrees, Rgb colour) {
  const double k = text.oversampling;
  const Point ink_centre{(text.ink.x0 + text.ink.x1) / 2.0, (text.ink.y0 + text.ink.y1) / 2.0};
  const bool upright = degrees == 0.0;
  Point origin = centre - ink_centre;  // where the mask's top-left corner lands
  // With a whole-pixel origin the samples fall on mask pixel centres, so each canvas pixel
  // averages one 4 x 4 block without interpolation blur.
  if (upright) origin = {std::round(origin.x), std::round(origin.y)};
  const double c = std::cos(radians(degrees));
  const double s = std::sin(radians(degrees));
  // Canvas point -> mask point: undo the turn about `centre`, then place.
  auto to_mask = [&](Point p) {
    const Point d = p - centre;
    // The inverse turn, with y downward: at 90 degrees the point (0, 1) below the centre reads (1,
    // 0), to the right in the mask, so the text runs down.
    const Point q{d.x * c + d.y * s, -d.x * s + d.y * c};
    return (q + centre - origin) * k;
  };
  // The full diagonal, not half, since the ink's centre need not be the mask's.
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
      const double cover = sum / (n * n);
      if (cover >= kFaintestCoverage) canvas.blend(x, y, colour, cover);
    }
  }
}

}  // namespace art
