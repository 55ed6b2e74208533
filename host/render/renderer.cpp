#include "host/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "draw/text.h"
#include "host/base/error.h"
#include "host/render/needle_geometry.h"
#include "host/render/string_font.h"

namespace gaugehost::render {

namespace {

// The ring bitmap's inside: where the texture shows.
constexpr uint32_t RING_WINDOW = 0x010101;

// More points per pixel than this add nothing draw_mapped would take.
constexpr double MOST_SAMPLES = 16.0;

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

// The pixels of `picture` within a rectangle of the plane, which a module's
// record may put anywhere.
Box placed(int64_t x, int64_t y, int64_t width, int64_t height, const Box& picture) {
  const int64_t x0 = std::max<int64_t>(x, picture.x), y0 = std::max<int64_t>(y, picture.y);
  const int64_t x1 = std::min<int64_t>(x + width, int64_t{picture.x} + picture.width);
  const int64_t y1 = std::min<int64_t>(y + height, int64_t{picture.y} + picture.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// A needle's bitmap placed: from the picture to the bitmap.
Affine needle_map(const ELEMENT_NEEDLE& needle, std::span<const NONLINEARITY> table, double value) {
  const ELEMENT_HEADER& e = needle.header;
  const PIXPOINT pivot = e.offset;
  // The bitmap's own pointing direction, from the pivot to the tip.
  const double drawn = direction(pivot.x, pivot.y, needle.tip.x, needle.tip.y);
  const std::vector<ScalePoint> scale = scale_of(table);
  const double wanted = scale_angle(scale, e.position, value);
  // Pixel centres: the pivot pixel's centre goes on the position pixel's.
  return turned(e.position.x + 0.5, e.position.y + 0.5, pivot.x + 0.5, pivot.y + 0.5, wanted - drawn);
}

// A sprite's texture placed: from the picture (or, with a ring, from the
// ring) to the texture, with its points per pixel.
struct SpriteMap {
  Affine to_texture;
  int samples = 1;
};

SpriteMap sprite_map(const ELEMENT_SPRITE& sprite, const Canvas& texture, const Bitmap* ring,
                     double turn_value) {
  const ELEMENT_HEADER& e = sprite.header;
  const SPRITE_SOURCE& turning = sprite.group[2];
  const double degrees = std::isfinite(turn_value) ? sprite_angle(turn_value, turning.factor) : 0.0;
  const double shrink_x = usable_factor(sprite.texture_factor[0]);
  const double shrink_y = usable_factor(sprite.texture_factor[1]);
  const int samples = static_cast<int>(std::min(std::ceil(std::max(shrink_x, shrink_y)), MOST_SAMPLES));
  const double texture_x = texture.width() / 2.0, texture_y = texture.height() / 2.0;
  // No ring to frame it: the texture turns about the offset pair, read as a
  // point of the background. With one, the texture's centre goes on the
  // ring's centre.
  if (ring == nullptr)
    return {turned(e.offset.x, e.offset.y, texture_x, texture_y, degrees, shrink_x, shrink_y), samples};
  return {turned(ring->width / 2.0, ring->height / 2.0, texture_x, texture_y, degrees, shrink_x, shrink_y),
          samples};
}

// A needle turns about its pivot (the header's offset inside its bitmap, put
// on the header's position) until the line from pivot to tip points where its
// scale puts the value. A sprite's texture turns by its third group's value
// times that group's factor (sprite_angle) and shrinks by the texture factors.
// With a ring (the bitmap whose id is the texture's plus 3) the ring's top-left
// stands at the position, the texture's centre on the ring's centre, seen
// through the ring's (1, 1, 1) window with the ring drawn over it; the offset
// pair is then unused, as it only repeats the ring's centre rounded up. With no
// ring, the offset pair is where on the background the texture's centre goes.
void draw_needle(Canvas& canvas, const ELEMENT_NEEDLE& needle, std::span<const NONLINEARITY> table,
                 const Layer& bitmap, double value, std::span<const Box> clips) {
  const Affine m = needle_map(needle, table, value);
  for (const Box& clip : clips) canvas.draw_mapped(bitmap.canvas, bitmap.paint, m, 1, clip);
}

void draw_string(Canvas& canvas, const ELEMENT_STRING& string, const std::string& text,
                 std::span<const Box> clips) {
  const Box box{string.header.position.x, string.header.position.y, string.box_size.x, string.box_size.y};
  Rgba background = from_bgr(string.background_colour);
  if (black_transparent(string.header) && (string.background_colour & 0xFFFFFFu) == 0) background = {};
  for (const Box& clip : clips) {
    const Box filled = draw::intersection(box, clip);
    if (filled.empty()) continue;
    canvas.fill(filled.x, filled.y, filled.width, filled.height, background);
    draw::draw_centred(canvas, string_font(), box, text, from_bgr(string.text_colour), clip);
  }
}

void draw_sprite(Canvas& canvas, const ELEMENT_SPRITE& sprite, const Layer& texture, const Bitmap* ring,
                 const Layer* ring_layer, double turn_value, std::span<const Box> clips) {
  const ELEMENT_HEADER& e = sprite.header;
  if (ring == nullptr || ring_layer == nullptr) ring = nullptr;
  const SpriteMap map = sprite_map(sprite, texture.canvas, ring, turn_value);
  if (ring == nullptr) {
    for (const Box& clip : clips)
      canvas.draw_mapped(texture.canvas, texture.paint, map.to_texture, map.samples, clip);
    return;
  }
  // The ring stands with its top-left at the position; the texture shows
  // only through the ring's window.
  Canvas texture_layer, layer;
  for (const Box& clip : clips) {
    const Box area =
        placed(e.position.x, e.position.y, ring->width, ring->height, draw::intersection(clip, canvas.box()));
    if (area.empty()) continue;
    if (layer.width() == 0) {
      texture_layer = Canvas(ring->width, ring->height);
      layer = Canvas(ring->width, ring->height);
    }
    const Box inside{static_cast<int>(int64_t{area.x} - e.position.x),
                     static_cast<int>(int64_t{area.y} - e.position.y), area.width, area.height};
    texture_layer.draw_mapped(texture.canvas, texture.paint, map.to_texture, map.samples, inside);
    for (int y = inside.y; y < inside.bottom(); ++y)
      for (int x = inside.x; x < inside.right(); ++x) {
        const uint32_t pixel = ring->at(x, y) & 0xFFFFFFu;
        if (pixel == 0) continue;
        layer.blend(x, y, ring_layer->canvas.at(x, y));
        if (pixel == RING_WINDOW) layer.blend(x, y, texture_layer.at(x, y));
      }
    canvas.draw(layer, e.position.x, e.position.y, area);
  }
}

}  // namespace

Box picture_box(const Gauge& gauge) {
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
  return {0, 0, root.bitmap->width, root.bitmap->height};
}

// The hidden bit is the module's to change: read from the record. The rest
// as the host validated it.
bool shown(const ElementState& s) { return s.model.usable && !hidden(*s.element); }

Box element_box(const ElementState& s, const Box& picture) {
  if (!shown(s)) return {};
  const ELEMENT_HEADER& e = s.model.copy.header;
  switch (s.model.kind()) {
    case ELEMENT_KIND_STATIC_IMAGE:
    case ELEMENT_KIND_ICON: {
      if (!s.bitmap) return {};
      const Box painted = layer_of(s.bitmap, black_transparent(e))->paint.painted;
      return placed(int64_t{e.position.x} + painted.x, int64_t{e.position.y} + painted.y, painted.width,
                    painted.height, picture);
    }
    case ELEMENT_KIND_NEEDLE: {
      if (!s.bitmap) return {};
      const Box painted = layer_of(s.bitmap, black_transparent(e), true)->paint.painted;
      return draw::intersection(
          draw::mapped_box(needle_map(s.model.copy.needle, s.model.scale, s.value), painted), picture);
    }
    case ELEMENT_KIND_STRING:
      return placed(e.position.x, e.position.y, s.model.copy.string.box_size.x,
                    s.model.copy.string.box_size.y, picture);
    case ELEMENT_KIND_SPRITE: {
      if (!s.bitmap) return {};
      if (s.ring) return placed(e.position.x, e.position.y, s.ring->width, s.ring->height, picture);
      const std::shared_ptr<const Layer> texture = layer_of(s.bitmap, black_transparent(e), true);
      const SpriteMap map = sprite_map(s.model.copy.sprite, texture->canvas, nullptr, s.group_value[2]);
      return draw::intersection(draw::mapped_box(map.to_texture, texture->paint.painted), picture);
    }
  }
  return {};
}

std::vector<Box> element_bands(const ElementState& s, const Box& picture, int rows) {
  rows = std::max(rows, 1);
  std::vector<Box> bands(static_cast<size_t>((int64_t{picture.height} + rows - 1) / rows));
  const Box whole = element_box(s, picture);
  if (whole.empty()) return bands;
  const ELEMENT_HEADER& e = s.model.copy.header;
  // Where the element is drawn through a map, each band's own share of it.
  std::optional<Affine> map;
  Box painted;
  if (s.model.kind() == ELEMENT_KIND_NEEDLE) {
    map = needle_map(s.model.copy.needle, s.model.scale, s.value);
    painted = layer_of(s.bitmap, black_transparent(e), true)->paint.painted;
  } else if (s.model.kind() == ELEMENT_KIND_SPRITE && !s.ring) {
    const std::shared_ptr<const Layer> texture = layer_of(s.bitmap, black_transparent(e), true);
    map = sprite_map(s.model.copy.sprite, texture->canvas, nullptr, s.group_value[2]).to_texture;
    painted = texture->paint.painted;
  }
  for (size_t b = 0; b < bands.size(); ++b) {
    const int top = picture.y + static_cast<int>(b) * rows;
    const Box band = draw::intersection(whole, {whole.x, top, whole.width, rows});
    if (band.empty()) continue;
    bands[b] = map ? draw::intersection(band, draw::mapped_box(*map, painted, top, top + rows)) : band;
  }
  return bands;
}

std::vector<Box> turning_bands(const ELEMENT_SPRITE& sprite, const std::shared_ptr<const Bitmap>& texture,
                               const Bitmap& ring, double turn_value, const Box& picture, int rows) {
  rows = std::max(rows, 1);
  std::vector<Box> bands(static_cast<size_t>((int64_t{picture.height} + rows - 1) / rows));
  const ELEMENT_HEADER& e = sprite.header;
  const Box ring_box = placed(e.position.x, e.position.y, ring.width, ring.height, picture);
  if (ring_box.empty() || !texture) return bands;
  const std::shared_ptr<const Layer> layer = layer_of(texture, black_transparent(e), true);
  const Affine map = sprite_map(sprite, layer->canvas, &ring, turn_value).to_texture;
  for (size_t b = 0; b < bands.size(); ++b) {
    const int top = picture.y + static_cast<int>(b) * rows;
    const Box band = draw::intersection(ring_box, {ring_box.x, top, ring_box.width, rows});
    if (band.empty()) continue;
    // The map is the ring's: its rows and columns counted from the ring's top-left.
    const int64_t ring_top = int64_t{top} - e.position.y;
    const Box inside = draw::mapped_box(map, layer->paint.painted, static_cast<int>(ring_top),
                                        static_cast<int>(ring_top + rows));
    if (inside.empty()) continue;
    bands[b] = placed(int64_t{inside.x} + e.position.x, int64_t{inside.y} + e.position.y, inside.width,
                      inside.height, band);
  }
  return bands;
}

void draw_element(Canvas& canvas, const ElementState& s, const Box& clip) {
  draw_element(canvas, s, std::span<const Box>(&clip, 1));
}

void draw_element(Canvas& canvas, const ElementState& s, std::span<const Box> clip) {
  if (!shown(s) || clip.empty()) return;
  const ELEMENT_HEADER& e = s.model.copy.header;
  switch (s.model.kind()) {
    case ELEMENT_KIND_STATIC_IMAGE:
    case ELEMENT_KIND_ICON:
      if (s.bitmap) {
        const std::shared_ptr<const Layer> layer = layer_of(s.bitmap, black_transparent(e));
        for (const Box& box : clip) canvas.draw(layer->canvas, e.position.x, e.position.y, box);
      }
      break;
    case ELEMENT_KIND_NEEDLE:
      if (s.bitmap)
        draw_needle(canvas, s.model.copy.needle, s.model.scale,
                    *layer_of(s.bitmap, black_transparent(e), true), s.value, clip);
      break;
    case ELEMENT_KIND_STRING:
      draw_string(canvas, s.model.copy.string, s.text, clip);
      break;
    case ELEMENT_KIND_SPRITE:
      if (s.bitmap) {
        const std::shared_ptr<const Layer> ring = s.ring ? layer_of(s.ring, true) : nullptr;
        draw_sprite(canvas, s.model.copy.sprite, *layer_of(s.bitmap, black_transparent(e), true),
                    s.ring.get(), ring.get(), s.group_value[2], clip);
      }
      break;
  }
}

Canvas render_canvas(const Gauge& gauge) {
  const Box picture = picture_box(gauge);
  Canvas canvas(picture.width, picture.height);
  for (const ElementState& s : gauge.elements()) draw_element(canvas, s, picture);
  return canvas;
}

Image render(const Gauge& gauge) { return render_canvas(gauge).to_image(); }

}  // namespace gaugehost::render
