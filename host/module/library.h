// A module loaded into this process: its symbols and its bitmap resources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/records/abi.h"

namespace gaugehost {

class ModuleLibrary {
 public:
  // Loads the module; a HostError says why it cannot be.
  static std::unique_ptr<ModuleLibrary> open(const std::string& path);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  const std::string& path() const { return path_; }
  void* symbol(const char* name) const;  // null when absent
  RESOURCE_HANDLE resource_handle() const { return reinterpret_cast<RESOURCE_HANDLE>(handle_); }

  // The bitmap resource `id` as a device-independent bitmap (info header,
  // palette, pixels); a HostError when the module has none.
  std::vector<uint8_t> bitmap_resource(int32_t id) const;

  // Calls the library's entry routine as the system's loader would, where the
  // platform does not (natively). Returns its result, or 1 where there is none.
  int call_entry(uint32_t reason) const;

  // A module's records may hold any value where a pointer belongs; before the
  // host follows one it asks whether `bytes` bytes at `address` lie in the
  // module's image as loaded, or whether a routine there would run the
  // module's own code.
  bool holds(const void* address, size_t bytes) const;
  bool holds_code(const void* address) const;
  // Whether the host may write `bytes` bytes at `address`: they lie in the
  // module's image, in memory mapped writable (not read-only data).
  bool writable(const void* address, size_t bytes) const;
  // Where the image of a Windows module starts in memory, so that an address
  // in it becomes an offset in its file's terms; 0 for a native library.
  uintptr_t image_base() const;

 private:
  struct Region {
    uintptr_t start;
    uintptr_t end;
    bool code;
    bool writable;
  };

  ModuleLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}
  void map_image();     // fills regions_ from the headers of the loaded image
  void map_writable();  // adds the parts of the image the host may write into

  std::string path_;
  void* handle_;
  std::vector<Region> regions_;
};

inline bool ModuleLibrary::holds(const void* address, size_t bytes) const {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  for (const Region& r : regions_)
    if (at >= r.start && at < r.end && bytes <= r.end - at) return true;
  return false;
}

inline bool ModuleLibrary::writable(const void* address, size_t bytes) const {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  for (const Region& r : regions_)
    if (r.writable && at >= r.start && at < r.end && bytes <= r.end - at) return true;
  return false;
}

inline bool ModuleLibrary::holds_code(const void* address) const {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  for (const Region& r : regions_)
    if (r.code && at >= r.start && at < r.end) return true;
  return false;
}

}  // namespace gaugehost
