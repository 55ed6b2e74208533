// The bitmaps of the four gauge modules, drawn from scratch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/art/text.h"

namespace art {

struct Fonts {
  Font sans;    // figures and words on the dials
  Font narrow;  // labels on the small navigator buttons
};

// The Liberation faces Debian installs.
Fonts system_fonts();

struct BitmapFile {
  std::string path;  // relative to the repository root, e.g. "rockets/bitmaps/4096.bmp"
  std::vector<uint8_t> bytes;
};

std::vector<BitmapFile> draw_wayhelm(const Fonts& fonts);
std::vector<BitmapFile> draw_merrowdial(const Fonts& fonts);
std::vector<BitmapFile> draw_rockets();
std::vector<BitmapFile> draw_ostrevane(const Fonts& fonts);

// All ten, in a fixed order.
std::vector<BitmapFile> draw_all();

}  // namespace art
