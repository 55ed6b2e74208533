/*
 * Composes pictures from premultiplied floating-point pixels and turns the result into 8-bit RGBA.
 * Filling, layering and mapped drawing all end in blend, which does the clipping, so callers may
 * pass positions partly or wholly outside. Mapped drawing works backwards: for each destination
 * pixel it asks the source for the colour at the matching points. Resizing is such a drawing onto
 * an empty canvas, and to_image comes last because it gives up the premultiplied form.
 */
#include "host/draw/canvas.h"

#include <algorithm>
#include <cmath>

namespace draw {

namespace {

// Rounds to the nearest step: 0.5 becomes 127.5 + 0.5, so 128.
uint8_t to_byte(float value) {
  const float clamped = std::clamp(value, 0.0f, 1.0f);
  return static_cast<uint8_t>(std::floor(clamped * 255.0f + 0.5f));
}

void accumulate(Rgba& sum, const Rgba& c, float k) {
  sum.r += c.r * k;
  sum.g += c.g * k;
  sum.b += c.b * k;
  sum.a += c.a * k;
}

}  // namespace

// Negative sides become 0 before the pixel count is taken from them, which relies on width_ and
// height_ being declared ahead of pixels_.
Canvas::Canvas(int width, int height, const Rgba& ground)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), ground) {}

void Canvas::blend(int x, int y, const Rgba& c) {
  // Transparent colour changes nothing, so it is dropped along with points outside.
  if (!contains(x, y) || c.a <= 0.0f) return;
  Rgba& d = at(x, y);
  const float keep = 1.0f - c.a;
  // The new colour is already multiplied by its alpha, so only the old one is scaled. Half-opaque
  // red (0.5, 0, 0, 0.5) over opaque white gives (1, 0.5, 0.5, 1).
  d = {c.r + d.r * keep, c.g + d.g * keep, c.b + d.b * keep, c.a + d.a * keep};
}

void Canvas::fill(int x, int y, int width, int height, const Rgba& colour) {
  const int x1 = std::min(x + width, width_), y1 = std::min(y + height, height_);
  for (int j = std::max(y, 0); j < y1; ++j)
    for (int i = std::max(x, 0); i < x1; ++i) blend(i, j, colour);
}

void Canvas::draw(const Canvas& layer, int x, int y) {
  for (int j = 0; j < layer.height(); ++j)
    for (int i = 0; i < layer.width(); ++i) blend(x + i, y + j, layer.at(i, j));
}

Rgba Canvas::sample(double x, double y, bool clamp_edges) const {
  if (width_ == 0 || height_ == 0) return {};
  // Pixel centres sit at half-integers.
  double u = x - 0.5, v = y - 0.5;
  if (clamp_edges) {
    u = std::clamp(u, 0.0, width_ - 1.0);
    v = std::clamp(v, 0.0, height_ - 1.0);
  }
  const double fu = std::floor(u), fv = std::floor(v);
  // Written as a negation so that NaN fails too, and done before the casts to int. -1 is let
  // through because the neighbour at 0 still counts: x = 0.25 gives u = -0.25, and the edge pixel
  // weighs 0.75.
  if (!(fu >= -1.0 && fv >= -1.0 && fu < width_ && fv < height_)) return {};
  const int i = static_cast<int>(fu), j = static_cast<int>(fv);
  const auto tx = static_cast<float>(u - fu), ty = static_cast<float>(v - fv);
  Rgba sum;
  const auto take = [&](int pi, int pj, float weight) {
    if (weight > 0.0f && contains(pi, pj)) accumulate(sum, at(pi, pj), weight);
  };
  take(i, j, (1.0f - tx) * (1.0f - ty));
  take(i + 1, j, tx * (1.0f - ty));
  take(i, j + 1, (1.0f - tx) * ty);
  take(i + 1, j + 1, tx * ty);
  return sum;
}

void Canvas::draw_mapped(const Canvas& source, const Affine& m, int samples, bool clamp_edges) {
  samples = std::clamp(samples, 1, 16);
  const float weight = 1.0f / static_cast<float>(samples * samples);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Rgba sum;
      for (int sj = 0; sj < samples; ++sj) {
        // Points sit at the centres of equal cells: with 2 samples, at 0.25 and 0.75 of the pixel.
        const double dy = y + (sj + 0.5) / samples;
        for (int si = 0; si < samples; ++si) {
          const double dx = x + (si + 0.5) / samples;
          accumulate(sum,
                     source.sample(m.xx * dx + m.xy * dy + m.x0, m.yx * dx + m.yy * dy + m.y0, clamp_edges),
                     1.0f);
        }
      }
      blend(x, y, faded(sum, weight));
    }
  }
}

Image Canvas::to_image() const {
  Image image;
  image.width = width_;
  image.height = height_;
  image.rgba.reserve(pixels_.size() * 4);
  for (const Rgba& c : pixels_) {
    const uint8_t alpha = to_byte(c.a);
    // Alpha that rounds to 0 is written as plain zeros, which also keeps the divisions below away
    // from a zero alpha.
    if (alpha == 0) {
      image.rgba.insert(image.rgba.end(), {0, 0, 0, 0});
      continue;
    }
    const float a = c.a;
    image.rgba.insert(image.rgba.end(), {to_byte(c.r / a), to_byte(c.g / a), to_byte(c.b / a), alpha});
  }
  return image;
}

Canvas resized(const Canvas& source, int width, int height) {
  Canvas result(width, height);
  if (width <= 0 || height <= 0 || source.width() == 0 || source.height() == 0) return result;
  const double kx = static_cast<double>(source.width()) / width;
  const double ky = static_cast<double>(source.height()) / height;
  // Enough points per pixel to visit every source pixel it covers.
  const int samples = static_cast<int>(std::ceil(std::max({kx, ky, 1.0})));
  // Shrinking 400 pixels to 100 gives kx = 4 and 4 samples; the first lies at 0.125 and maps to
  // 0.5, the centre of source pixel 0.
  result.draw_mapped(source, Affine{kx, 0, 0, 0, ky, 0}, samples, true);
  return result;
}

Canvas scaled(const Canvas& source, double factor) {
  if (factor == 1.0) return source;
  // At least one pixel stays: 3 x 0.1 rounds to 0 and becomes 1.
  const auto side = [&](int n) { return std::max(1, static_cast<int>(std::lround(n * factor))); };
  return resized(source, side(source.width()), side(source.height()));
}

}  // namespace draw
