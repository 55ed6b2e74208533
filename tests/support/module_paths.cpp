#include "tests/support/module_paths.h"

#include <filesystem>

#include "host/process/child_process.h"

namespace gaugetest {

namespace {

// Every path the suite needs is built in as relative to the folder of the
// test program itself, and made whole from where the program finds itself
// at run time: the suite then runs wherever the build tree is, in a native
// Windows path form on Windows, and needs no mapping of this machine's
// folders (such as wine's drive for them).
std::string beside_tests(const std::string& relative) {
  const std::filesystem::path here = std::filesystem::path(gaugehost::own_executable()).parent_path();
  return (here / std::filesystem::path(relative)).lexically_normal().make_preferred().string();
}

}  // namespace

std::string module_path(const std::string& name) {
  return beside_tests(std::string(GAUGE_MODULE_DIR) + "/" + name + GAUGE_MODULE_SUFFIX);
}

std::string fixture_path(const std::string& name) {
  return beside_tests(std::string(GAUGE_FIXTURE_DIR) + "/" + name + GAUGE_MODULE_SUFFIX);
}

std::string gaugehost_path() { return beside_tests(GAUGEHOST_PATH); }

std::string source_path(const std::string& relative) {
  return beside_tests(std::string(GAUGE_SOURCE_DIR) + "/" + relative);
}

bool windows_build() {
#if defined(_WIN32)
  return true;
#else
  return false;
#endif
}

}  // namespace gaugetest
