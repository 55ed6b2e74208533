// Where the drawing happens, and the finished picture it hands out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "draw/colour.h"

namespace draw {

// A finished picture: 8-bit RGBA, not premultiplied, row by row from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
};

// A rectangle of whole pixels; one without width or height holds none.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool contains(int px, int py) const {
    return px >= x && py >= y && int64_t{px} - x < width && int64_t{py} - y < height;
  }
};

// The pixels both hold; empty if none.
Box intersection(const Box& a, const Box& b);
// The least box holding both; an empty one adds nothing.
Box bounding(const Box& a, const Box& b);

// A point from destination pixel centres to source coordinates (continuous,
// pixel (i, j) covering [i, i+1) x [j, j+1)): s = (xx*x + xy*y + x0, yx*x + yy*y + y0).
struct Affine {
  double xx = 1, xy = 0, x0 = 0;
  double yx = 0, yy = 1, y0 = 0;
};

class Canvas;

// Where a picture's paint lies, for drawing it mapped: its least box
// holding every pixel that is not transparent (all four parts +0), and for
// each pixel, and two more all round, whether paint lies within two pixels
// of it.
struct Paint {
  Box painted;
  int width = 0;  // the picture's
  int height = 0;
  std::vector<uint8_t> reached;  // (width + 4) x (height + 4), row by row from (-2, -2)

  bool near_paint(int64_t x, int64_t y) const {
    const int64_t i = x + 2, j = y + 2;
    return i >= 0 && j >= 0 && i < width + 4 && j < height + 4 &&
           reached[static_cast<size_t>(j) * static_cast<size_t>(width + 4) + static_cast<size_t>(i)] != 0;
  }
};
Paint paint_of(const Canvas& canvas);

// Premultiplied colour (colour.h) per pixel. Outside its edges nothing is
// drawn and nothing is read.
class Canvas {
 public:
  Canvas() = default;
  // Every pixel `ground`: transparent unless said otherwise.
  Canvas(int width, int height, const Rgba& ground = {});

  int width() const { return width_; }
  int height() const { return height_; }
  Box box() const { return {0, 0, width_, height_}; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  const Rgba& at(int x, int y) const { return pixels_[index(x, y)]; }
  Rgba& at(int x, int y) { return pixels_[index(x, y)]; }

  // Source over destination at one pixel.
  void blend(int x, int y, const Rgba& colour);
  void fill(int x, int y, int width, int height, const Rgba& colour);

  // Another canvas drawn over this one with its top-left at (x, y); with
  // `clip`, only this canvas's pixels inside it change.
  void draw(const Canvas& layer, int x, int y);
  void draw(const Canvas& layer, int x, int y, const Box& clip);

  // The pixels inside `box` (of both canvases, which are of one size) made
  // those of `from`.
  void copy(const Canvas& from, const Box& box);

  // `source` drawn over this one through `to_source`, bilinear, with
  // samples x samples points per pixel averaged (for shrinking without
  // skipping source pixels). Outside the source is transparent, or with
  // `clamp_edges` the nearest edge pixel (for pictures resized whole).
  void draw_mapped(const Canvas& source, const Affine& to_source, int samples, bool clamp_edges = false);
  // The same without clamped edges, changing only the pixels inside `clip`.
  // Only destination pixels whose points can take the source's paint
  // (paint_of(source)) are visited, and the picture is the same.
  void draw_mapped(const Canvas& source, const Paint& paint, const Affine& to_source, int samples,
                   const Box& clip);

  // The colour at a continuous point, bilinear between pixel centres.
  Rgba sample(double x, double y, bool clamp_edges = false) const;

  Image to_image() const;
  // The pixels inside `box` written into `image` (made whole first if it is
  // not of this canvas's size); returns the least box holding every pixel
  // whose bytes changed.
  Box to_image(Image& image, const Box& box) const;

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgba> pixels_;
};

// The least box holding every pixel of `canvas` that is not transparent
// (all four parts +0); empty if there is none.
Box painted_box(const Canvas& canvas);

// The pixels of a canvas that draw_mapped may change, whatever its clip,
// for a source whose paint lies in `painted`: those whose points can reach
// a pixel of it, widened by a pixel. With a map that cannot be inverted,
// every pixel.
Box mapped_box(const Affine& to_source, const Box& painted);
// Those of them in rows `top` to `bottom` (not included).
Box mapped_box(const Affine& to_source, const Box& painted, int top, int bottom);

// Whether two colours are the same to the bit (and so make the same bytes).
inline bool identical(const Rgba& a, const Rgba& b) {
  return std::bit_cast<uint32_t>(a.r) == std::bit_cast<uint32_t>(b.r) &&
         std::bit_cast<uint32_t>(a.g) == std::bit_cast<uint32_t>(b.g) &&
         std::bit_cast<uint32_t>(a.b) == std::bit_cast<uint32_t>(b.b) &&
         std::bit_cast<uint32_t>(a.a) == std::bit_cast<uint32_t>(b.a);
}

// The four bytes to_image writes for a colour: RGBA, not premultiplied.
void to_bytes(const Rgba& colour, uint8_t* rgba);

// A part of a colour (0 to 1) as to_image writes it: 0 to 255, rounded.
uint8_t level(float part);
namespace detail {
// The same by arithmetic alone, as level() is defined.
uint8_t level_computed(float part);
}  // namespace detail

// The picture at another size, bilinear when enlarging and averaged over the
// covered source pixels when shrinking.
Canvas resized(const Canvas& source, int width, int height);

// The picture resized by a factor, each side rounded to whole pixels.
Canvas scaled(const Canvas& source, double factor);

}  // namespace draw
