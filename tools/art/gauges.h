// The bitmaps of the four gauge modules, drawn from scratch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/art/drawing.h"

namespace art {

struct BitmapFile {
  std::string path;  // relative to the repository root, e.g. "rockets/bitmaps/4096.bmp"
  std::vector<uint8_t> bytes;
};

// The dials are lettered in `typeface`.
std::vector<BitmapFile> draw_wayhelm(const Font& typeface);
std::vector<BitmapFile> draw_merrowdial(const Font& typeface);
std::vector<BitmapFile> draw_rockets();
std::vector<BitmapFile> draw_ostrevane(const Font& typeface);

// All ten, in a fixed order, lettered in the face built into the program.
std::vector<BitmapFile> draw_all();

}  // namespace art
