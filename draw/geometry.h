// Plane geometry in picture coordinates: x to the right, y downward, pixel
// (i, j) covering [i, i + 1) x [j, j + 1), so its centre is (i + 0.5, j + 0.5).
// Angles are in degrees clockwise from straight up, as gauges turn needles.
#pragma once

#include <cmath>
#include <numbers>

namespace draw {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
constexpr Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
constexpr double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
constexpr double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double length(Point a) { return std::hypot(a.x, a.y); }

constexpr Point pixel_centre(int x, int y) { return {x + 0.5, y + 0.5}; }

constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// The unit vector `degrees` clockwise from straight up.
inline Point direction(double degrees) {
  const double a = radians(degrees);
  return {std::sin(a), -std::cos(a)};
}

// The angle in [0, 360); one that is not finite counts as 0.
double normalised_degrees(double degrees);

// The angle of the line from `from` toward `to`, in [0, 360).
double angle_towards(Point from, Point to);

// A rectangle of the plane, from its top-left (x0, y0) to its bottom-right.
struct Bounds {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

}  // namespace draw
