// Loading a module on Windows: the system loader and its resource functions.
#include <windows.h>

#include "host/error.h"
#include "host/library.h"
#include "host/pe_file.h"

namespace gaugehost {

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path) {
  // The system loader says little of a file it refuses ("error 193"): our own
  // reader of the file says what it is, and the loader is asked only after.
  const std::vector<uint8_t> bytes = read_file(path);
  try {
    read_pe(bytes);
  } catch (const HostError& error) {
    throw HostError(path + ": " + error.what());
  }
  // No error boxes from the system while loading a file the user named.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(previous);
  if (handle == nullptr)
    throw HostError(path + ": cannot be loaded (Windows error " + std::to_string(GetLastError()) + ")");
  std::unique_ptr<ModuleLibrary> library(new ModuleLibrary(path, handle));
  library->map_image();
  return library;
}

// The loader maps the whole image, SizeOfImage bytes from its base, and its
// own headers there say which sections hold code.
void ModuleLibrary::map_image() {
  const auto* base = static_cast<const uint8_t*>(handle_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  regions_.push_back(Region{start, start + nt->OptionalHeader.SizeOfImage, false});
  // The section table follows the optional header, however long that is.
  const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
    const uintptr_t at = start + section->VirtualAddress;
    const DWORD size = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    regions_.push_back(Region{at, at + size, true});
  }
}

ModuleLibrary::~ModuleLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* ModuleLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::vector<uint8_t> ModuleLibrary::bitmap_resource(int32_t id) const {
  HMODULE module = static_cast<HMODULE>(handle_);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
  if (found == nullptr)
    throw HostError("bitmap " + std::to_string(id) + " is not among the module's resources");
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
  if (bytes == nullptr) throw HostError("bitmap " + std::to_string(id) + " cannot be read");
  return std::vector<uint8_t>(bytes, bytes + size);
}

int ModuleLibrary::call_entry(uint32_t) const { return 1; }

}  // namespace gaugehost
