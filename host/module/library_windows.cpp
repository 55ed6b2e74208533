// Loading a module on Windows: the system loader and its resource functions.
#include <windows.h>

#include <algorithm>

#include "host/base/error.h"
#include "host/base/files.h"
#include "host/base/limits.h"
#include "host/formats/pe_file.h"
#include "host/module/library.h"

namespace gaugehost {

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path) {
  // The system loader says little of a file it refuses ("error 193"): our own
  // reader of the file says what it is, and the loader is asked only after.
  const std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError("cannot open " + path);
  try {
    read_pe(*bytes);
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
uintptr_t ModuleLibrary::image_base() const { return reinterpret_cast<uintptr_t>(handle_); }

void ModuleLibrary::map_image() {
  const auto* base = static_cast<const uint8_t*>(handle_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  regions_.push_back(Region{start, start + nt->OptionalHeader.SizeOfImage, false, false});
  // The section table follows the optional header, however long that is.
  const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
    const uintptr_t at = start + section->VirtualAddress;
    const DWORD size = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    regions_.push_back(Region{at, at + size, true, false});
  }
  map_writable();
}

// What the host may write into is what the loader mapped writable, as the
// pages' protection says now: the sections of constant data are not.
void ModuleLibrary::map_writable() {
  const std::vector<Region> image = regions_;
  const uintptr_t start = image.front().start, end = image.front().end;
  for (uintptr_t at = start; at < end;) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0 || info.RegionSize == 0)
      return;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    constexpr DWORD WRITABLE =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (info.State == MEM_COMMIT && (info.Protect & WRITABLE) != 0)
      regions_.push_back(Region{at, std::min(next, end), false, true});
    at = next;
  }
}

ModuleLibrary::~ModuleLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* ModuleLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::vector<uint8_t> ModuleLibrary::bitmap_resource(int32_t id) const {
  // A resource number has 16 bits: a larger id would find another bitmap.
  if (id < limits::MIN_BITMAP_ID || id > limits::MAX_BITMAP_ID)
    throw HostError("bitmap id " + std::to_string(id) + " is no resource number (1 to 65535)");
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
