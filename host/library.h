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

 private:
  ModuleLibrary(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  void* handle_;
};

}  // namespace gaugehost
