/*
 * Splits a module file's size into bitmaps, code, data, other resources and structure, and lists
 * its imports. The bitmaps come from the parsed resources, while the section table and import
 * directory are read here straight from the headers. Addresses in those headers are relative to
 * the loaded image, so they pass through the section list to become file offsets before anything
 * is read.
 */
#include "bench/module_size.h"

#include <algorithm>
#include <filesystem>

#include "host/base/bytes.h"
#include "host/base/error.h"
#include "host/base/files.h"
#include "host/formats/pe_file.h"

namespace bench {

namespace {

using gaugehost::ByteReader;

constexpr uint32_t SECTION_CODE = 0x20;
constexpr uint32_t IMPORT_BY_ORDINAL = 0x80000000;
constexpr int IMPORT_DIRECTORY = 1;
constexpr int RESOURCE_DIRECTORY = 2;

struct Section {
  std::string name;
  uint32_t rva = 0, virtual_size = 0, raw_at = 0, raw_size = 0, flags = 0;
};

// Here coff is the offset of the COFF header, 20 bytes long. The section table follows the
// optional header, whose size is stored at +16: with coff 132 and size 224 the table starts at
// 376.
std::vector<Section> sections_of(const ByteReader& in, size_t coff) {
  const size_t count = in.u16(coff + 2);
  const size_t table = coff + 20 + in.u16(coff + 16);
  std::vector<Section> sections;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = table + 40 * i;
    Section s;
    // A name filling all 8 bytes has no terminating zero, hence the bound.
    for (size_t c = 0; c < 8 && in.u8(at + c) != 0; ++c) s.name.push_back(static_cast<char>(in.u8(at + c)));
    s.virtual_size = in.u32(at + 8);
    s.rva = in.u32(at + 12);
    s.raw_size = in.u32(at + 16);
    s.raw_at = in.u32(at + 20);
    s.flags = in.u32(at + 36);
    sections.push_back(s);
  }
  return sections;
}

// The first test keeps the unsigned subtraction from wrapping. A section at 0x2000 stored at 0x600
// maps 0x2010 to 0x610; an address beyond the stored bytes throws.
size_t file_offset(const std::vector<Section>& sections, uint32_t rva) {
  for (const Section& s : sections)
    if (rva >= s.rva && rva - s.rva < s.raw_size) return s.raw_at + (rva - s.rva);
  throw gaugehost::HostError("address " + std::to_string(rva) + " lies in no section");
}

// The functions each imported DLL lends the module, by name or ordinal.
std::vector<std::string> imports_of(const ByteReader& in, const std::vector<Section>& sections,
                                    uint32_t rva) {
  std::vector<std::string> imports;
  if (rva == 0) return imports;
  // Descriptors are 20 bytes each, and an empty one ends the list.
  for (size_t entry = file_offset(sections, rva);; entry += 20) {
    const uint32_t lookup = in.u32(entry), name = in.u32(entry + 12), thunks = in.u32(entry + 16);
    if (lookup == 0 && name == 0 && thunks == 0) return imports;
    const std::string dll = in.cstring(file_offset(sections, name));
    // The lookup table may be absent, in which case the thunk table in the file names the same
    // functions.
    for (size_t t = file_offset(sections, lookup != 0 ? lookup : thunks);; t += 4) {
      const uint32_t thunk = in.u32(t);
      if (thunk == 0) break;
      std::string import = dll;
      import += '!';
      // With the top bit set the low 16 bits are the ordinal, so 0x80000011 gives #17. Otherwise
      // the value is the address of a two-byte hint followed by the name.
      if ((thunk & IMPORT_BY_ORDINAL) != 0)
        import.append("#").append(std::to_string(thunk & 0xFFFF));
      else
        import.append(in.cstring(file_offset(sections, thunk) + 2));
      imports.push_back(import);
    }
  }
}

}  // namespace

ModuleSize measure_module(const std::string& path) {
  const std::optional<std::vector<uint8_t>> file = gaugehost::read_file(path);
  if (!file) throw gaugehost::HostError("cannot open " + path);
  const std::vector<uint8_t>& bytes = *file;
  const gaugehost::PeFile pe = gaugehost::read_pe(bytes);
  const ByteReader in(bytes, path);
  // The word at 0x3C locates the four-byte PE signature, which is stepped over.
  const size_t coff = in.u32(0x3C) + 4;
  const size_t optional = coff + 20;
  const std::vector<Section> sections = sections_of(in, coff);
  const uint32_t resource_rva = in.u32(optional + 96 + 8 * RESOURCE_DIRECTORY);

  ModuleSize size;
  size.file = std::filesystem::path(path).filename().string();
  size.bytes = bytes.size();
  for (const gaugehost::PeResource& r : pe.resources)
    if (r.type == gaugehost::RESOURCE_TYPE_BITMAP) size.bitmaps += r.data.size();
  for (const Section& s : sections) {
    if (resource_rva != 0 && s.rva == resource_rva)
      size.resources += s.raw_size;
    else if ((s.flags & SECTION_CODE) != 0)
      size.code += s.raw_size;
    else if (s.name != ".edata" && s.name != ".idata" && s.name != ".reloc")
      size.data += s.raw_size;
  }
  // The resource section was counted with its bitmaps in it; the minimum stops the unsigned
  // difference from wrapping.
  size.resources -= std::min(size.resources, size.bitmaps);
  // What remains, so the parts add up to the file: 20000 bytes with 12000 of bitmaps, 3000 code,
  // 1000 data and 1000 other resources leave 3000.
  size.structure = size.beyond_bitmaps() - size.code - size.data - size.resources;
  size.imports = imports_of(in, sections, in.u32(optional + 96 + 8 * IMPORT_DIRECTORY));
  return size;
}

}  // namespace bench
