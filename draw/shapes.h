// Shapes as signed distance functions: negative inside, positive outside, in
// pixels. The distance gives each edge pixel its coverage, and lets shading
// know how deep inside a shape a point lies.
#pragma once

#include <functional>
#include <vector>

#include "draw/geometry.h"

namespace draw {

struct Shape {
  std::function<double(Point)> distance;
  Bounds bounds;  // every point inside lies within
};

Shape circle(Point centre, double radius);
Shape ring(Point centre, double inner_radius, double outer_radius);
Shape rounded_rect(Bounds box, double corner_radius);
// Any simple polygon of at least one vertex, vertices in either order.
Shape polygon(std::vector<Point> vertices);
// A straight stroke with square-cut ends.
Shape bar(Point from, Point to, double width);
// The outline of an ellipse turned `degrees` clockwise.
Shape ellipse_outline(Point centre, double radius_x, double radius_y, double degrees, double width);
// Points inside `shape` but not inside `hole`.
Shape subtract(Shape shape, Shape hole);

}  // namespace draw
