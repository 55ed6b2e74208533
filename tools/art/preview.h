// PNG copies of the bitmaps, enlarged, for looking at them.
#pragma once

#include <string>

#include "tools/art/gauges.h"

namespace art {

// Writes `file` as `path` in PNG, each pixel a `zoom` x `zoom` block.
void write_preview(const BitmapFile& file, const std::string& path, int zoom);

}  // namespace art
