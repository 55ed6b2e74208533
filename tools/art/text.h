// Lettering from a TrueType font. A line is rasterised once at a few times the
// final size; drawing then resamples it, so it may stand at any angle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/art/canvas.h"

namespace art {

// A rasterised line of text: coverage 0..255 at `oversampling` times the
// final size, with the box its ink occupies in final pixels.
struct TextMask {
  int width = 0;
  int height = 0;
  int oversampling = 1;
  std::vector<uint8_t> coverage;
  Box ink;
};

class Font {
 public:
  explicit Font(const std::string& path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Sized by the height of capitals and figures, the height a gauge's lettering
  // is specified by. `tracking` adds space between letters, in final pixels.
  TextMask render(std::string_view text, double cap_height, double tracking = 0.0) const;

 private:
  struct Face;
  std::vector<unsigned char> data_;
  Face* face_;
};

// Draws the text with its ink centred on `centre`, turned `degrees` clockwise.
// Upright text snaps to whole pixels so that its stems and bars stay crisp.
void draw_text(Canvas& canvas, const TextMask& text, Point centre, double degrees, Rgb colour);

}  // namespace art
