// Loading a module natively: dlopen, with the bitmaps the build puts beside
// the library in <name>.bitmaps/<id>.bmp.
#include <dlfcn.h>

#include <filesystem>

#include "frame/records/abi.h"
#include "host/error.h"
#include "host/library.h"
#include "host/pe_file.h"

namespace gaugehost {

namespace {
// Backs ModuleLibrary with the dynamic linker and plain files. open refuses Windows modules before
// dlopen sees them, and the handle it gets then serves symbol and call_entry until the destructor
// closes it, after which pointers from symbol must not be used. Bitmaps don't come from the handle
// but are read from disk at each request, located from the path given to open.
typedef int (*ENTRY_ROUTINE)(void*, uint32_t, void*);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path) {
  const std::vector<uint8_t> head = read_file(path);
  if (looks_like_pe(head))
    throw HostError(path + ": a Windows module; this host is the native build and loads native modules only (use gaugehost.exe)");
  // dlopen searches the system's library directories for a name without a slash, so "fuel.so"
  // becomes "./fuel.so" to mean the current directory.
  std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw HostError(path + ": cannot be loaded (" + std::string(dlerror()) + ")");
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(path, handle));
}

ModuleLibrary::~ModuleLibrary() { dlclose(handle_); }

void* ModuleLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::vector<uint8_t> ModuleLibrary::bitmap_resource(int32_t id) const {
  std::filesystem::path file(path_);
  // For gauges/fuel.so and id 7 this gives gauges/fuel.bitmaps/7.bmp.
  const std::filesystem::path bitmap =
      file.parent_path() / (file.stem().string() + ".bitmaps") / (std::to_string(id) + ".bmp");
  std::vector<uint8_t> bytes;
  try {
    bytes = read_file(bitmap.string());
  } catch (const HostError&) {
    // Any read failure is reported as a missing bitmap.
    throw HostError("bitmap " + std::to_string(id) + " is not among the module's resources");
  }
  constexpr size_t FILE_HEADER_SIZE = 14;
  if (bytes.size() < FILE_HEADER_SIZE || bytes[0] != 'B' || bytes[1] != 'M')
    throw HostError("bitmap " + std::to_string(id) + ": " + bitmap.string() + " is not a .bmp file");
  // Dropping the 14-byte file header makes the result start at the info header, as a Windows
  // bitmap resource does.
  return std::vector<uint8_t>(bytes.begin() + FILE_HEADER_SIZE, bytes.end());
}

int ModuleLibrary::call_entry(uint32_t reason) const {
  auto entry = reinterpret_cast<ENTRY_ROUTINE>(symbol("DllMain"));
  return entry == nullptr ? 1 : entry(handle_, reason, nullptr);
}

}  // namespace gaugehost
