// A TrueType face: its metrics and its glyphs as coverage, and the one face
// compiled into every program of ours.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace draw {

// One glyph's coverage (0 to 255, row by row), placed relative to the pen:
// its top-left pixel `left` pixels right of the pen's whole pixel and `top`
// pixels below the baseline (negative: above).
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;
};

class Font {
 public:
  // The face in a TrueType file's bytes; a DrawError if they hold none the
  // rasteriser can read.
  explicit Font(std::vector<uint8_t> file);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Liberation Mono Bold (font/), fixed-pitch and of the same metrics as the
  // face the string records name, built into the program.
  static const Font& builtin();

  // In font units, y upward from the baseline: the line's top and bottom
  // (descent negative), and the top of the capitals.
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  int cap_height() const { return cap_height_; }

  // Bytes are read as Latin-1 characters.
  int advance(unsigned char c) const;
  int kerning(unsigned char left, unsigned char right) const;

  // `c` at `scale` pixels per font unit, the pen `shift` (0 to 1) pixels
  // right of its whole pixel. Each is rasterised once and kept: a live
  // gauge's text draws the same few again and again.
  Glyph glyph(unsigned char c, double scale, double shift) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
  int ascent_ = 0, descent_ = 0, cap_height_ = 0;
};

}  // namespace draw
