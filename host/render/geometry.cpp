/*
 * Turns positions and table values into angles in degrees, from 0 up to but not including 360,
 * clockwise from straight up. scale_of copies a needle's table into points, scale_angle finds the
 * segment holding a value and interpolates between the directions of its two ends, and normalised
 * brings sums and differences back into range.
 */
#include "host/render/geometry.h"

#include <cmath>
#include <numbers>

namespace gaugehost::render {

namespace {

// More points than a dial could use: a record claiming more is broken.
constexpr UINT32 MAX_SCALE_POINTS = 256;

double normalised(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  double a = std::fmod(degrees, 360.0);
  if (a < 0.0) a += 360.0;
  // fmod of a tiny negative angle plus 360 rounds to 360 itself; and no -0.
  if (a >= 360.0 || a == 0.0) a = 0.0;
  return a;
}

}  // namespace

double direction(double from_x, double from_y, double to_x, double to_y) {
  // With x first and y negated, atan2 measures clockwise from up: a point straight to the right
  // gives atan2(1, 0), which is 90.
  return normalised(std::atan2(to_x - from_x, from_y - to_y) * 180.0 / std::numbers::pi);
}

double scale_angle(std::span<const ScalePoint> scale, PIXPOINT pivot, double value) {
  if (scale.empty()) return 0.0;
  const auto angle_of = [&](const ScalePoint& p) { return direction(pivot.x, pivot.y, p.x, p.y); };
  if (std::isnan(value) || value <= scale.front().value) return angle_of(scale.front());
  for (size_t i = 0; i + 1 < scale.size(); ++i) {
    const ScalePoint& low = scale[i];
    const ScalePoint& high = scale[i + 1];
    if (value >= high.value) continue;
    // Segments whose values do not rise are passed over, which also keeps the division below from
    // dividing by zero.
    if (value < low.value || !(high.value > low.value)) continue;
    const double from = angle_of(low);
    const double sweep = normalised(angle_of(high) - from);
    return normalised(from + (value - low.value) / (high.value - low.value) * sweep);
  }
  return angle_of(scale.back());
}

std::vector<ScalePoint> scale_of(const ELEMENT_NEEDLE& needle) {
  std::vector<ScalePoint> scale;
  if (needle.scale == nullptr || needle.scale_count > MAX_SCALE_POINTS) return scale;
  for (UINT32 i = 0; i < needle.scale_count; ++i) {
    const NONLINEARITY& n = needle.scale[i];
    scale.push_back({static_cast<double>(n.point.x), static_cast<double>(n.point.y), n.value});
  }
  return scale;
}

double sprite_angle(double value, double factor) { return normalised(-(value * factor)); }

}  // namespace gaugehost::render
