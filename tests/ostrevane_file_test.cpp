// The real ostrevane.gau as a file: its bitmaps, the very ones drawn in the
// source tree, and its version, read without loading it.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/bitmap.h"
#include "host/pe_file.h"
#include "tests/support/module_paths.h"

namespace {

#if defined(_WIN32)
// Parses the module's bytes once into a PeFile and takes every check from it: the exported names,
// then the bitmap resources, then the version resource. Each row of the bitmap table is looked up
// by id, decoded, and compared with the row's size and depth and with the source tree's .bmp of
// the same number. All of this is compiled only in Windows builds.
struct BitmapResource {
  uint32_t id;
  int width, height, bits_per_pixel;
};

TEST(RadioCompassFile, BitmapsAndVersion) {
  const gaugehost::PeFile pe = gaugehost::read_pe(gaugehost::read_file(gaugetest::module_path("ostrevane")));
  EXPECT_TRUE(pe.is_dll);
  std::vector<std::string> exports = pe.exports;
  // Sorted so that the order of the export table does not matter; an extra or missing name still
  // fails.
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}));

  const BitmapResource bitmaps[] = {{1000, 272, 272, 8}, {2000, 272, 272, 24}, {3000, 165, 21, 8}};
  std::vector<uint32_t> ids;
  for (const gaugehost::PeResource& r : pe.resources)
    if (r.type == gaugehost::RESOURCE_TYPE_BITMAP) ids.push_back(r.id);
  // The ids are compared as a whole list, so a fourth bitmap or a repeated id fails here. The loop
  // below looks up only the three known ids and would not notice either.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1000, 2000, 3000}));
  for (const BitmapResource& b : bitmaps) {
    const gaugehost::PeResource* resource = pe.resource(gaugehost::RESOURCE_TYPE_BITMAP, b.id);
    ASSERT_NE(resource, nullptr) << b.id;
    EXPECT_EQ(resource->language, gaugehost::LANGUAGE_US_ENGLISH) << b.id;
    const gaugehost::Bitmap bitmap = gaugehost::decode_dib(resource->data);
    EXPECT_EQ(bitmap.width, b.width) << b.id;
    EXPECT_EQ(bitmap.height, b.height) << b.id;
    EXPECT_EQ(bitmap.bits_per_pixel, b.bits_per_pixel) << b.id;
    // A bitmap resource has no file header while a .bmp file does, hence the two decoders; only
    // their pixels are compared.
    const gaugehost::Bitmap drawn = gaugehost::decode_bmp_file(
        gaugehost::read_file(gaugetest::source_path("ostrevane/bitmaps/" + std::to_string(b.id) + ".bmp")));
    EXPECT_EQ(bitmap.pixels, drawn.pixels) << b.id << " is not the bitmap drawn for it";
  }

  const gaugehost::PeResource* version = pe.resource(gaugehost::RESOURCE_TYPE_VERSION, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, gaugehost::LANGUAGE_US_ENGLISH);
  const gaugehost::VersionInfo info = gaugehost::read_version_info(version->data);
  EXPECT_EQ(info.string_tables, (std::vector<std::string>{"040904B0"}));
  EXPECT_EQ(std::vector<uint16_t>(info.file_version, info.file_version + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(info.product_version, info.product_version + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(info.strings.at("FileVersion"), "1.0.0");
  EXPECT_EQ(info.strings.at("ProductVersion"), "1.0.0");
  EXPECT_EQ(info.strings.at("ProductName"), "Radio Compass Gauge");
  EXPECT_EQ(info.strings.at("FileDescription"), "Radio compass gauge for the flight simulator panel");
}
#endif

}  // namespace
