// The face every string is drawn in: a fixed-pitch bold face metric-compatible
// with the one the string records name, found among the machine's fonts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/render/canvas.h"

namespace gaugehost::render {

class Font {
 public:
  // The face from a TrueType file's bytes; a HostError if it is none.
  Font(std::vector<uint8_t> file, std::string path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The face the host draws strings in, loaded once: the file named by
  // GAUGEHOST_FONT, else the first of font_candidates() that exists. A
  // HostError lists where it looked.
  static const Font& standard();

  const std::string& path() const { return path_; }

  // The largest whole pixel height (ascent to descent) at which `text` fits
  // inside `box` with a pixel to spare on each side; 0 if none does.
  int fitted_height(std::string_view text, const Box& box) const;

  // `text` on one line, centred both ways in `box` at the fitted height,
  // antialiased, clipped to the box. Bytes are read as Latin-1.
  void draw_centred(Canvas& canvas, const Box& box, std::string_view text, const Rgba& colour) const;

 private:
  struct Face;
  double width_units(std::string_view text) const;
  std::string path_;
  std::unique_ptr<Face> face_;
};

// Where the host looks for the face, in order, in this build's path form.
std::vector<std::string> font_candidates();

}  // namespace gaugehost::render
