/*
 * Works out needle and sprite angles, leaving the angle arithmetic to the drawing library. A
 * needle's table goes through scale_of to scale_angle, which picks the segment holding the value
 * and interpolates along it.
 */
#include "host/render/needle_geometry.h"

#include <cmath>

#include "draw/geometry.h"

namespace gaugehost::render {

double direction(double from_x, double from_y, double to_x, double to_y) {
  return draw::angle_towards({from_x, from_y}, {to_x, to_y});
}

double scale_angle(std::span<const ScalePoint> scale, PIXPOINT pivot, double value) {
  if (scale.empty()) return 0.0;
  const auto angle_of = [&](const ScalePoint& p) { return direction(pivot.x, pivot.y, p.x, p.y); };
  if (std::isnan(value) || value <= scale.front().value) return angle_of(scale.front());
  for (size_t i = 0; i + 1 < scale.size(); ++i) {
    const ScalePoint& low = scale[i];
    const ScalePoint& high = scale[i + 1];
    if (value >= high.value) continue;
    if (value < low.value || !(high.value > low.value)) continue;
    const double from = angle_of(low);
    // Normalising the difference keeps the sweep clockwise across zero: from 350 to 10 is -340,
    // which becomes 20, so a value halfway between points at 350 + 10, that is 0.
    const double sweep = draw::normalised_degrees(angle_of(high) - from);
    return draw::normalised_degrees(from + (value - low.value) / (high.value - low.value) * sweep);
  }
  return angle_of(scale.back());
}

std::vector<ScalePoint> scale_of(std::span<const NONLINEARITY> table) {
  std::vector<ScalePoint> scale;
  for (const NONLINEARITY& n : table)
    scale.push_back({static_cast<double>(n.point.x), static_cast<double>(n.point.y), n.value});
  return scale;
}

double sprite_angle(double value, double factor) { return draw::normalised_degrees(-(value * factor)); }

}  // namespace gaugehost::render
