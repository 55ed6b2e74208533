// What a module file shows without being loaded: a 32-bit Windows DLL's
// exports, imports and resources, and for reading its code its sections,
// entry point and symbols, read from its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gaugehost {

enum : uint32_t {
  RESOURCE_TYPE_BITMAP = 2,
  RESOURCE_TYPE_VERSION = 16,
  LANGUAGE_US_ENGLISH = 0x409,
};

struct PeResource {
  uint32_t type = 0;
  uint32_t id = 0;  // resources named by a string are left out
  uint32_t language = 0;
  std::vector<uint8_t> data;
};

struct PeSection {
  std::string name;  // a long name from the string table when the file has one
  uint32_t rva = 0;
  uint32_t virtual_size = 0;
  uint32_t file_offset = 0;
  uint32_t raw_size = 0;
  bool executable = false;  // holds code, or may be executed
};

// An entry of the COFF symbol table that lies in a section.
struct PeSymbol {
  std::string name;
  uint32_t rva = 0;
  bool function = false;
};

struct PeFile {
  uint16_t machine = 0;
  bool is_dll = false;
  std::vector<std::string> exports;  // by name
  std::vector<std::string> imports;  // DLL names
  std::vector<PeResource> resources;
  uint32_t image_base = 0;
  uint32_t entry_point = 0;  // an RVA; 0 when the file has none
  // Where the loader puts the addresses of imported functions: code calls
  // them through it.
  uint32_t import_addresses_rva = 0;
  uint32_t import_addresses_size = 0;
  std::vector<PeSection> sections;
  std::vector<PeSymbol> symbols;  // empty in a stripped file
  std::vector<uint8_t> bytes;     // the whole file, which the sections' offsets index

  const PeResource* resource(uint32_t type, uint32_t id) const;
  // The section holding an RVA when loaded, or null.
  const PeSection* section_at(uint32_t rva) const;
  // The file's bytes from an RVA to the end of what its section holds in
  // the file (not its zero-filled tail); empty when the RVA has none.
  std::span<const uint8_t> bytes_at(uint32_t rva) const;
};

// True when the bytes start like a Windows executable file.
bool looks_like_pe(std::span<const uint8_t> bytes);

// Reads a 32-bit (i386) PE file; anything else is a HostError saying what it is.
PeFile read_pe(std::span<const uint8_t> bytes);

struct VersionInfo {
  uint16_t file_version[4] = {};
  uint16_t product_version[4] = {};
  std::map<std::string, std::string> strings;  // StringFileInfo, any language
  std::vector<std::string> string_tables;      // their language/code page keys, e.g. "040904B0"
};

VersionInfo read_version_info(std::span<const uint8_t> resource);

}  // namespace gaugehost
