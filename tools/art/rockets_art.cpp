// The rocket counter's box is plain black: the host draws the digits on it.
#include "tools/art/bmp.h"
#include "tools/art/gauges.h"

namespace art {

std::vector<BitmapFile> draw_rockets() {
  const Canvas box(60, 30);
  return {{"rockets/bitmaps/4096.bmp", encode_bmp8(box, grey_palette())}};
}

}  // namespace art
