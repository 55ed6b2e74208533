#include "host/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/draw/text.h"
#include "host/error.h"
#include "host/render/font.h"
#include "host/render/geometry.h"

namespace gaugehost::render {

namespace {

// The ring bitmap's inside: where the texture shows.
constexpr uint32_t RING_WINDOW = 0x010101;

bool hidden(const ELEMENT_HEADER& e) { return (e.image_flags & IMAGE_HIDDEN) != 0; }
bool black_transparent(const ELEMENT_HEADER& e) { return (e.image_flags & IMAGE_TRANSPARENT_BLACK) != 0; }

// The map from a destination point to the source that turns a source about
// `source_centre` clockwise by `degrees`, shrinks it by (shrink_x, shrink_y)
// and puts `source_centre` on `centre`: the inverse of that placement.
Affine turned(double centre_x, double centre_y, double source_centre_x, double source_centre_y,
              double degrees, double shrink_x = 1.0, double shrink_y = 1.0) {
  const double radians = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(radians), s = std::sin(radians);
  // Source = S * R(-degrees) * (destination - centre) + source_centre.
  Affine m;
  m.xx = shrink_x * c;
  m.xy = shrink_x * s;
  m.yx = -shrink_y * s;
  m.yy = shrink_y * c;
  m.x0 = source_centre_x - (m.xx * centre_x + m.xy * centre_y);
  m.y0 = source_centre_y - (m.yx * centre_x + m.yy * centre_y);
  return m;
}

double usable_factor(double factor) { return std::isfinite(factor) && factor > 0.0 ? factor : 1.0; }

}  // namespace

void draw_needle(Canvas& canvas, const ELEMENT_NEEDLE& needle, std::span<const NONLINEARITY> table,
                 const Bitmap& bitmap, double value) {
  const ELEMENT_HEADER& e = needle.header;
  const PIXPOINT pivot = e.offset;
  // The bitmap's own pointing direction, from the pivot to the tip.
  const double drawn = direction(pivot.x, pivot.y, needle.tip.x, needle.tip.y);
  const std::vector<ScalePoint> scale = scale_of(table);
  const double wanted = scale_angle(scale, e.position, value);
  // Pixel centres: the pivot pixel's centre goes on the position pixel's.
  const Affine m =
      turned(e.position.x + 0.5, e.position.y + 0.5, pivot.x + 0.5, pivot.y + 0.5, wanted - drawn);
  canvas.draw_mapped(from_bitmap(bitmap, black_transparent(e)), m, 1);
}

void draw_string(Canvas& canvas, const ELEMENT_STRING& string, const std::string& text) {
  const Box box{string.header.position.x, string.header.position.y, string.box_size.x, string.box_size.y};
  Rgba background = from_bgr(string.background_colour);
  if (black_transparent(string.header) && (string.background_colour & 0xFFFFFFu) == 0) background = {};
  canvas.fill(box.x, box.y, box.width, box.height, background);
  draw::draw_centred(canvas, string_font(), box, text, from_bgr(string.text_colour));
}

void draw_sprite(Canvas& canvas, const ELEMENT_SPRITE& sprite, const Bitmap& texture, const Bitmap* ring,
                 double turn_value) {
  const ELEMENT_HEADER& e = sprite.header;
  const SPRITE_SOURCE& turning = sprite.group[2];
  const double degrees = std::isfinite(turn_value) ? sprite_angle(turn_value, turning.factor) : 0.0;
  const double shrink_x = usable_factor(sprite.texture_factor[0]);
  const double shrink_y = usable_factor(sprite.texture_factor[1]);
  const int samples = static_cast<int>(std::ceil(std::max(shrink_x, shrink_y)));
  const Canvas source = from_bitmap(texture, black_transparent(e));
  const double texture_x = texture.width / 2.0, texture_y = texture.height / 2.0;

  if (ring == nullptr) {
    // No ring to frame it: the texture turns about the offset pair, read as a
    // point of the background.
    canvas.draw_mapped(
        source, turned(e.offset.x, e.offset.y, texture_x, texture_y, degrees, shrink_x, shrink_y), samples);
    return;
  }
  // The ring stands with its top-left at the position; the texture's centre
  // goes on the ring's centre and shows only through the ring's window.
  Canvas texture_layer(ring->width, ring->height);
  texture_layer.draw_mapped(
      source,
      turned(ring->width / 2.0, ring->height / 2.0, texture_x, texture_y, degrees, shrink_x, shrink_y),
      samples);
  Canvas layer(ring->width, ring->height);
  for (int y = 0; y < ring->height; ++y)
    for (int x = 0; x < ring->width; ++x) {
      const uint32_t pixel = ring->at(x, y) & 0xFFFFFFu;
      if (pixel == 0) continue;
      layer.blend(x, y, opaque(pixel));
      if (pixel == RING_WINDOW) layer.blend(x, y, texture_layer.at(x, y));
    }
  canvas.draw(layer, e.position.x, e.position.y);
}

Canvas render_canvas(const Gauge& gauge) {
  const std::vector<ElementState>& elements = gauge.elements();
  if (!gauge.installed() || elements.empty())
    throw HostError(gauge.name() + ": not installed, nothing to draw");
  const ElementState& root = elements.front();
  if (!root.bitmap) {
    // Say why: the host noted what was wrong with the bitmap when it loaded it.
    std::string why;
    for (const std::string& problem : gauge.host().problems())
      if (problem.find("bitmap") != std::string::npos) why = " (" + problem + ")";
    throw HostError(gauge.name() + ": the background has no bitmap, so the gauge has no size" + why);
  }
  Canvas canvas(root.bitmap->width, root.bitmap->height);
  for (const ElementState& s : elements) {
    // The hidden bit is the module's to change: read from the record. The
    // rest as the host validated it.
    if (!s.model.usable || hidden(*s.element)) continue;
    const ELEMENT_HEADER& e = s.model.copy.header;
    switch (s.model.kind()) {
      case ELEMENT_KIND_STATIC_IMAGE:
      case ELEMENT_KIND_ICON:
        if (s.bitmap) canvas.draw(from_bitmap(*s.bitmap, black_transparent(e)), e.position.x, e.position.y);
        break;
      case ELEMENT_KIND_NEEDLE:
        if (s.bitmap) draw_needle(canvas, s.model.copy.needle, s.model.scale, *s.bitmap, s.value);
        break;
      case ELEMENT_KIND_STRING:
        draw_string(canvas, s.model.copy.string, s.text);
        break;
      case ELEMENT_KIND_SPRITE:
        if (s.bitmap) draw_sprite(canvas, s.model.copy.sprite, *s.bitmap, s.ring.get(), s.group_value[2]);
        break;
    }
  }
  return canvas;
}

Image render(const Gauge& gauge) { return render_canvas(gauge).to_image(); }

}  // namespace gaugehost::render
