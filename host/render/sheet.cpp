/*
 * Lays frames out in a grid of equal cells, each as large as the widest and the tallest frame
 * need, with a label strip below. The grid's shape is settled first, then its size is checked
 * against the pixel budget, and only then is the canvas made and filled. No frames at all give a 1
 * x 1 picture.
 */
#include "host/render/sheet.h"

#include <algorithm>
#include <cmath>

#include "draw/text.h"
#include "host/render/picture_size.h"
#include "host/render/string_font.h"

namespace gaugehost::render {

namespace {

constexpr int GAP = 8;
constexpr int LABEL_HEIGHT = 18;
constexpr uint32_t GROUND = 0x303030;
constexpr uint32_t LABEL_COLOUR = 0xE6E6E6;

}  // namespace

Image contact_sheet(const std::vector<Frame>& frames, int columns) {
  if (frames.empty()) return Canvas(1, 1).to_image();
  const int count = static_cast<int>(frames.size());
  // Seven frames give ceil(2.65) = 3 columns and, rounding up below, (7 + 2) / 3 = 3 rows.
  if (columns <= 0) columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  columns = std::min(columns, count);
  const int rows = (count + columns - 1) / columns;
  int cell_w = 0, cell_h = 0;
  for (const Frame& f : frames) {
    cell_w = std::max(cell_w, f.picture.width());
    cell_h = std::max(cell_h, f.picture.height());
  }
  // Labels stay legible under small frames.
  cell_w = std::max(cell_w, 64);
  const int pitch_x = cell_w + GAP, pitch_y = cell_h + LABEL_HEIGHT + GAP;
  // Worked out in doubles, ahead of the int products for the canvas, so that an oversized sheet is
  // refused before those could overflow.
  budget_pixels(GAP + columns * static_cast<double>(pitch_x), GAP + rows * static_cast<double>(pitch_y),
                "a contact sheet of " + std::to_string(count) + " frames");
  Canvas sheet(GAP + columns * pitch_x, GAP + rows * pitch_y);
  sheet.fill(0, 0, sheet.width(), sheet.height(), opaque(GROUND));
  const draw::Font& font = string_font();
  for (int i = 0; i < count; ++i) {
    const Frame& f = frames[static_cast<size_t>(i)];
    // With cells 64 wide the pitch is 72, so frame 4 of a three-column sheet starts at x = 8 + 1 *
    // 72 = 80.
    const int x = GAP + (i % columns) * pitch_x, y = GAP + (i / columns) * pitch_y;
    sheet.draw(f.picture, x + (cell_w - f.picture.width()) / 2, y + (cell_h - f.picture.height()) / 2);
    draw::draw_centred(sheet, font, Box{x, y + cell_h, cell_w, LABEL_HEIGHT}, f.label, opaque(LABEL_COLOUR));
  }
  return sheet.to_image();
}

}  // namespace gaugehost::render
