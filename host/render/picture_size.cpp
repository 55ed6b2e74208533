/*
 * Checks picture sizes against the pixel limit and formats numbers for the messages. The products
 * are taken in double, so a huge size is compared with the limit without integer overflow.
 */
#include "host/render/picture_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/error.h"
#include "host/base/limits.h"

namespace gaugehost::render {

std::string number_text(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.7g", value);
  return text;
}

void budget_pixels(double pixels, const std::string& what) {
  if (pixels <= static_cast<double>(limits::MAX_PICTURE_PIXELS)) return;
  throw HostError(what + " would take " + std::to_string(static_cast<long long>(pixels)) +
                  " pixels, more than the " + std::to_string(limits::MAX_PICTURE_PIXELS) +
                  " one picture may have");
}

namespace {

// A side in pixels: a whole number in full, as 16777217 and not 1.677722e+07,
// so that a refusal names the very size asked for.
std::string side_text(double side) {
  // Below 2 to the 53rd a double holds whole numbers exactly and the cast fits; other values fall
  // back to seven significant digits.
  if (std::abs(side) < 9007199254740992.0 && side == std::floor(side))
    return std::to_string(static_cast<long long>(side));
  return number_text(side);
}

}  // namespace

void budget_pixels(double width, double height, const std::string& what) {
  if (width * height <= static_cast<double>(limits::MAX_PICTURE_PIXELS)) return;
  throw HostError(what + " would be " + side_text(width) + " x " + side_text(height) +
                  " pixels, more than the " + std::to_string(limits::MAX_PICTURE_PIXELS) +
                  " one picture may have");
}

double scaled_side(int side, double factor) { return std::max(1.0, std::round(side * factor)); }

}  // namespace gaugehost::render
