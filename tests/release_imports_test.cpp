// What goes out in the release needs nothing installed beside it: the
// modules and gaugehost.exe import only DLLs that every Windows install has.
// A C++ runtime, the threads library or a newer C runtime would be missing
// on a panel author's machine, and the program or module would not load.
//
// The Windows build reads its own files; the native build reads the Windows
// build's (dist/ and build/windows/), when one has been made: `make test`
// makes it first, and sets GAUGE_RELEASE_FILES=required so that a missing
// file fails rather than skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/base/files.h"
#include "host/formats/pe_file.h"
#include "tests/support/module_paths.h"

namespace {

// System DLLs of every Windows install the gauges run on, in lower case.
const std::set<std::string> EVERY_WINDOWS_HAS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll", "ws2_32.dll",
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Shipped {
  std::string name;
  std::string path;
};

std::vector<Shipped> shipped_files() {
  std::vector<Shipped> files;
  const bool windows = gaugetest::windows_build();
  // Every module the build makes (GAUGE_MODULE_NAMES, comma-separated).
  std::vector<std::string> modules;
  const std::string names = GAUGE_MODULE_NAMES;
  for (size_t start = 0; start <= names.size();) {
    const size_t end = std::min(names.find(',', start), names.size());
    modules.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(modules.size(), 4u) << names;
  for (const std::string& module : modules)
    files.push_back({module + ".gau", windows ? gaugetest::module_path(module)
                                              : gaugetest::source_path("dist/" + module + ".gau")});
  files.push_back({"gaugehost.exe", windows ? gaugetest::gaugehost_path()
                                            : gaugetest::source_path("build/windows/host/gaugehost.exe")});
  return files;
}

// The DLLs of `imports` not on the list, as a panel author's loader would
// miss them.
std::vector<std::string> not_everywhere(const std::vector<std::string>& imports) {
  std::vector<std::string> missing;
  for (const std::string& dll : imports)
    if (EVERY_WINDOWS_HAS.count(lower(dll)) == 0) missing.push_back(dll);
  return missing;
}

TEST(ReleaseImports, TheListTellsSystemDllsFromOnesThatShipApart) {
  const struct {
    std::vector<std::string> imports;
    std::vector<std::string> missing;
  } cases[] = {
      {{"KERNEL32.dll", "msvcrt.dll", "WS2_32.dll"}, {}},
      {{"kernel32.DLL", "USER32.dll"}, {}},
      {{"KERNEL32.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll"}, {"libstdc++-6.dll", "libgcc_s_dw2-1.dll"}},
      {{"libwinpthread-1.dll"}, {"libwinpthread-1.dll"}},
      {{"ucrtbase.dll", "VCRUNTIME140.dll", "api-ms-win-crt-runtime-l1-1-0.dll"},
       {"ucrtbase.dll", "VCRUNTIME140.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}},
  };
  for (const auto& c : cases) EXPECT_EQ(not_everywhere(c.imports), c.missing);
}

TEST(ReleaseImports, EachShippedFileImportsOnlyWhatEveryWindowsHas) {
  const char* required = std::getenv("GAUGE_RELEASE_FILES");
  const bool must_exist = required != nullptr && std::string(required) == "required";
  for (const Shipped& file : shipped_files()) {
    const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(file.path);
    if (!bytes && !must_exist) GTEST_SKIP() << "no Windows build: " << file.path << " (make gauges makes it)";
    ASSERT_TRUE(bytes) << "missing: " << file.path;
    const gaugehost::PeFile pe = gaugehost::read_pe(*bytes);
    EXPECT_EQ(pe.is_dll, file.name != "gaugehost.exe") << file.name;
    // The host calls the system (a module may need nothing of it): an empty
    // list would mean its table was not read.
    if (!pe.is_dll) {
      EXPECT_NE(std::find_if(pe.imports.begin(), pe.imports.end(),
                             [](const std::string& dll) { return lower(dll) == "kernel32.dll"; }),
                pe.imports.end())
          << file.name << " imports no KERNEL32";
    }
    EXPECT_EQ(not_everywhere(pe.imports), std::vector<std::string>{})
        << file.name << " needs DLLs a Windows install may not have";
  }
}

}  // namespace
