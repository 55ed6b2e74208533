// Loading a module on Windows: the system loader and its resource functions.
#include <windows.h>

#include "host/error.h"
#include "host/library.h"

namespace gaugehost {

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path) {
  // No error boxes from the system while loading a file the user named.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(previous);
  if (handle == nullptr)
    throw HostError(path + ": cannot be loaded (Windows error " + std::to_string(GetLastError()) + ")");
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(path, handle));
}

ModuleLibrary::~ModuleLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* ModuleLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::vector<uint8_t> ModuleLibrary::bitmap_resource(int32_t id) const {
  HMODULE module = static_cast<HMODULE>(handle_);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
  if (found == nullptr) throw HostError("bitmap " + std::to_string(id) + " is not among the module's resources");
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
  if (bytes == nullptr) throw HostError("bitmap " + std::to_string(id) + " cannot be read");
  return std::vector<uint8_t>(bytes, bytes + size);
}

int ModuleLibrary::call_entry(uint32_t) const { return 1; }

}  // namespace gaugehost
