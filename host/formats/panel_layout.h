// Where a panel window's gauges go and at what size, and how large the
// window is: the one rule the panel command draws by and the live page is
// laid out by.
#pragma once

#include <optional>
#include <vector>

#include "host/formats/panel_file.h"

namespace gaugehost {

struct LayoutSize {
  int width = 0;
  int height = 0;
};

struct LayoutBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A gauge at (x, y), at the size its panel line gives; without a width at its
// picture's size, and with a width alone at its picture's proportions.
LayoutBox gauge_box(int x, int y, std::optional<int> width, std::optional<int> height, LayoutSize picture);
inline LayoutBox gauge_box(const PanelGauge& gauge, LayoutSize picture) {
  return gauge_box(gauge.x, gauge.y, gauge.width, gauge.height, picture);
}

// A window as large as its bitmap, else as its gauges with `room` to spare
// right of and below the farthest; then size_mm, if given, in place of that,
// a width alone keeping those proportions.
LayoutSize window_size(const std::optional<PanelSize>& size, const std::optional<LayoutSize>& bitmap,
                       const std::vector<LayoutBox>& boxes, int room = 0);

}  // namespace gaugehost
