#include "tools/art/gauges.h"

namespace art {

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/liberation/";

}  // namespace

Fonts system_fonts() {
  return {Font(std::string(kFontDir) + "LiberationSans-Bold.ttf"),
          Font(std::string(kFontDir) + "LiberationSansNarrow-Bold.ttf")};
}

std::vector<BitmapFile> draw_all() {
  const Fonts fonts = system_fonts();
  std::vector<BitmapFile> all;
  for (auto&& part : {draw_wayhelm(fonts), draw_merrowdial(fonts), draw_rockets(), draw_ostrevane(fonts)}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace art
