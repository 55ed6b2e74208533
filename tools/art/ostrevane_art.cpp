// The radio compass: the instrument, the face the host lays over it, and the
// needle.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tools/art/bmp.h"
#include "tools/art/gauges.h"
#include "tools/art/parts.h"

namespace art {

namespace {

constexpr int kSize = 272;
constexpr int kCentrePixel = 136;
constexpr Point kCentre = pixel_centre(kCentrePixel, kCentrePixel);
constexpr double kFaceRadius = 121.0;
constexpr Rgba kWhite = grey(250);
// Near black, not black: the host leaves exact black out of both the
// instrument and the face it lays over it, and the face must stay opaque.
constexpr Rgba kFace = grey(10);

// The needle's scale: values and the background pixels the host aims them at.
struct ScalePoint {
  double value;
  int x, y;
};
constexpr ScalePoint kScale[] = {{0.0, 136, 36}, {180.0, 137, 234}, {270.0, 36, 133}, {359.0, 134, 36}};

// Where the needle stands for a reading: the host interpolates between the
// scale's points, which lie a little off the true compass points, so every
// mark and numeral goes where the needle will be, not where a protractor says.
double needle_angle(double value) {
  const ScalePoint* from = &kScale[0];
  const ScalePoint* to = &kScale[1];
  for (size_t i = 1; i + 1 < std::size(kScale) && value > kScale[i].value; ++i) {
    from = &kScale[i];
    to = &kScale[i + 1];
  }
  double a0 = angle_towards(kCentre, pixel_centre(from->x, from->y));
  double a1 = angle_towards(kCentre, pixel_centre(to->x, to->y));
  if (from->value == 0.0 && a0 > 180.0) a0 -= 360.0;
  if (a1 < a0) a1 += 360.0;
  return a0 + (a1 - a0) * (value - from->value) / (to->value - from->value);
}

// Marks, numerals and title on the dark face.
void draw_face(Canvas& canvas, const Font& typeface) {
  for (int value = 0; value < 360; value += 5) {
    const Point d = direction(needle_angle(value));
    const bool ten = value % 10 == 0;
    fill(canvas, bar(kCentre + d * (ten ? 94.5 : 105.0), kCentre + d * 117.0, ten ? 3.2 : 2.2), kWhite);
  }
  for (int value = 30; value < 360; value += 30) {
    const double a = needle_angle(value);
    draw_lettering(canvas, letter(typeface, std::to_string(value / 10), 15.0), kCentre + direction(a) * 79.0,
                   a, kWhite);
  }
  draw_lettering(canvas, letter(typeface, "RADIO COMPASS", 7.5, 0.6), kCentre + Point{0.0, 30.0}, 0.0,
                 kWhite);
}

Canvas draw_instrument(const Font& typeface) {
  Canvas instrument(kSize, kSize);
  fill_moulding(instrument, kCentre, kFaceRadius + 2.5, 134.5, grey(62));
  fill_recess_wall(instrument, kCentre, kFaceRadius - 0.5, kFaceRadius + 2.5, grey(60));
  fill(instrument, circle(kCentre, kFaceRadius), kFace);
  const double inset = 22.5;
  const Point corners[] = {
      {inset, inset}, {kSize - inset, inset}, {inset, kSize - inset}, {kSize - inset, kSize - inset}};
  const double slots[] = {124.0, 52.0, 15.0, 97.0};
  for (int i = 0; i < 4; ++i) draw_screw(instrument, corners[i], 9.0, slots[i]);
  draw_face(instrument, typeface);
  return instrument;
}

Canvas draw_face_only(const Font& typeface) {
  Canvas face(kSize, kSize);
  fill(face, circle(kCentre, kFaceRadius), kFace);
  draw_face(face, typeface);
  clear_outside(face, circle(kCentre, kFaceRadius));
  return face;
}

Canvas draw_needle() {
  Canvas needle(165, 21);
  const Point hub = pixel_centre(50, 10);
  const Point tail = pixel_centre(10, 10);
  // The pointer runs to a one-pixel tip at (154, 10).
  fill(needle,
       polygon({{hub.x, 9.0},
                {122.0, 9.0},
                {122.0, 6.5},
                {155.0, 10.0},
                {155.0, 11.0},
                {122.0, 14.5},
                {122.0, 12.0},
                {hub.x, 12.0}}),
       grey(250));
  // The tail and hub are dark but not black, which the host would leave out.
  const auto dark_metal = [](Point centre, double radius) {
    return [centre, radius](Point p) {
      const Point d = (p - centre) * (1.0 / radius);
      return grey(48.0 + 40.0 * std::clamp(0.5 - 0.6 * (d.x + d.y), 0.0, 1.0));
    };
  };
  fill(needle, bar(tail, hub, 3.0), grey(60));
  fill(needle, circle(tail, 5.5), dark_metal(tail, 5.5));
  fill(needle, circle(hub, 9.5), grey(40));
  fill(needle, circle(hub, 8.5), dark_metal(hub, 8.5));
  fill(needle, circle(hub, 2.2), grey(100));
  return needle;
}

}  // namespace

std::vector<BitmapFile> draw_ostrevane(const Font& typeface) {
  const Palette greys = grey_palette();
  return {{"ostrevane/bitmaps/1000.bmp", encode_bmp8(draw_instrument(typeface), greys)},
          {"ostrevane/bitmaps/2000.bmp", encode_bmp24(draw_face_only(typeface))},
          {"ostrevane/bitmaps/3000.bmp", encode_bmp8(draw_needle(), greys)}};
}

}  // namespace art
