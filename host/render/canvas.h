// Pictures as the renderer works on them and as it hands them out.
#pragma once

#include <cstdint>
#include <vector>

#include "host/bitmap.h"

namespace gaugehost::render {

// A finished picture: 8-bit RGBA, not premultiplied, row by row from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
};

// A rectangle of pixels.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One premultiplied colour, each part 0 to 1.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// Colour 0x00RRGGBB as an opaque Rgba.
Rgba opaque(uint32_t rgb);

// The colour of a string record (0x00BBGGRR) as an opaque Rgba.
Rgba from_bgr(uint32_t bgr);

// A point from destination pixel centres to source coordinates (continuous,
// pixel (i, j) covering [i, i+1) x [j, j+1)): s = (xx*x + xy*y + x0, yx*x + yy*y + y0).
struct Affine {
  double xx = 1, xy = 0, x0 = 0;
  double yx = 0, yy = 1, y0 = 0;
};

// Where the drawing happens: premultiplied float colour, so that layers of
// antialiased and transparent pixels combine without fringes.
class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  const Rgba& at(int x, int y) const { return pixels_[index(x, y)]; }
  Rgba& at(int x, int y) { return pixels_[index(x, y)]; }

  // Source over destination at one pixel; outside the canvas nothing happens.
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

// A module bitmap as a layer; with `black_transparent`, its pure black
// (0, 0, 0) pixels are left out.
Canvas from_bitmap(const Bitmap& bitmap, bool black_transparent);

Canvas from_image(const Image& image);

// The picture at another size, bilinear when enlarging and averaged over the
// covered source pixels when shrinking.
Canvas resized(const Canvas& source, int width, int height);

// The picture resized by a factor, each side rounded to whole pixels.
Canvas scaled(const Canvas& source, double factor);

}  // namespace gaugehost::render
