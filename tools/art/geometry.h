// Plane geometry in bitmap coordinates: x to the right, y downward, pixel (i, j)
// covering [i, i + 1) x [j, j + 1), so its centre is (i + 0.5, j + 0.5).
#pragma once

#include <cmath>
#include <numbers>

namespace art {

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

inline double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Gauge angles run clockwise from straight up, as the host turns its needles.
inline Point direction(double degrees) {
  const double a = radians(degrees);
  return {std::sin(a), -std::cos(a)};
}

// The gauge angle of the line from one pixel to another, in [0, 360).
inline double angle_towards(int from_x, int from_y, int to_x, int to_y) {
  const double a = std::atan2(to_x - from_x, from_y - to_y) * 180.0 / std::numbers::pi;
  return a < 0.0 ? a + 360.0 : a;
}

struct Box {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
};

}  // namespace art
