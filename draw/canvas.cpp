#include "draw/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace draw {

namespace {

uint8_t to_byte(float value) {
  // No number has no level; taken for none, rather than cast to a byte.
  if ((std::bit_cast<uint32_t>(value) & 0x7FFFFFFFu) > 0x7F800000u) return 0;
  const float clamped = std::clamp(value, 0.0f, 1.0f);
  return static_cast<uint8_t>(std::floor(clamped * 255.0f + 0.5f));
}

void accumulate(Rgba& sum, const Rgba& c, float k) {
  sum.r += c.r * k;
  sum.g += c.g * k;
  sum.b += c.b * k;
  sum.a += c.a * k;
}

constexpr uint32_t ONE_BITS = 0x3F800000u;  // 1.0f

// For each level k, the least float of [0, 1] whose level is k or more, as
// bits: a non-negative float orders as its bits do, and to_byte never falls
// as its part grows, so a part's level is that of the last step at or below
// it. Found from to_byte itself, so that the levels are its own on every
// processor, the x87's included. A part's bits without their last 14 name
// a bucket no wider than 2^-10, a quarter of the steps' spacing (1/255): the
// bucket's first level and at most one step more.
constexpr int BUCKET_SHIFT = 14;
constexpr uint64_t BUCKETS = (ONE_BITS >> BUCKET_SHIFT) + 1;

struct LevelSteps {
  uint32_t bits[257] = {};  // bits[256] is beyond every part
  uint8_t bucket[BUCKETS] = {};

  LevelSteps() {
    for (int k = 1; k < 256; ++k) {
      uint32_t b = std::bit_cast<uint32_t>((static_cast<float>(k) - 0.5f) / 255.0f);
      while (b > 0 && to_byte(std::bit_cast<float>(b - 1)) >= k) --b;
      while (to_byte(std::bit_cast<float>(b)) < k) ++b;
      bits[k] = b;
    }
    bits[256] = std::numeric_limits<uint32_t>::max();
    // Bucket i starts at bits i << BUCKET_SHIFT: level k from the first
    // bucket starting at or after step k up to the first at or after the next.
    const auto first_at_or_after = [](uint64_t b) {
      return std::min<uint64_t>((b + (1u << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT, BUCKETS);
    };
    for (int k = 0; k < 256; ++k)
      std::fill(bucket + first_at_or_after(bits[k]), bucket + first_at_or_after(bits[k + 1]),
                static_cast<uint8_t>(k));
  }
};

void pixel_bytes(const Rgba& c, uint8_t* out) {
  const uint8_t alpha = level(c.a);
  if (alpha == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  if (std::bit_cast<uint32_t>(c.a) == ONE_BITS) {
    // Dividing by one changes nothing.
    out[0] = level(c.r);
    out[1] = level(c.g);
    out[2] = level(c.b);
  } else {
    const float a = c.a;
    out[0] = level(c.r / a);
    out[1] = level(c.g / a);
    out[2] = level(c.b / a);
  }
  out[3] = alpha;
}

bool transparent(const Rgba& c) {
  return (std::bit_cast<uint32_t>(c.r) | std::bit_cast<uint32_t>(c.g) | std::bit_cast<uint32_t>(c.b) |
          std::bit_cast<uint32_t>(c.a)) == 0;
}

// Whether a float is +0, -0 or below: `value <= 0.0f`, by its bits alone (a
// comparison on the x87 is arithmetic the emulated build pays dearly for).
bool not_above_zero(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  return magnitude == 0 || ((bits & 0x80000000u) != 0 && magnitude <= 0x7F800000u);
}

// `value > 0.0f` the same way.
bool above_zero(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  return (bits & 0x80000000u) == 0 && bits != 0 && bits <= 0x7F800000u;
}

uint32_t word_at(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

// Beyond this many pixels a map is taken for one that cannot be inverted.
constexpr double FAR = 1e7;
constexpr double ROUNDING_ROOM = 1.0 / 16.0;
constexpr int64_t PLANE = int64_t{1} << 29;

// Where the points of a map reach paint: the source area whose bilinear
// samples can take a painted pixel, seen in the destination, a
// parallelogram (corners in order around it).
struct Reach {
  bool bounded = false;
  double x[4] = {}, y[4] = {};
};

Reach reach_of(const Affine& m, const Box& painted) {
  Reach r;
  const double det = m.xx * m.yy - m.xy * m.yx;
  if (!(std::isfinite(det) && det != 0.0)) return r;
  // A sample at source u takes pixels floor(u - 0.5) and the next: pixel p
  // from u in [p - 0.5, p + 1.5).
  const double u0 = painted.x - 0.5, u1 = static_cast<double>(painted.x) + painted.width + 0.5;
  const double v0 = painted.y - 0.5, v1 = static_cast<double>(painted.y) + painted.height + 0.5;
  const double us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    const double du = us[i] - m.x0, dv = vs[i] - m.y0;
    r.x[i] = (m.yy * du - m.xy * dv) / det;
    r.y[i] = (m.xx * dv - m.yx * du) / det;
    if (!(std::abs(r.x[i]) < FAR && std::abs(r.y[i]) < FAR)) return Reach{};
  }
  r.bounded = true;
  return r;
}

// The least and greatest x of the parallelogram between two rows; false if
// it has no point there.
bool row_extent(const Reach& r, double top, double bottom, double& low, double& high) {
  low = std::numeric_limits<double>::infinity();
  high = -low;
  const auto take = [&](double x) {
    low = std::min(low, x);
    high = std::max(high, x);
  };
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    if (r.y[i] >= top && r.y[i] <= bottom) take(r.x[i]);
    for (const double c : {top, bottom})
      if ((r.y[i] < c && r.y[j] > c) || (r.y[i] > c && r.y[j] < c))
        take(r.x[i] + (c - r.y[i]) / (r.y[j] - r.y[i]) * (r.x[j] - r.x[i]));
  }
  return low <= high;
}

// A box from its edges, each within the plane.
Box box_between(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

int64_t right_of(const Box& b) { return int64_t{b.x} + b.width; }
int64_t bottom_of(const Box& b) { return int64_t{b.y} + b.height; }

// Canvas::sample without clamped edges, the same to the bit, for a source
// that is mostly transparent: a pixel outside, or wholly transparent, would
// add +0 to every part of the sum, which changes none, so it is left out,
// and with all four the sum is nothing.
Rgba sample_painted(const Canvas& source, double x, double y) {
  if (source.width() == 0 || source.height() == 0) return {};
  const double u = x - 0.5, v = y - 0.5;
  const double fu = std::floor(u), fv = std::floor(v);
  if (!(fu >= -1.0 && fv >= -1.0 && fu < source.width() && fv < source.height())) return {};
  const int i = static_cast<int>(fu), j = static_cast<int>(fv);
  const auto paint = [&](int pi, int pj) -> const Rgba* {
    return source.contains(pi, pj) && !transparent(source.at(pi, pj)) ? &source.at(pi, pj) : nullptr;
  };
  const Rgba *p00 = paint(i, j), *p10 = paint(i + 1, j), *p01 = paint(i, j + 1), *p11 = paint(i + 1, j + 1);
  if (p00 == nullptr && p10 == nullptr && p01 == nullptr && p11 == nullptr) return {};
  const auto tx = static_cast<float>(u - fu), ty = static_cast<float>(v - fv);
  Rgba sum;
  const auto take = [&](const Rgba* p, float weight) {
    if (p != nullptr && above_zero(weight)) accumulate(sum, *p, weight);
  };
  take(p00, (1.0f - tx) * (1.0f - ty));
  take(p10, tx * (1.0f - ty));
  take(p01, (1.0f - tx) * ty);
  take(p11, tx * ty);
  return sum;
}

// A point's place to within 2^-32 of a pixel, in whole numbers: enough to
// tell which source pixels it lies among, to a pixel, without the x87.
constexpr double FIXED_ONE = 4294967296.0;  // 2^32
// Where the places stay far inside 64 bits.
constexpr double FIXED_REACH = 1e6;

// Every pixel of `area` whose points can take paint (all of it when `reach`
// is null) drawn from `source`: the pixels left out would each have summed
// to nothing, which blend() leaves alone. With `paint`, a pixel none of
// whose points lies among pixels near paint is left out too: its points'
// places, found in whole numbers, are each within a pixel of the place the
// map puts them, and every pixel a point takes is within two of that.
void map_pixels(Canvas& canvas, const Canvas& source, const Affine& m, int samples, bool clamp_edges,
                const Box& area, const Reach* reach, const Paint* paint) {
  samples = std::clamp(samples, 1, 16);
  const float weight = 1.0f / static_cast<float>(samples * samples);
  double offset[16];
  for (int s = 0; s < samples; ++s) offset[s] = (s + 0.5) / samples;
  const bool coarse = reach != nullptr && paint != nullptr && !paint->reached.empty() &&
                      std::abs(m.xx) * area.width < FIXED_REACH && std::abs(m.yx) * area.width < FIXED_REACH;
  const auto fixed = [](double value) { return static_cast<int64_t>(std::floor(value * FIXED_ONE)); };
  const int64_t step_u = coarse ? fixed(m.xx) : 0, step_v = coarse ? fixed(m.yx) : 0;
  int64_t first_u[256], first_v[256];  // the row's first pixel's points, less half a pixel
  for (int y = area.y; y < area.bottom(); ++y) {
    int x0 = area.x, x1 = area.right();
    if (reach) {
      // The row's points lie in [y, y + 1) both ways; a pixel's from x to
      // x + 1. A sixteenth of a pixel more all round is room for the
      // rounding of the inverted map, which is far finer.
      double low = 0, high = 0;
      if (!row_extent(*reach, y - ROUNDING_ROOM, y + 1 + ROUNDING_ROOM, low, high)) continue;
      x0 = std::max(x0, static_cast<int>(std::floor(low - ROUNDING_ROOM)));
      x1 = std::min(x1, static_cast<int>(std::floor(high + ROUNDING_ROOM)) + 1);
    }
    bool row_coarse = coarse;
    for (int k = 0; row_coarse && k < samples * samples; ++k) {
      const double dx = x0 + offset[k % samples], dy = y + offset[k / samples];
      const double u = m.xx * dx + m.xy * dy + m.x0 - 0.5, v = m.yx * dx + m.yy * dy + m.y0 - 0.5;
      if (!(std::abs(u) < FIXED_REACH && std::abs(v) < FIXED_REACH)) row_coarse = false;
      first_u[k] = row_coarse ? fixed(u) : 0;
      first_v[k] = row_coarse ? fixed(v) : 0;
    }
    if (clamp_edges) {
      // A picture resized whole: every point takes paint.
      for (int x = x0; x < x1; ++x) {
        Rgba sum;
        for (int sj = 0; sj < samples; ++sj) {
          const double dy = y + offset[sj];
          for (int si = 0; si < samples; ++si) {
            const double dx = x + offset[si];
            accumulate(sum, source.sample(m.xx * dx + m.xy * dy + m.x0, m.yx * dx + m.yy * dy + m.y0, true),
                       1.0f);
          }
        }
        canvas.blend(x, y, faded(sum, weight));
      }
      continue;
    }
    for (int x = x0; x < x1; ++x) {
      // Which of the pixel's points may take paint; a point that cannot
      // would add nothing to the sum.
      bool nearby[256];
      bool any = !row_coarse;
      for (int k = 0; k < samples * samples; ++k) {
        nearby[k] = !row_coarse || paint->near_paint((first_u[k] + (x - x0) * step_u) >> 32,
                                                     (first_v[k] + (x - x0) * step_v) >> 32);
        any = any || nearby[k];
      }
      if (!any) continue;
      Rgba sum;
      for (int sj = 0; sj < samples; ++sj) {
        const double dy = y + offset[sj];
        for (int si = 0; si < samples; ++si) {
          if (!nearby[sj * samples + si]) continue;
          const double dx = x + offset[si];
          const Rgba taken =
              sample_painted(source, m.xx * dx + m.xy * dy + m.x0, m.yx * dx + m.yy * dy + m.y0);
          if (!transparent(taken)) accumulate(sum, taken, 1.0f);
        }
      }
      canvas.blend(x, y, faded(sum, weight));
    }
  }
}

}  // namespace

Box intersection(const Box& a, const Box& b) {
  return box_between(std::max<int64_t>(a.x, b.x), std::max<int64_t>(a.y, b.y),
                     std::min(right_of(a), right_of(b)), std::min(bottom_of(a), bottom_of(b)));
}

Box bounding(const Box& a, const Box& b) {
  if (a.empty()) return b.empty() ? Box{} : b;
  if (b.empty()) return a;
  const int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t max = std::numeric_limits<int>::max();
  return box_between(x0, y0, std::min(std::max(right_of(a), right_of(b)), x0 + max),
                     std::min(std::max(bottom_of(a), bottom_of(b)), y0 + max));
}

uint8_t level(float part) {
  const uint32_t bits = std::bit_cast<uint32_t>(part);
  // Negative, beyond one or not a number: as computed.
  if (bits > ONE_BITS) return to_byte(part);
  static const LevelSteps steps;
  const int k = steps.bucket[bits >> BUCKET_SHIFT];
  return static_cast<uint8_t>(steps.bits[k + 1] <= bits ? k + 1 : k);
}

uint8_t detail::level_computed(float part) { return to_byte(part); }

Canvas::Canvas(int width, int height, const Rgba& ground)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), ground) {}

void Canvas::blend(int x, int y, const Rgba& c) {
  if (!contains(x, y) || not_above_zero(c.a)) return;
  Rgba& d = at(x, y);
  if (std::bit_cast<uint32_t>(c.a) == ONE_BITS) {
    // Nothing shows through: every part of d, finite and not negative,
    // times 1 - 1 adds +0, which leaves c's parts as they are.
    d = c;
    return;
  }
  const float keep = 1.0f - c.a;
  d = {c.r + d.r * keep, c.g + d.g * keep, c.b + d.b * keep, c.a + d.a * keep};
}

void Canvas::fill(int x, int y, int width, int height, const Rgba& colour) {
  const Box area = intersection({x, y, width, height}, box());
  for (int j = area.y; j < area.bottom(); ++j)
    for (int i = area.x; i < area.right(); ++i) blend(i, j, colour);
}

void Canvas::draw(const Canvas& layer, int x, int y) { draw(layer, x, y, box()); }

void Canvas::draw(const Canvas& layer, int x, int y, const Box& clip) {
  const Box area = intersection(intersection(clip, box()), {x, y, layer.width(), layer.height()});
  for (int j = area.y; j < area.bottom(); ++j) {
    const Rgba* from = &layer.at(static_cast<int>(int64_t{area.x} - x), static_cast<int>(int64_t{j} - y));
    for (int i = area.x; i < area.right(); ++i) blend(i, j, *from++);
  }
}

void Canvas::copy(const Canvas& from, const Box& box) {
  const Box area = intersection(intersection(box, this->box()), from.box());
  for (int j = area.y; j < area.bottom(); ++j) {
    const Rgba* row = &from.at(area.x, j);
    std::copy(row, row + area.width, &at(area.x, j));
  }
}

Rgba Canvas::sample(double x, double y, bool clamp_edges) const {
  if (width_ == 0 || height_ == 0) return {};
  // Pixel centres sit at half-integers.
  double u = x - 0.5, v = y - 0.5;
  if (clamp_edges) {
    u = std::clamp(u, 0.0, width_ - 1.0);
    v = std::clamp(v, 0.0, height_ - 1.0);
  }
  const double fu = std::floor(u), fv = std::floor(v);
  if (!(fu >= -1.0 && fv >= -1.0 && fu < width_ && fv < height_)) return {};
  const int i = static_cast<int>(fu), j = static_cast<int>(fv);
  const auto tx = static_cast<float>(u - fu), ty = static_cast<float>(v - fv);
  Rgba sum;
  const auto take = [&](int pi, int pj, float weight) {
    if (weight > 0.0f && contains(pi, pj)) accumulate(sum, at(pi, pj), weight);
  };
  take(i, j, (1.0f - tx) * (1.0f - ty));
  take(i + 1, j, tx * (1.0f - ty));
  take(i, j + 1, (1.0f - tx) * ty);
  take(i + 1, j + 1, tx * ty);
  return sum;
}

void Canvas::draw_mapped(const Canvas& source, const Affine& m, int samples, bool clamp_edges) {
  if (clamp_edges) return map_pixels(*this, source, m, samples, true, box(), nullptr, nullptr);
  const Box area = intersection(box(), mapped_box(m, source.box()));
  if (area.empty()) return;
  const Reach reach = reach_of(m, source.box());
  map_pixels(*this, source, m, samples, false, area, reach.bounded ? &reach : nullptr, nullptr);
}

void Canvas::draw_mapped(const Canvas& source, const Paint& paint, const Affine& m, int samples,
                         const Box& clip) {
  const Box area = intersection(intersection(clip, box()), mapped_box(m, paint.painted));
  if (area.empty()) return;
  const Reach reach = reach_of(m, paint.painted);
  const bool fits = paint.width == source.width() && paint.height == source.height();
  map_pixels(*this, source, m, samples, false, area, reach.bounded ? &reach : nullptr,
             fits ? &paint : nullptr);
}

Image Canvas::to_image() const {
  Image image;
  image.width = width_;
  image.height = height_;
  image.rgba.resize(pixels_.size() * 4);
  uint8_t* out = image.rgba.data();
  for (const Rgba& c : pixels_) {
    pixel_bytes(c, out);
    out += 4;
  }
  return image;
}

Box Canvas::to_image(Image& image, const Box& box) const {
  if (image.width != width_ || image.height != height_ || image.rgba.size() != pixels_.size() * 4) {
    image = to_image();
    return this->box();
  }
  const Box area = intersection(box, this->box());
  int64_t x0 = area.right(), y0 = area.bottom(), x1 = area.x, y1 = area.y;
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) {
      const size_t at = index(x, y);
      uint8_t bytes[4];
      pixel_bytes(pixels_[at], bytes);
      uint8_t* out = &image.rgba[at * 4];
      if (word_at(out) == word_at(bytes)) continue;
      std::memcpy(out, bytes, 4);
      x0 = std::min<int64_t>(x0, x);
      y0 = std::min<int64_t>(y0, y);
      x1 = std::max<int64_t>(x1, x + 1);
      y1 = std::max<int64_t>(y1, y + 1);
    }
  return box_between(x0, y0, x1, y1);
}

void to_bytes(const Rgba& colour, uint8_t* rgba) { pixel_bytes(colour, rgba); }

Box painted_box(const Canvas& canvas) {
  int64_t x0 = canvas.width(), y0 = canvas.height(), x1 = 0, y1 = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      if (transparent(canvas.at(x, y))) continue;
      x0 = std::min<int64_t>(x0, x);
      y0 = std::min<int64_t>(y0, y);
      x1 = std::max<int64_t>(x1, x + 1);
      y1 = std::max<int64_t>(y1, y + 1);
    }
  return box_between(x0, y0, x1, y1);
}

Paint paint_of(const Canvas& canvas) {
  Paint paint;
  paint.painted = painted_box(canvas);
  paint.width = canvas.width();
  paint.height = canvas.height();
  const int w = paint.width + 4, h = paint.height + 4;
  const auto at = [w](int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
  };
  // Painted pixels, then spread two pixels along rows, then along columns.
  std::vector<uint8_t> painted(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (int y = paint.painted.y; y < paint.painted.bottom(); ++y)
    for (int x = paint.painted.x; x < paint.painted.right(); ++x)
      painted[at(x + 2, y + 2)] = transparent(canvas.at(x, y)) ? 0 : 1;
  std::vector<uint8_t> across(painted.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int d = -2; d <= 2 && !across[at(x, y)]; ++d)
        if (x + d >= 0 && x + d < w && painted[at(x + d, y)]) across[at(x, y)] = 1;
  paint.reached.assign(painted.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int d = -2; d <= 2 && !paint.reached[at(x, y)]; ++d)
        if (y + d >= 0 && y + d < h && across[at(x, y + d)]) paint.reached[at(x, y)] = 1;
  return paint;
}

Box mapped_box(const Affine& m, const Box& painted) {
  if (painted.empty()) return {};
  const Reach r = reach_of(m, painted);
  if (!r.bounded)
    return {static_cast<int>(-PLANE), static_cast<int>(-PLANE), static_cast<int>(2 * PLANE),
            static_cast<int>(2 * PLANE)};
  const auto [left, right] = std::minmax({r.x[0], r.x[1], r.x[2], r.x[3]});
  const auto [top, bottom] = std::minmax({r.y[0], r.y[1], r.y[2], r.y[3]});
  // A pixel covers [x, x + 1): those from floor(left) to floor(right), and
  // one more on each side for the rounding of the inverted map.
  return box_between(static_cast<int64_t>(std::floor(left)) - 1, static_cast<int64_t>(std::floor(top)) - 1,
                     static_cast<int64_t>(std::floor(right)) + 2,
                     static_cast<int64_t>(std::floor(bottom)) + 2);
}

Box mapped_box(const Affine& m, const Box& painted, int top, int bottom) {
  const Box all = mapped_box(m, painted);
  const Box rows = intersection(
      all, {all.x, top, all.width,
            static_cast<int>(std::min<int64_t>(int64_t{bottom} - top, std::numeric_limits<int>::max()))});
  if (rows.empty()) return {};
  const Reach r = reach_of(m, painted);
  if (!r.bounded) return rows;
  // As map_pixels finds each row's pixels, for all the rows at once.
  double low = 0, high = 0;
  if (!row_extent(r, rows.y - ROUNDING_ROOM, rows.bottom() + ROUNDING_ROOM, low, high)) return {};
  return intersection(rows,
                      box_between(static_cast<int64_t>(std::floor(low - ROUNDING_ROOM)), rows.y,
                                  static_cast<int64_t>(std::floor(high + ROUNDING_ROOM)) + 1, rows.bottom()));
}

Canvas resized(const Canvas& source, int width, int height) {
  Canvas result(width, height);
  if (width <= 0 || height <= 0 || source.width() == 0 || source.height() == 0) return result;
  const double kx = static_cast<double>(source.width()) / width;
  const double ky = static_cast<double>(source.height()) / height;
  // Enough points per pixel to visit every source pixel it covers.
  const int samples = static_cast<int>(std::ceil(std::max({kx, ky, 1.0})));
  result.draw_mapped(source, Affine{kx, 0, 0, 0, ky, 0}, samples, true);
  return result;
}

Canvas scaled(const Canvas& source, double factor) {
  if (factor == 1.0) return source;
  const auto side = [&](int n) { return std::max(1, static_cast<int>(std::lround(n * factor))); };
  return resized(source, side(source.width()), side(source.height()));
}

}  // namespace draw
