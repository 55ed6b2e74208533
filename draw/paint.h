// Filling shapes (shapes.h) on a canvas, their edges antialiased from the
// distance to the outline.
#pragma once

#include <functional>

#include "draw/canvas.h"
#include "draw/shapes.h"

namespace draw {

// Below this the eye sees nothing, but a host would: exact black may be
// transparent there, so a whisper of colour on a black surround becomes a
// dark speck. Edge pixels covered less are left alone.
constexpr double FAINTEST_COVERAGE = 1.0 / 32.0;

// The colour a shape is painted with at a point.
using Shader = std::function<Rgba(Point)>;

enum class Edge {
  smooth,  // antialiased
  hard,    // a pixel is in or out, for edges that must meet another picture seamlessly
};

void fill(Canvas& canvas, const Shape& shape, const Rgba& colour, Edge edge = Edge::smooth);
void fill(Canvas& canvas, const Shape& shape, const Shader& shader, Edge edge = Edge::smooth);

// Sets every pixel whose centre lies outside the shape to `colour`.
void clear_outside(Canvas& canvas, const Shape& shape, const Rgba& colour = {});

}  // namespace draw
