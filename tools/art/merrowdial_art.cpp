// The flap indicator: the instrument, its needle and the red-lit copy of its
// face that the host lays over the plain one at night.
#include <vector>

#include "tools/art/bmp.h"
#include "tools/art/gauges.h"
#include "tools/art/parts.h"

namespace art {

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 204;
// The needle turns about this pixel; every marking is laid out from it.
constexpr int kPivotX = 103;
constexpr int kPivotY = 101;
constexpr Point kPivot = pixel_centre(kPivotX, kPivotY);
constexpr double kFaceRadius = 77.5;
constexpr Rgba kFaceGrey = grey(15);
constexpr Rgba kMarking = grey(255);
constexpr Colour8 kLitRed{209, 49, 49};
constexpr Rgba kLitMarking = levels(kLitRed.r, kLitRed.g, kLitRed.b);

// The lit face's bitmap and where the host puts it.
constexpr int kLitSize = 151;
constexpr Point kLitOrigin{26.0, 26.0};

// Where the needle's scale sends 0, 8192 and 16383 (UP, halfway between 20 and
// 30, and 50): the marks there stand exactly on the needle's path.
double scale_angle(int x, int y) { return angle_towards(kPivot, pixel_centre(x, y)); }

struct Mark {
  double degrees;
  const char* label;  // null for a short mark
};

std::vector<Mark> marks() {
  const double up = scale_angle(101, 8) - 360.0;
  const double ten = 33.0, twenty = 80.0, thirty = 128.0, forty = 180.0;
  const double fifty = scale_angle(41, 173);
  return {{up, "UP"},     {(up + ten) / 2.0, nullptr},      {ten, "10"},    {(ten + twenty) / 2.0, nullptr},
          {twenty, "20"}, {scale_angle(190, 124), nullptr}, {thirty, "30"}, {(thirty + forty) / 2.0, nullptr},
          {forty, "40"},  {(forty + fifty) / 2.0, nullptr}, {fifty, "50"}};
}

// The markings of the face, drawn in one colour with the face's top-left
// corner at `origin`, so the plain and the lit face share every stroke.
void draw_markings(Canvas& canvas, const Font& typeface, Point origin, Rgba colour) {
  const Point pivot = kPivot - origin;
  for (const Mark& m : marks()) {
    const Point d = direction(m.degrees);
    const bool long_mark = m.label != nullptr;
    const double inner = long_mark ? 57.0 : 63.5;
    fill(canvas, bar(pivot + d * inner, pivot + d * 71.5, long_mark ? 3.2 : 2.2), colour);
    if (long_mark) draw_lettering(canvas, letter(typeface, m.label, 11.0), pivot + d * 45.0, 0.0, colour);
  }
  draw_lettering(canvas, letter(typeface, "FLAPS", 8.0, 0.6), pivot + Point{0.0, -21.0}, 0.0, colour);
  draw_lettering(canvas, letter(typeface, "DOWN", 8.0, 0.6), pivot + Point{0.0, 22.0}, 0.0, colour);
}

Canvas draw_instrument(const Font& typeface) {
  Canvas face(kWidth, kHeight);
  const Shape plate = rounded_rect({0.0, 0.0, kWidth, kHeight}, 22.0);
  fill_raised(face, plate, grey(52), 3.0);
  fill_recess_wall(face, kPivot, kFaceRadius - 0.5, kFaceRadius + 5.0, grey(70));
  fill(face, ring(kPivot, kFaceRadius + 5.0, kFaceRadius + 6.2), grey(88));
  fill(face, circle(kPivot, kFaceRadius), kFaceGrey);
  const double inset = 17.5;
  const Point corners[] = {
      {inset, inset}, {kWidth - inset, inset}, {inset, kHeight - inset}, {kWidth - inset, kHeight - inset}};
  const double slots[] = {38.0, 112.0, 71.0, 154.0};
  for (int i = 0; i < 4; ++i) draw_screw(face, corners[i], 7.0, slots[i]);
  draw_markings(face, typeface, {0.0, 0.0}, kMarking);
  return face;
}

// The face disc's edge is hard: what falls outside it is transparent and shows
// the same grey of the plain face beneath, with no dark seam between them.
Canvas draw_lit_face(const Font& typeface) {
  Canvas lit(kLitSize, kLitSize);
  const Shape disc = circle({kLitSize / 2.0, kLitSize / 2.0}, kLitSize / 2.0);
  fill(lit, disc, kFaceGrey, Edge::hard);
  draw_markings(lit, typeface, kLitOrigin, kLitMarking);
  clear_outside(lit, disc);
  return lit;
}

Canvas draw_needle() {
  Canvas needle(80, 7);
  // A full-height counterweight, then a taper to the single tip pixel (79, 3).
  fill(needle, polygon({{0.0, 0.0}, {14.0, 0.0}, {80.0, 3.0}, {80.0, 4.0}, {14.0, 7.0}, {0.0, 7.0}}),
       grey(255));
  // The rivet the needle turns on.
  const Point pivot = pixel_centre(5, 3);
  fill(needle, circle(pivot, 2.4), grey(120));
  fill(needle, circle(pivot + Point{-0.4, -0.4}, 1.0), grey(185));
  return needle;
}

}  // namespace

std::vector<BitmapFile> draw_merrowdial(const Font& typeface) {
  const Palette greys = grey_palette();
  return {{"merrowdial/bitmaps/4096.bmp", encode_bmp8(draw_instrument(typeface), greys)},
          {"merrowdial/bitmaps/5376.bmp", encode_bmp8(draw_needle(), greys)},
          {"merrowdial/bitmaps/5632.bmp",
           encode_bmp8(draw_lit_face(typeface), two_tone_palette({15, 15, 15}, kLitRed))}};
}

}  // namespace art
