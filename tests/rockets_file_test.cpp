// The real rockets.gau as a file: what it exports and imports, its bitmap and
// its version, read without loading it.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/bitmap.h"
#include "host/pe_file.h"
#include "tests/support/module_paths.h"

namespace {

#if defined(_WIN32)
// Parses the module's bytes once and checks, in turn, the exported names, the imported DLLs, the
// single face bitmap and the version resource. Both resources are fetched by type and id, then
// decoded before their contents are compared. Like the compass's file test, it is compiled only in
// Windows builds.
TEST(RocketsFile, ExportsImportsAndResources) {
  const gaugehost::PeFile pe = gaugehost::read_pe(gaugehost::read_file(gaugetest::module_path("rockets")));
  EXPECT_TRUE(pe.is_dll);
  std::vector<std::string> exports = pe.exports;
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}));
  // Each import must be one of these three, spelled in this case; the module may use fewer, so the
  // list is not compared as a whole.
  for (const std::string& dll : pe.imports)
    EXPECT_TRUE(dll == "KERNEL32.dll" || dll == "USER32.dll" || dll == "msvcrt.dll") << dll;

  const gaugehost::PeResource* bitmap = pe.resource(gaugehost::RESOURCE_TYPE_BITMAP, 4096);
  // Ends the test here if the bitmap is absent, since the lines below read through the pointer.
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->language, gaugehost::LANGUAGE_US_ENGLISH);
  const gaugehost::Bitmap face = gaugehost::decode_dib(bitmap->data);
  EXPECT_EQ(face.width, 60);
  EXPECT_EQ(face.height, 30);
  EXPECT_EQ(face.bits_per_pixel, 8);
  // Every decoded pixel is zero: the face is a plain black box, and the digits come from the
  // string element drawn over it.
  EXPECT_TRUE(std::all_of(face.pixels.begin(), face.pixels.end(), [](uint32_t p) { return p == 0; }));

  const gaugehost::PeResource* version = pe.resource(gaugehost::RESOURCE_TYPE_VERSION, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, gaugehost::LANGUAGE_US_ENGLISH);
  const gaugehost::VersionInfo info = gaugehost::read_version_info(version->data);
  EXPECT_EQ(info.strings.at("ProductName"), "rockets");
  EXPECT_EQ(info.string_tables, (std::vector<std::string>{"040904B0"}));
  // The four parts are copied into a vector so that they are compared, and printed on failure,
  // together.
  EXPECT_EQ(std::vector<uint16_t>(info.file_version, info.file_version + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(info.product_version, info.product_version + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
}
#endif

}  // namespace
