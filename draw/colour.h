// Colours as the drawing keeps them: each part 0 to 1, the light already
// multiplied by the opacity, so that layers of antialiased and transparent
// pixels combine without dark fringes.
#pragma once

#include <cstdint>

namespace draw {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

namespace detail {
constexpr float channel(uint32_t value, int shift) {
  return static_cast<float>((value >> shift) & 0xFFu) / 255.0f;
}
}  // namespace detail

// Colour 0x00RRGGBB, opaque.
constexpr Rgba opaque(uint32_t rgb) {
  return {detail::channel(rgb, 16), detail::channel(rgb, 8), detail::channel(rgb, 0), 1.0f};
}

// Colour as the string records hold it, 0x00BBGGRR, opaque.
constexpr Rgba from_bgr(uint32_t bgr) {
  return {detail::channel(bgr, 0), detail::channel(bgr, 8), detail::channel(bgr, 16), 1.0f};
}

// An opaque colour from levels 0 to 255; fractions are kept, as shading makes them.
constexpr Rgba levels(double r, double g, double b) {
  return {static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0), 1.0f};
}
constexpr Rgba grey(double level) { return levels(level, level, level); }

// The same surface under `k` times the light: its opacity unchanged.
constexpr Rgba shaded(Rgba c, double k) {
  const auto f = static_cast<float>(k);
  return {c.r * f, c.g * f, c.b * f, c.a};
}

// The colour over `k` of a pixel (an edge's coverage): light and opacity scaled.
constexpr Rgba faded(Rgba c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

}  // namespace draw
