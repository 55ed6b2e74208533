// A contact sheet: frames of one gauge side by side, each labelled, so that a
// needle's travel over a range of values shows at a glance.
#pragma once

#include <string>
#include <vector>

#include "host/render/layers.h"

namespace gaugehost::render {

struct Frame {
  Canvas picture;
  std::string label;
};

// Frames in rows of `columns` (0: as square a sheet as the count allows), on
// a dark grey ground that shows where a frame is transparent.
Image contact_sheet(const std::vector<Frame>& frames, int columns = 0);

}  // namespace gaugehost::render
