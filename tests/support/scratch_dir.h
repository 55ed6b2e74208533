// A folder of the test's own under the system's temporary folder: named for
// this process so that two runs of the suite at once never share one, and
// removed with everything in it when it goes out of scope.
#pragma once

#include <filesystem>
#include <string>

namespace gaugetest {

class ScratchDir {
 public:
  // `purpose` starts the folder's name, for whoever finds one left behind.
  explicit ScratchDir(const std::string& purpose);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace gaugetest
