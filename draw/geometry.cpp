#include "draw/geometry.h"

namespace draw {

double normalised_degrees(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  double a = std::fmod(degrees, 360.0);
  if (a < 0.0) a += 360.0;
  // fmod of a tiny negative angle plus 360 rounds to 360 itself; and no -0.
  if (a >= 360.0 || a == 0.0) a = 0.0;
  return a;
}

double angle_towards(Point from, Point to) {
  return normalised_degrees(std::atan2(to.x - from.x, from.y - to.y) * 180.0 / std::numbers::pi);
}

}  // namespace draw
