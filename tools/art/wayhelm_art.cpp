// The navigator: its face, the arrow texture the host turns, and the arrow's ring.
#include <cmath>

#include "tools/art/bmp.h"
#include "tools/art/gauges.h"
#include "tools/art/parts.h"

namespace art {

namespace {

constexpr Rgba kArrowGrey = grey(203);  // the display's text colour

struct Button {
  int x0, x1;  // inclusive pixel columns
};
constexpr int kButtonTop = 92;
constexpr int kButtonBottom = 106;
constexpr Button kPower{4, 25};
constexpr Button kPrevious{70, 91};
constexpr Button kNext{99, 120};

void draw_button(Canvas& face, Button b) {
  const Bounds outline{static_cast<double>(b.x0), kButtonTop, b.x1 + 1.0, kButtonBottom + 1.0};
  fill(face, rounded_rect(outline, 2.5), grey(22));
  const Bounds cap{outline.x0 + 0.8, outline.y0 + 0.8, outline.x1 - 0.8, outline.y1 - 0.8};
  fill_raised(face, rounded_rect(cap, 2.0), grey(82), 2.6);
}

Point button_centre(Button b) { return {(b.x0 + b.x1 + 1) / 2.0, (kButtonTop + kButtonBottom + 1) / 2.0}; }

// A chevron pointing left (-1) or right (+1): two parallel-sided arms.
void draw_chevron(Canvas& face, Point centre, double sense) {
  const double reach = 2.2;   // from the centre to the arms' middle line, across
  const double half = 4.6;    // half the height
  const double stroke = 2.6;  // the arms' thickness, measured across
  auto at = [&](double x, double y) { return centre + Point{sense * x, y}; };
  fill(face,
       polygon({at(-reach + stroke / 2, -half), at(reach + stroke / 2, 0.0), at(-reach + stroke / 2, half),
                at(-reach - stroke / 2, half), at(reach - stroke / 2, 0.0), at(-reach - stroke / 2, -half)}),
       grey(228));
}

// A globe in a tilted orbit; the orbit passes behind the globe and in front.
void draw_globe(Canvas& face) {
  const Point c{46.5, 99.5};  // columns 34..58, rows 92..106
  const Rgba line = grey(205);
  const double tilt = -16.0;
  const Shape orbit = ellipse_outline(c, 12.0, 3.3, tilt, 1.1);
  fill(face, orbit, line);
  fill(face, circle(c, 6.6), grey(96));
  fill(face, ring(c, 5.9, 7.0), line);
  fill(face, ellipse_outline(c, 2.8, 6.4, 0.0, 0.9), line);
  fill(face, bar(c - Point{6.4, 0.0}, c + Point{6.4, 0.0}, 0.9), line);
  for (double dy : {-3.4, 3.4}) {
    const double half = std::sqrt(6.45 * 6.45 - dy * dy);
    fill(face, bar(c + Point{-half, dy}, c + Point{half, dy}, 0.8), line);
  }
  // The near half of the orbit: the part below its long axis.
  const Point axis = direction(90.0 + tilt) * 14.0;
  const Point up = direction(tilt) * 8.0;
  fill(face, subtract(orbit, polygon({c - axis, c + axis, c + axis + up, c - axis + up})), line);
}

Canvas draw_face(const Font& typeface) {
  Canvas face(125, 109, grey(28));
  fill_raised(face, rounded_rect({0.0, 0.0, 125.0, 109.0}, 2.0), grey(96), 2.0);

  // The display window's walls: the light from the upper left falls on the
  // lower and right walls and leaves the others in shade.
  const Point a{2.0, 2.0}, b{123.0, 2.0}, c{123.0, 92.0}, d{2.0, 92.0};
  const Point ia{4.0, 4.0}, ib{121.0, 4.0}, ic{121.0, 90.0}, id{4.0, 90.0};
  fill(face, polygon({a, b, ib, ia}), grey(34), Edge::hard);
  fill(face, polygon({a, ia, id, d}), grey(44), Edge::hard);
  fill(face, polygon({d, id, ic, c}), grey(150), Edge::hard);
  fill(face, polygon({b, c, ic, ib}), grey(128), Edge::hard);
  for (int y = 4; y <= 89; ++y) {
    for (int x = 4; x <= 120; ++x) face.at(x, y) = {};
  }

  for (Button button : {kPower, kPrevious, kNext}) draw_button(face, button);
  draw_lettering(face, letter(typeface, "PWR", 6.0, 0.3), button_centre(kPower), 0.0, grey(232));
  draw_chevron(face, button_centre(kPrevious), -1.0);
  draw_chevron(face, button_centre(kNext), 1.0);
  draw_globe(face);
  return face;
}

// Exact to the pixel: the arrow must turn about the texture's centre.
Canvas draw_arrow() {
  Canvas texture(256, 256);
  for (int y = 56; y <= 127; ++y) {
    const int half = y < 64 ? (y - 56) / 2 + 1 : 5;
    for (int x = 126 - half; x <= 125 + half; ++x) texture.at(x, y) = kArrowGrey;
  }
  return texture;
}

Canvas draw_ring() {
  Canvas ring_image(51, 51);
  const Point c{25.5, 25.5};
  // Nearly black but not transparent, so the host paints the ring's inside.
  fill(ring_image, circle(c, 24.0), grey(1), Edge::hard);
  fill(ring_image, ring(c, 23.5, 25.5), kArrowGrey);
  for (int y = 2; y <= 7; ++y) {
    for (int x = y <= 5 ? 24 : 25; x <= (y <= 5 ? 26 : 25); ++x) ring_image.at(x, y) = kArrowGrey;
  }
  return ring_image;
}

}  // namespace

std::vector<BitmapFile> draw_wayhelm(const Font& typeface) {
  const Palette greys = grey_palette();
  return {{"wayhelm/bitmaps/4096.bmp", encode_bmp8(draw_face(typeface), greys)},
          {"wayhelm/bitmaps/16384.bmp", encode_bmp8(draw_arrow(), greys)},
          {"wayhelm/bitmaps/16387.bmp", encode_bmp8(draw_ring(), greys)}};
}

}  // namespace art
