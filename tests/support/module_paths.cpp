#include "tests/support/module_paths.h"

namespace gaugetest {

namespace {

// Under wine the build's absolute paths are reached through drive Z:.
std::string native_path(std::string path) {
#if defined(_WIN32)
  if (!path.empty() && path[0] == '/') {
    for (char& c : path)
      if (c == '/') c = '\\';
    path = "Z:" + path;
  }
#endif
  return path;
}

}  // namespace

std::string module_path(const std::string& name) {
  return native_path(std::string(GAUGE_MODULE_DIR) + "/" + name + GAUGE_MODULE_SUFFIX);
}

std::string fixture_path(const std::string& name) {
  return native_path(std::string(GAUGE_FIXTURE_DIR) + "/" + name + GAUGE_MODULE_SUFFIX);
}

std::string gaugehost_path() { return native_path(GAUGEHOST_PATH); }

std::string source_path(const std::string& relative) {
  return native_path(std::string(GAUGE_SOURCE_DIR) + "/" + relative);
}

bool windows_build() {
#if defined(_WIN32)
  return true;
#else
  return false;
#endif
}

}  // namespace gaugetest
