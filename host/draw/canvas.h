// Where the drawing happens, and the finished picture it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/draw/colour.h"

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

// A rectangle of whole pixels.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A point from destination pixel centres to source coordinates (continuous,
// pixel (i, j) covering [i, i+1) x [j, j+1)): s = (xx*x + xy*y + x0, yx*x + yy*y + y0).
struct Affine {
  double xx = 1, xy = 0, x0 = 0;
  double yx = 0, yy = 1, y0 = 0;
};

// Premultiplied colour (colour.h) per pixel. Outside its edges nothing is
// drawn and nothing is read.
class Canvas {
 public:
  Canvas() = default;
  // Every pixel `ground`: transparent unless said otherwise.
  Canvas(int width, int height, const Rgba& ground = {});

  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  const Rgba& at(int x, int y) const { return pixels_[index(x, y)]; }
  Rgba& at(int x, int y) { return pixels_[index(x, y)]; }

  // Source over destination at one pixel.
  void blend(int x, int y, const Rgba& colour);
  void fill(int x, int y, int width, int height, const Rgba& colour);

  // Another canvas drawn over this one with its top-left at (x, y).
  void draw(const Canvas& layer, int x, int y);

  // `source` drawn over this one through `to_source`, bilinear, with
  // samples x samples points per pixel averaged (for shrinking without
  // skipping source pixels). Outside the source is transparent, or with
  // `clamp_edges` the nearest edge pixel (for pictures resized whole).
  void draw_mapped(const Canvas& source, const Affine& to_source, int samples, bool clamp_edges = false);

  // The colour at a continuous point, bilinear between pixel centres.
  Rgba sample(double x, double y, bool clamp_edges = false) const;

  Image to_image() const;

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgba> pixels_;
};

// The picture at another size, bilinear when enlarging and averaged over the
// covered source pixels when shrinking.
Canvas resized(const Canvas& source, int width, int height);

// The picture resized by a factor, each side rounded to whole pixels.
Canvas scaled(const Canvas& source, double factor);

}  // namespace draw
