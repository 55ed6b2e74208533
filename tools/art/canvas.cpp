/*
 * Paints shapes into a grid of colours by asking, for each pixel centre, how far it lies from the
 * shape's edge, negative meaning inside. Both fills end in the shader version, which turns
 * distance into coverage and passes it to blend() as opacity.
 */
#include "tools/art/canvas.h"

#include <algorithm>
#include <cmath>

namespace art {

namespace {

double coverage(double distance, Edge edge) {
  if (edge == Edge::hard) return distance < 0.0 ? 1.0 : 0.0;
  // A centre on the edge gets 0.5; one 0.48 outside gets 0.02, under the 1/32 floor, and so
  // nothing.
  const double c = std::clamp(0.5 - distance, 0.0, 1.0);
  return c < kFaintestCoverage ? 0.0 : c;
}

}  // namespace

Canvas::Canvas(int width, int height, Rgb background)
    : width_(width),
      height_(height),
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), background) {}

void Canvas::blend(int x, int y, Rgb colour, double opacity) {
  if (!contains(x, y) || opacity <= 0.0) return;
  Rgb& p = pixels_[index(x, y)];
  p = opacity >= 1.0 ? colour : mix(p, colour, opacity);
}

void Canvas::fill(const Shape& shape, Rgb colour, Edge edge) {
  fill(
      shape, [colour](Point) { return colour; }, edge);
}

void Canvas::fill(const Shape& shape, const Shader& shader, Edge edge) {
  // The extra pixel leaves room for the soft edge; clamping leaves the loops empty for a shape off
  // the canvas.
  const int x0 = std::max(0, static_cast<int>(std::floor(shape.bounds.x0 - 1.0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(shape.bounds.y0 - 1.0)));
  const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(shape.bounds.x1 + 1.0)));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(shape.bounds.y1 + 1.0)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const Point p = pixel_centre(x, y);
      const double c = coverage(shape.distance(p), edge);
      if (c > 0.0) blend(x, y, shader(p), c);
    }
  }
}

void Canvas::clear_outside(const Shape& shape, Rgb colour) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Exact complement of a hard fill, which paints only below zero.
      if (shape.distance(pixel_centre(x, y)) >= 0.0) set(x, y, colour);
    }
  }
}

}  // namespace art
