// A picture under construction: colours in double precision, painted with
// anti-aliased shapes, rounded to 8-bit channels only when a bitmap is written.
#pragma once

#include <functional>
#include <vector>

#include "tools/art/geometry.h"
#include "tools/art/shapes.h"

namespace art {

struct Rgb {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

constexpr Rgb grey(double level) { return {level, level, level}; }
constexpr Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
constexpr Rgb scaled(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// Below this the eye sees nothing, but the host would: only exact black is
// transparent, so a whisper of colour on a black surround becomes a dark speck.
constexpr double kFaintestCoverage = 1.0 / 32.0;

// The colour a shape is painted with at a point.
using Shader = std::function<Rgb(Point)>;

enum class Edge {
  smooth,  // anti-aliased
  hard,    // a pixel is in or out, for edges that must meet another picture seamlessly
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb background = {});

  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
  void set(int x, int y, Rgb colour) { pixels_[index(x, y)] = colour; }
  // Lays `colour` over the pixel with the given opacity.
  void blend(int x, int y, Rgb colour, double opacity);

  void fill(const Shape& shape, Rgb colour, Edge edge = Edge::smooth);
  void fill(const Shape& shape, const Shader& shader, Edge edge = Edge::smooth);
  // Sets every pixel whose centre lies outside the shape to `colour`.
  void clear_outside(const Shape& shape, Rgb colour = {});

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }

  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

}  // namespace art
