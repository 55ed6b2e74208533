// Loading a module natively: dlopen, with the bitmaps the build puts beside
// the library in <name>.bitmaps/<id>.bmp.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "frame/records/abi.h"
#include "host/base/error.h"
#include "host/base/files.h"
#include "host/base/limits.h"
#include "host/formats/pe_file.h"
#include "host/module/library.h"

namespace gaugehost {

namespace {
typedef int (*ENTRY_ROUTINE)(void*, uint32_t, void*);
}

std::unique_ptr<ModuleLibrary> ModuleLibrary::open(const std::string& path) {
  const std::optional<std::vector<uint8_t>> head = read_file(path);
  if (!head) throw HostError("cannot open " + path);
  if (looks_like_pe(*head)) {
    // What is wrong with it as a Windows module, if anything, says more.
    try {
      read_pe(*head);
    } catch (const HostError& error) {
      throw HostError(path + ": " + error.what());
    }
    throw HostError(path +
                    ": a Windows module; this host is the native build and loads native modules only (use "
                    "gaugehost.exe)");
  }
  std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw HostError(path + ": cannot be loaded (" + std::string(dlerror()) + ")");
  std::unique_ptr<ModuleLibrary> library(new ModuleLibrary(path, handle));
  library->map_image();
  if (library->regions_.empty()) throw HostError(path + ": loaded, but its image cannot be found in memory");
  return library;
}

// The image is what the loader mapped for the library's loadable segments;
// the gaps between them may be unmapped, so each counts on its own.
void ModuleLibrary::map_image() {
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
  struct Search {
    const link_map* map;
    std::vector<Region>* regions;
  } search{map, &regions_};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        const auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->map->l_addr || info->dlpi_name == nullptr ||
            std::strcmp(info->dlpi_name, s->map->l_name) != 0)
          return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || segment.p_memsz == 0) continue;
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          s->regions->push_back(Region{start, start + segment.p_memsz, (segment.p_flags & PF_X) != 0, false});
        }
        return 1;
      },
      &search);
  map_writable();
}

// What the host may write into is what is mapped writable now: a segment
// the loader made read-only after relocating it (constant records holding
// pointers) is not, whatever its flags said. Each writable mapping of the
// process is cut to the module's segments.
void ModuleLibrary::map_writable() {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  const std::vector<Region> segments = regions_;
  unsigned long long start = 0, end = 0;
  char permissions[8] = {};
  char rest[4096];
  while (fscanf(maps, "%llx-%llx %7s", &start, &end, permissions) == 3) {
    if (fgets(rest, sizeof rest, maps) == nullptr) break;
    if (permissions[1] != 'w') continue;
    for (const Region& segment : segments) {
      const uintptr_t from = std::max<uintptr_t>(segment.start, static_cast<uintptr_t>(start));
      const uintptr_t to = std::min<uintptr_t>(segment.end, static_cast<uintptr_t>(end));
      if (from < to) regions_.push_back(Region{from, to, false, true});
    }
  }
  fclose(maps);
}

ModuleLibrary::~ModuleLibrary() { dlclose(handle_); }

void* ModuleLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

std::vector<uint8_t> ModuleLibrary::bitmap_resource(int32_t id) const {
  if (id < limits::MIN_BITMAP_ID || id > limits::MAX_BITMAP_ID)
    throw HostError("bitmap id " + std::to_string(id) + " is no resource number (1 to 65535)");
  std::filesystem::path file(path_);
  const std::filesystem::path bitmap =
      file.parent_path() / (file.stem().string() + ".bitmaps") / (std::to_string(id) + ".bmp");
  const std::optional<std::vector<uint8_t>> bytes = read_file(bitmap.string());
  if (!bytes) throw HostError("bitmap " + std::to_string(id) + " is not among the module's resources");
  constexpr size_t FILE_HEADER_SIZE = 14;
  if (bytes->size() < FILE_HEADER_SIZE || (*bytes)[0] != 'B' || (*bytes)[1] != 'M')
    throw HostError("bitmap " + std::to_string(id) + ": " + bitmap.string() + " is not a .bmp file");
  return std::vector<uint8_t>(bytes->begin() + FILE_HEADER_SIZE, bytes->end());
}

uintptr_t ModuleLibrary::image_base() const { return 0; }

int ModuleLibrary::call_entry(uint32_t reason) const {
  auto entry = reinterpret_cast<ENTRY_ROUTINE>(symbol("DllMain"));
  return entry == nullptr ? 1 : entry(handle_, reason, nullptr);
}

}  // namespace gaugehost
