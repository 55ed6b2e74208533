// Draws every bitmap of the four gauge modules into a source tree:
//
//   draw_gauges OUTROOT [--preview DIR ZOOM]
//
// writes OUTROOT/<module>/bitmaps/<id>.bmp, and with --preview also an
// enlarged PNG of each into DIR, named <module>_<id>.png.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/art/gauges.h"
#include "tools/art/preview.h"

namespace {

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string preview_name(const std::string& bitmap_path) {
  // "wayhelm/bitmaps/4096.bmp" -> "wayhelm_4096.png"
  const std::filesystem::path p(bitmap_path);
  return p.parent_path().parent_path().string() + "_" + p.stem().string() + ".png";
}

}  // namespace

int main(int argc, char** argv) {
  const bool preview = argc == 5 && std::string(argv[2]) == "--preview";
  const int zoom = preview ? std::atoi(argv[4]) : 1;
  if ((argc != 2 && !preview) || zoom < 1 || zoom > 64) {
    std::cerr << "usage: draw_gauges OUTROOT [--preview DIR ZOOM], ZOOM 1 to 64\n";
    return 2;
  }
  try {
    const std::filesystem::path root(argv[1]);
    for (const art::BitmapFile& file : art::draw_all()) {
      write_file(root / file.path, file.bytes);
      if (preview) {
        std::filesystem::create_directories(argv[3]);
        art::write_preview(file, (std::filesystem::path(argv[3]) / preview_name(file.path)).string(), zoom);
      }
      std::cout << file.path << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "draw_gauges: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
