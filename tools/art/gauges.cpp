/*
 * Joins the four modules' bitmaps into one list, in the order of the calls, all lettered in one
 * typeface.
 */
#include "tools/art/gauges.h"

namespace art {

std::vector<BitmapFile> draw_all() {
  const Font& typeface = Font::builtin();
  std::vector<BitmapFile> all;
  for (auto&& part :
       {draw_wayhelm(typeface), draw_merrowdial(typeface), draw_rockets(), draw_ostrevane(typeface)}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace art
