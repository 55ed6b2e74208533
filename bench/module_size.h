// What a module file costs every panel that names it: its bytes, how many of
// them are its bitmaps, and what the rest is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ModuleSize {
  std::string file;
  uint64_t bytes = 0;                // the whole file
  uint64_t bitmaps = 0;              // the bitmap resources' data
  uint64_t code = 0;                 // executable sections, as stored in the file
  uint64_t data = 0;                 // initialised data sections, as stored
  uint64_t resources = 0;            // the resource section beyond the bitmaps: directory, version
  uint64_t structure = 0;            // headers, export, import and relocation tables, alignment
  std::vector<std::string> imports;  // DLL!function

  uint64_t beyond_bitmaps() const { return bytes - bitmaps; }
};

// Reads a 32-bit Windows module; a HostError if it is none.
ModuleSize measure_module(const std::string& path);

}  // namespace bench
