// Where the suite finds the modules of the build it belongs to.
#pragma once

#include <string>

namespace gaugetest {

// The module file: dist/<name>.gau in the Windows build, the native shared
// library otherwise.
std::string module_path(const std::string& name);

// A gauge built only for the tests, e.g. "frame_fixture".
std::string fixture_path(const std::string& name);

// The gaugehost program of this build.
std::string gaugehost_path();

// A file of the source tree, e.g. "rockets/bitmaps/4096.bmp".
std::string source_path(const std::string& relative);

bool windows_build();

}  // namespace gaugetest
