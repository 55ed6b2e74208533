// Where needles and turning textures point. Angles are in degrees clockwise
// from straight up on the picture (y grows downward), from 0 up to 360.
#pragma once

#include <span>
#include <vector>

#include "frame/records/elements.h"

namespace gaugehost::render {

// One point of a needle's scale: the needle points at (x, y) for `value`.
struct ScalePoint {
  double x = 0;
  double y = 0;
  double value = 0;
};

// The direction from (from_x, from_y) toward (to_x, to_y).
double direction(double from_x, double from_y, double to_x, double to_y);

// The angle a needle turning about `pivot` shows `value` at. Between two
// neighbouring points (in increasing value) the angle moves linearly with the
// value, clockwise from the lower point's direction to the higher one's; values
// beyond either end stay at that end, and a value that is not a number stays at
// the first point. An empty scale points straight up.
double scale_angle(std::span<const ScalePoint> scale, PIXPOINT pivot, double value);

// A needle's scale table, as the host copied it from the module.
std::vector<ScalePoint> scale_of(std::span<const NONLINEARITY> table);

// The angle a sprite's texture turns by, from its turning group's value and
// factor. The product is a turn counter-clockwise (mathematically positive),
// so the navigator's factor -1 turns its arrow clockwise by the bearing.
double sprite_angle(double value, double factor);

}  // namespace gaugehost::render
