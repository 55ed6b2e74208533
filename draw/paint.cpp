/*
 * Paints a shape by measuring the distance at pixel centres, turning it into coverage and blending
 * the colour faded by that. The flat-colour fill() wraps its colour in a shader for the other
 * overload, while clear_outside() overwrites pixels without blending.
 */
#include "draw/paint.h"

#include <algorithm>
#include <cmath>

namespace draw {

namespace {

float coverage(double distance, Edge edge) {
  if (edge == Edge::hard) return distance < 0.0 ? 1.0f : 0.0f;
  // A ramp one pixel wide across the outline: distance -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
  const double c = std::clamp(0.5 - distance, 0.0, 1.0);
  return c < FAINTEST_COVERAGE ? 0.0f : static_cast<float>(c);
}

}  // namespace

void fill(Canvas& canvas, const Shape& shape, const Rgba& colour, Edge edge) {
  fill(
      canvas, shape, [colour](Point) { return colour; }, edge);
}

void fill(Canvas& canvas, const Shape& shape, const Shader& shader, Edge edge) {
  // The extra pixel keeps the outer half of the ramp, which lies beyond the bounds.
  const int x0 = std::max(0, static_cast<int>(std::floor(shape.bounds.x0 - 1.0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(shape.bounds.y0 - 1.0)));
  const int x1 = std::min(canvas.width() - 1, static_cast<int>(std::ceil(shape.bounds.x1 + 1.0)));
  const int y1 = std::min(canvas.height() - 1, static_cast<int>(std::ceil(shape.bounds.y1 + 1.0)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const Point p = pixel_centre(x, y);
      const float c = coverage(shape.distance(p), edge);
      if (c > 0.0f) canvas.blend(x, y, faded(shader(p), c));
    }
  }
}

void clear_outside(Canvas& canvas, const Shape& shape, const Rgba& colour) {
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (shape.distance(pixel_centre(x, y)) >= 0.0) canvas.at(x, y) = colour;
    }
  }
}

}  // namespace draw
