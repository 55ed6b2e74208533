// The real .gau files as files, read without loading them: exactly the two
// exported records, imports every Windows install has, each bitmap the very
// one drawn in the source tree at its size and depth, and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/base/files.h"
#include "host/formats/bitmap.h"
#include "host/formats/pe_file.h"
#include "tests/support/module_paths.h"

namespace {

#if defined(_WIN32)
struct BitmapResource {
  uint32_t id;
  int width, height, bits_per_pixel;
};

// version_strings names only the strings to be checked; a module may carry others without failing.
// The bitmaps must be listed by ascending id, because the test sorts the ids it finds but not
// these.
struct ModuleFile {
  const char* name;
  std::vector<BitmapResource> bitmaps;
  std::map<std::string, std::string> version_strings;
};

const ModuleFile MODULE_FILES[] = {
    {"rockets", {{4096, 60, 30, 8}}, {{"ProductName", "rockets"}}},
    {"wayhelm",
     {{4096, 125, 109, 8}, {16384, 256, 256, 8}, {16387, 51, 51, 8}},
     {{"ProductName", "wayhelm"}}},
    {"merrowdial",
     {{4096, 200, 204, 8}, {5376, 80, 7, 8}, {5632, 151, 151, 8}},
     {{"FileVersion", "1.0.0"}, {"ProductVersion", "1.0.0"}, {"FileDescription", "Flap indicator gauge"}}},
    {"ostrevane",
     {{1000, 272, 272, 8}, {2000, 272, 272, 24}, {3000, 165, 21, 8}},
     {{"FileVersion", "1.0.0"},
      {"ProductVersion", "1.0.0"},
      {"ProductName", "Radio Compass Gauge"},
      {"FileDescription", "Radio compass gauge for the flight simulator panel"}}},
};

class ModuleFiles : public ::testing::TestWithParam<ModuleFile> {};

TEST_P(ModuleFiles, ExportsImportsBitmapsAndVersion) {
  const ModuleFile& m = GetParam();
  const gaugehost::PeFile pe =
      gaugehost::read_pe(gaugehost::read_file(gaugetest::module_path(m.name)).value());
  EXPECT_TRUE(pe.is_dll);
  // Sorted in a copy because the order of the export table does not matter here. Comparing the
  // whole list makes an extra export fail as surely as a missing one.
  std::vector<std::string> exports = pe.exports;
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}));
  // A module need not import all three, but a DLL outside them fails. The comparison is
  // case-sensitive, so the names must be spelled as here.
  for (const std::string& dll : pe.imports)
    EXPECT_TRUE(dll == "KERNEL32.dll" || dll == "USER32.dll" || dll == "msvcrt.dll") << dll;

  std::vector<uint32_t> ids, expected_ids;
  for (const gaugehost::PeResource& r : pe.resources)
    if (r.type == gaugehost::RESOURCE_TYPE_BITMAP) ids.push_back(r.id);
  for (const BitmapResource& b : m.bitmaps) expected_ids.push_back(b.id);
  std::sort(ids.begin(), ids.end());
  // Equal lists rule out a missing, an additional and a repeated bitmap at once; the loop below
  // can then look up one id at a time.
  EXPECT_EQ(ids, expected_ids);
  for (const BitmapResource& b : m.bitmaps) {
    const gaugehost::PeResource* resource = pe.resource(gaugehost::RESOURCE_TYPE_BITMAP, b.id);
    ASSERT_NE(resource, nullptr) << b.id;
    EXPECT_EQ(resource->language, gaugehost::LANGUAGE_US_ENGLISH) << b.id;
    // A bitmap resource is stored without the file header that a .bmp file begins with, so the two
    // sides need different decoders before their pixels can be compared.
    const gaugehost::Bitmap bitmap = gaugehost::decode_dib(resource->data);
    EXPECT_EQ(bitmap.width, b.width) << b.id;
    EXPECT_EQ(bitmap.height, b.height) << b.id;
    EXPECT_EQ(bitmap.bits_per_pixel, b.bits_per_pixel) << b.id;
    const std::string drawn_file = std::string(m.name) + "/bitmaps/" + std::to_string(b.id) + ".bmp";
    const gaugehost::Bitmap drawn =
        gaugehost::decode_bmp_file(gaugehost::read_file(gaugetest::source_path(drawn_file)).value());
    EXPECT_EQ(bitmap.pixels, drawn.pixels) << b.id << " is not the bitmap drawn for it";
  }

  const gaugehost::PeResource* version = pe.resource(gaugehost::RESOURCE_TYPE_VERSION, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, gaugehost::LANGUAGE_US_ENGLISH);
  const gaugehost::VersionInfo info = gaugehost::read_version_info(version->data);
  // The name of a string table is its language and code page in hexadecimal: 0409 is US English,
  // and 04B0 is 1200, Unicode.
  EXPECT_EQ(info.string_tables, (std::vector<std::string>{"040904B0"})) << "US English, Unicode";
  // The fixed version has four 16-bit parts, so 1.0.0 in the strings stands beside 1, 0, 0, 0
  // here. Both forms are checked since they are stored separately.
  EXPECT_EQ(std::vector<uint16_t>(info.file_version, info.file_version + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(info.product_version, info.product_version + 4),
            (std::vector<uint16_t>{1, 0, 0, 0}));
  for (const auto& [key, value] : m.version_strings) {
    // Asserted first because at() throws on a key that is not there.
    ASSERT_TRUE(info.strings.count(key)) << key;
    EXPECT_EQ(info.strings.at(key), value) << key;
  }
}

// The module's name becomes the end of the test's name, so it must be unique and made of
// characters GoogleTest accepts, letters and digits.
INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleFiles, ::testing::ValuesIn(MODULE_FILES),
                         [](const ::testing::TestParamInfo<ModuleFile>& param) { return param.param.name; });
#endif

}  // namespace
