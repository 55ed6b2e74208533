// What a module file shows without being loaded: a 32-bit Windows DLL's
// exports, imports and resources, read from its bytes.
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

struct PeFile {
  uint16_t machine = 0;
  bool is_dll = false;
  std::vector<std::string> exports;  // by name
  std::vector<std::string> imports;  // DLL names
  std::vector<PeResource> resources;

  const PeResource* resource(uint32_t type, uint32_t id) const;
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
