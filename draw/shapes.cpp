/*
 * Builds shapes as closures that return a signed distance, paired with a box that limits where
 * callers need to look. The closures own their parameters, so a Shape may outlive the arguments it
 * was made from. bar() is built on polygon(), and subtract() combines two existing distance
 * functions.
 */
#include "draw/shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace draw {

Shape circle(Point centre, double radius) {
  return {[centre, radius](Point p) { return length(p - centre) - radius; },
          {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius}};
}

Shape ring(Point centre, double inner_radius, double outer_radius) {
  return {
      [centre, inner_radius, outer_radius](Point p) {
        const double d = length(p - centre);
        // The larger distance wins, so a point must be inside both limits. With radii 8 and 10, d
        // = 9 gives -1 and d = 5 gives 3.
        return std::max(inner_radius - d, d - outer_radius);
      },
      {centre.x - outer_radius, centre.y - outer_radius, centre.x + outer_radius, centre.y + outer_radius}};
}

Shape rounded_rect(Bounds box, double corner_radius) {
  const Point centre{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
  // Half the size of the inner box on whose corners the rounding circles are centred. Expects a
  // radius of at most half the shorter side.
  const Point half{(box.x1 - box.x0) / 2.0 - corner_radius, (box.y1 - box.y0) / 2.0 - corner_radius};
  return {[centre, half, corner_radius](Point p) {
            const Point q{std::abs(p.x - centre.x) - half.x, std::abs(p.y - centre.y) - half.y};
            const Point outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
            // The first term measures outside the inner box, the second is the depth within it.
            // For a 20 by 10 box with radius 2, the centre has q = (-8, -3) and yields -5, its
            // distance to the long sides.
            return length(outside) + std::min(std::max(q.x, q.y), 0.0) - corner_radius;
          },
          box};
}

Shape polygon(std::vector<Point> vertices) {
  Bounds bounds{vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
  for (const Point& v : vertices) {
    bounds = {std::min(bounds.x0, v.x), std::min(bounds.y0, v.y), std::max(bounds.x1, v.x),
              std::max(bounds.y1, v.y)};
  }
  return {[v = std::move(vertices)](Point p) {
            // Nearest edge for the magnitude, crossings of a ray for the sign.
            double nearest = dot(p - v[0], p - v[0]);
            bool inside = false;
            // j trails i and starts at the last vertex, so the closing edge is included.
            for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
              const Point edge = v[j] - v[i];
              const Point w = p - v[i];
              // The clamp keeps the foot of the perpendicular on the edge; past an end, the
              // distance is to the vertex.
              const Point off = w - edge * std::clamp(dot(w, edge) / dot(edge, edge), 0.0, 1.0);
              nearest = std::min(nearest, dot(off, off));
              const bool up = p.y >= v[i].y;
              const bool down = p.y < v[j].y;
              const bool right = cross(edge, w) > 0.0;
              // One end is compared with >= and the other with <, so a vertex level with p is not
              // counted twice. The side test flips with the edge's direction, which is why either
              // vertex order works.
              if ((up && down && right) || (!up && !down && !right)) inside = !inside;
            }
            return (inside ? -1.0 : 1.0) * std::sqrt(nearest);
          },
          bounds};
}

Shape bar(Point from, Point to, double width) {
  const Point along = to - from;
  // Perpendicular to the stroke and half its width long: along (10, 0) with width 4 gives (0, 2).
  // The ends must differ, as their distance is a divisor.
  const Point side = Point{-along.y, along.x} * (width / 2.0 / length(along));
  return polygon({from + side, to + side, to - side, from - side});
}

Shape ellipse_outline(Point centre, double radius_x, double radius_y, double degrees, double width) {
  const double c = std::cos(radians(degrees));
  const double s = std::sin(radians(degrees));
  const double reach = std::max(radius_x, radius_y) + width;
  return {[=](Point p) {
            const Point d = p - centre;
            const Point q{d.x * c + d.y * s, -d.x * s + d.y * c};
            // The implicit function over its gradient: close enough to the true
            // distance near the curve, which is all an outline needs.
            const double f = q.x * q.x / (radius_x * radius_x) + q.y * q.y / (radius_y * radius_y) - 1.0;
            const Point g{2.0 * q.x / (radius_x * radius_x), 2.0 * q.y / (radius_y * radius_y)};
            // The gradient vanishes at the centre; the floor avoids dividing by zero and makes
            // that point far outside the stroke.
            const double gl = std::max(length(g), 1e-9);
            return std::abs(f / gl) - width / 2.0;
          },
          {centre.x - reach, centre.y - reach, centre.x + reach, centre.y + reach}};
}

Shape subtract(Shape shape, Shape hole) {
  Bounds bounds = shape.bounds;
  return {[s = std::move(shape.distance), h = std::move(hole.distance)](Point p) {
            // Negating the hole's distance swaps its inside and outside. A point 3 deep in the
            // shape and 2 deep in the hole gives max(-3, 2) = 2, outside.
            return std::max(s(p), -h(p));
          },
          bounds};
}

}  // namespace draw
