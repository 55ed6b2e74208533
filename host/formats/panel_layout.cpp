/*
 * Integer arithmetic that places gauges and sizes windows; where only a width is known, both
 * functions derive the height through one rounding helper.
 */
#include "host/formats/panel_layout.h"

#include <algorithm>

namespace gaugehost {

namespace {

// `side` scaled by `to` / `from`, to the nearest whole unit, at least 1.
int proportional(int side, int to, int from) {
  // Adding half of `from` before dividing rounds to nearest: side 5 scaled by 3/10 gives (15 + 5)
  // / 10 = 2. `from` must not be zero.
  const long long scaled = (static_cast<long long>(side) * to + from / 2) / from;
  return static_cast<int>(std::max(1ll, scaled));
}

}  // namespace

LayoutBox gauge_box(int x, int y, std::optional<int> width, std::optional<int> height, LayoutSize picture) {
  const int w = width ? *width : picture.width;
  const int h = height ? *height : proportional(w, picture.height, picture.width);
  return {x, y, w, h};
}

LayoutSize window_size(const std::optional<PanelSize>& size, const std::optional<LayoutSize>& bitmap,
                       const std::vector<LayoutBox>& boxes, int room) {
  LayoutSize out{1, 1};
  if (bitmap) {
    out = *bitmap;
  } else {
    for (const LayoutBox& box : boxes) {
      out.width = std::max(out.width, box.x + box.width + room);
      out.height = std::max(out.height, box.y + box.height + room);
    }
  }
  if (size) {
    // The height comes first, since its proportions need the old width.
    out.height = size->height ? *size->height : proportional(out.height, size->width, out.width);
    out.width = size->width;
  }
  return out;
}

}  // namespace gaugehost
