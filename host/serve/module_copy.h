// A private copy of a module file, for a worker to load instead of the file
// itself: the file can then be rebuilt (rewritten, replaced or deleted)
// while the module is loaded, also on Windows, which refuses to replace a
// library in use.
#pragma once

#include <string>

namespace gaugehost::serve {

class ModuleCopy {
 public:
  // Copies the file, and natively the <name>.bitmaps/ folder beside it if
  // there is one, into a new folder under the temporary folder that only
  // this user may enter, keeping the file's name. A HostError naming the
  // file if it cannot.
  explicit ModuleCopy(const std::string& module_path);
  // Removes the folder. On Windows, only once no process has the copy loaded.
  ~ModuleCopy();
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;

  // The copy of the module file.
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace gaugehost::serve
