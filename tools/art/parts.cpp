#include "tools/art/parts.h"

#include <algorithm>
#include <cmath>

namespace art {

namespace {

// Toward the panel light: up, to the left and well in front.
struct Light {
  double x, y, z;
};
constexpr Light kLight{-0.45, -0.65, 1.0};

double lit_fraction(double nx, double ny, double nz) {
  const double n = std::sqrt(kLight.x * kLight.x + kLight.y * kLight.y + kLight.z * kLight.z);
  return std::max(0.0, (nx * kLight.x + ny * kLight.y + nz * kLight.z) / n);
}

Rgba shade(const Rgba& colour, double brightness) { return shaded(colour, brightness); }

Point unit(Point p) {
  const double l = length(p);
  return l > 0.0 ? p * (1.0 / l) : Point{0.0, 0.0};
}

}  // namespace

double lighting(Point lean, double tilt_degrees) {
  const double t = radians(tilt_degrees);
  const double flat = lit_fraction(0.0, 0.0, 1.0);
  const double lit = lit_fraction(lean.x * std::sin(t), lean.y * std::sin(t), std::cos(t));
  // Some light reaches every face from the room around.
  return 0.35 + 0.65 * lit / flat;
}

void fill_raised(Canvas& canvas, const Shape& shape, Rgba colour, double bevel) {
  fill(canvas, shape, [&](Point p) {
    const double depth = -shape.distance(p);
    if (depth >= bevel) return colour;
    const double h = 0.01;
    const Point outward = unit({shape.distance({p.x + h, p.y}) - shape.distance({p.x - h, p.y}),
                                shape.distance({p.x, p.y + h}) - shape.distance({p.x, p.y - h})});
    const double tilt = 70.0 * (1.0 - std::max(depth, 0.0) / bevel);
    return shade(colour, lighting(outward, tilt));
  });
}

void fill_recess_wall(Canvas& canvas, Point centre, double inner, double outer, Rgba colour) {
  fill(canvas, ring(centre, inner, outer), [&](Point p) {
    const Point inward = unit(centre - p);
    return shade(colour, lighting(inward, 45.0));
  });
}

void fill_moulding(Canvas& canvas, Point centre, double inner, double outer, Rgba colour) {
  fill(canvas, ring(centre, inner, outer), [&](Point p) {
    const double t = std::clamp((length(p - centre) - inner) / (outer - inner), 0.0, 1.0);
    // Across the moulding the face turns from inward through flat to outward.
    const double tilt = (t - 0.5) * 2.0 * 65.0;
    const Point outward = unit(p - centre);
    return shade(colour, lighting(tilt >= 0.0 ? outward : outward * -1.0, std::abs(tilt)));
  });
}

void draw_screw(Canvas& canvas, Point centre, double radius, double slot_degrees) {
  fill_recess_wall(canvas, centre, radius - 0.5, radius + 1.2, grey(70));
  fill(canvas, circle(centre, radius), [&](Point p) {
    const Point d = (p - centre) * (1.0 / radius);
    const double r = std::min(length(d), 1.0);
    // A low dome: the rim leans out by up to 40 degrees.
    const double tilt = 40.0 * r;
    const double base = lighting(unit(d), tilt);
    // A soft glint where the dome faces the light.
    const double glint = std::exp(-(std::pow(d.x + 0.35, 2) + std::pow(d.y + 0.45, 2)) / 0.08);
    return grey(std::min(255.0, 105.0 * base + 60.0 * glint));
  });
  const Point along = direction(slot_degrees) * (radius * 0.92);
  const double width = std::max(1.2, radius * 0.28);
  fill(canvas, bar(centre - along, centre + along, width), grey(18));
  // The slot's far wall catches the light.
  const Point lip = unit({along.y, -along.x});
  const Point toward_light = unit({kLight.x, kLight.y});
  const Point side = dot(lip, toward_light) < 0.0 ? lip : lip * -1.0;
  const Point offset = side * (width / 2.0 - 0.35);
  fill(canvas, bar(centre - along * 0.85 + offset, centre + along * 0.85 + offset, 0.7), grey(120));
}

}  // namespace art
