/*
 * Turns the raw bytes of a 32-bit PE module into a PeFile without loading it, and decodes version
 * resources. read_pe checks the headers, gathers the section table, builds the symbol table and
 * then an Image, through which the export, import and resource readers turn loaded addresses into
 * file offsets. The order matters: long section names need the string table, symbols need the
 * sections, and the directory readers need the Image. Data that does not hold together ends in a
 * HostError, not a partial result. read_version_info works separately, on the bytes of one
 * resource.
 */
#include "host/formats/pe_file.h"

#include <algorithm>

#include "host/base/bytes.h"
#include "host/base/error.h"
#include "host/base/limits.h"

namespace gaugehost {

namespace {

constexpr uint16_t MACHINE_I386 = 0x14C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t OPTIONAL_MAGIC_PE32 = 0x10B;
constexpr uint16_t OPTIONAL_MAGIC_PE32_PLUS = 0x20B;
constexpr uint16_t CHARACTERISTIC_DLL = 0x2000;
constexpr uint32_t SECTION_CODE = 0x00000020;
constexpr uint32_t SECTION_EXECUTE = 0x20000000;
// One bound serves three readers: exported names, import records and resource entries.
constexpr size_t MAX_LIST = limits::MAX_FILE_TABLE_ENTRIES;
constexpr size_t SYMBOL_SIZE = 18;
constexpr uint16_t SYMBOL_TYPE_FUNCTION = 0x20;

struct Section {
  uint32_t rva, virtual_size, raw_at, raw_size;
};

// Maps addresses of the loaded module to file offsets. It keeps a reference to the reader, which
// must outlive it, but its own list of sections.
class Image {
 public:
  Image(const ByteReader& in, std::vector<Section> sections) : in_(in), sections_(std::move(sections)) {}

  // File offset of an address in the loaded image.
  size_t at(uint32_t rva) const {
    for (const Section& s : sections_) {
      // The larger size decides which section owns an address, so that the zero-filled tail is
      // recognised as part of it.
      const uint32_t extent = std::max(s.virtual_size, s.raw_size);
      if (rva >= s.rva && rva - s.rva < extent) {
        const uint32_t into = rva - s.rva;
        // The tail has no bytes in the file. With rva 0x1000, virtual size 0x3000 and raw size
        // 0x200, address 0x1100 maps to raw_at + 0x100, while 0x1300 leaves the loop and throws.
        if (into >= s.raw_size) break;
        return static_cast<size_t>(s.raw_at) + into;
      }
    }
    throw HostError("module file: address 0x" + hex(rva) + " lies in no section");
  }
  const ByteReader& in() const { return in_; }

  static std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%X", v);
    return text;
  }

 private:
  const ByteReader& in_;
  std::vector<Section> sections_;
};

std::vector<std::string> read_exports(const Image& image, uint32_t rva, uint32_t size) {
  std::vector<std::string> names;
  // A zero address or size means the module has no such directory, which is not an error.
  if (rva == 0 || size == 0) return names;
  const ByteReader& in = image.in();
  const size_t dir = image.at(rva);
  // Offset 24 holds the number of names and offset 32 the address of an array of name addresses.
  // Functions exported by ordinal alone have no entry there and so do not appear.
  const uint32_t count = in.u32(dir + 24);
  const uint32_t names_rva = in.u32(dir + 32);
  if (count > MAX_LIST)
    throw HostError("module file: export table lists " + std::to_string(count) + " names");
  for (uint32_t i = 0; i < count; ++i)
    names.push_back(in.cstring(image.at(in.u32(image.at(names_rva) + 4 * i))));
  return names;
}

std::vector<std::string> read_imports(const Image& image, uint32_t rva, uint32_t size) {
  std::vector<std::string> dlls;
  if (rva == 0 || size == 0) return dlls;
  const ByteReader& in = image.in();
  const size_t dir = image.at(rva);
  for (size_t i = 0; i < MAX_LIST; ++i) {
    const size_t entry = dir + i * 20;
    const uint32_t name_rva = in.u32(entry + 12);
    // The list has no count; it ends at a record whose name and both thunk addresses are zero.
    // That record must come within the first MAX_LIST records, or the loop runs out and throws.
    if (name_rva == 0 && in.u32(entry) == 0 && in.u32(entry + 16) == 0) return dlls;
    dlls.push_back(in.cstring(image.at(name_rva)));
  }
  throw HostError("module file: import table has no end");
}

// The resource tree is three levels of directories (type, id, language) whose
// entries point anywhere in the section, the same directory from many places
// included; bounds on what a walk visits and copies keep a crafted tree from
// costing more than its own size.
struct ResourceWalk {
  size_t entries_left = MAX_LIST;
  size_t bytes_left = 0;  // the file's size: resources that overlap cannot add up to more
  std::vector<PeResource> out;
};

// Walks one directory of the tree, depth first. `dir` is the directory being read, while `root`
// stays the base for the offsets stored in entries. `ids` collects the type, id and language on
// the way down, and `walk` carries the budgets and results across the whole recursion.
void read_resource_level(const Image& image, size_t root, size_t dir, int level, uint32_t ids[3],
                         ResourceWalk& walk) {
  const ByteReader& in = image.in();
  // Named and numbered entries are counted separately but stand in one array, so the sum covers
  // both.
  const size_t count = static_cast<size_t>(in.u16(dir + 12)) + in.u16(dir + 14);
  if (count > walk.entries_left)
    throw HostError("module file: resource tree has more than " + std::to_string(MAX_LIST) + " entries");
  // The whole directory is charged before its entries are read, named ones included. A directory
  // reached twice is charged twice, which bounds the work where entries share one.
  walk.entries_left -= count;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = dir + 16 + i * 8;
    const uint32_t name = in.u32(entry);
    const uint32_t target = in.u32(entry + 4);
    if (name & 0x80000000u) continue;  // named, not numbered: not ours
    ids[level] = name;
    const bool subdirectory = (target & 0x80000000u) != 0;
    // Levels 0 and 1 must lead to a directory and level 2 to data. This keeps `ids[level]` within
    // its three slots and the recursion three deep, even if an entry points back to the root.
    if (level < 2) {
      if (!subdirectory) throw HostError("module file: resource tree is malformed");
      read_resource_level(image, root, root + (target & 0x7FFFFFFFu), level + 1, ids, walk);
    } else {
      if (subdirectory) throw HostError("module file: resource tree is too deep");
      // Two kinds of address meet here: the data entry is an offset from the tree's root, but the
      // address it holds is an RVA and has to go through the section map.
      const size_t data_entry = root + target;
      const uint32_t data_rva = in.u32(data_entry);
      const uint32_t data_size = in.u32(data_entry + 4);
      auto bytes = in.slice(image.at(data_rva), data_size);
      // The budget is checked before the bytes are copied into a vector, so overlapping resources
      // cannot multiply memory use.
      if (bytes.size() > walk.bytes_left)
        throw HostError("module file: its resources add up to more bytes than the file holds");
      walk.bytes_left -= bytes.size();
      walk.out.push_back(
          PeResource{ids[0], ids[1], ids[2], std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
  }
}

std::vector<PeResource> read_resources(const Image& image, uint32_t rva, uint32_t size) {
  if (rva == 0 || size == 0) return {};
  const size_t root = image.at(rva);
  uint32_t ids[3] = {};
  ResourceWalk walk;
  walk.bytes_left = image.in().size();
  read_resource_level(image, root, root, 0, ids, walk);
  return std::move(walk.out);
}

// The COFF symbol table and the string table right after it, where names
// longer than 8 characters are kept (of symbols, and in an executable of
// sections too). An image made without symbols has neither.
class SymbolTable {
 public:
  SymbolTable(const ByteReader& in, uint32_t at, uint32_t count) : in_(in), at_(at), count_(count) {
    if (at == 0 || count == 0) {
      // With no symbols, strings_size_ stays 0 as well: section_name then returns names as they
      // stand, and string_at refuses any offset.
      count_ = 0;
      return;
    }
    if (count > limits::MAX_FILE_SYMBOLS)
      throw HostError("module file: symbol table lists " + std::to_string(count) + " symbols");
    // The string table's place is not stored but derived: 100 symbols take 1800 bytes, so it
    // starts at `at` + 1800.
    const size_t bytes = size_t{count} * SYMBOL_SIZE;
    if (!in.has(at, bytes))
      throw HostError("module file is truncated: its symbol table of " + std::to_string(count) +
                      " symbols ends at byte " + std::to_string(at + uint64_t{bytes}) + " of " +
                      std::to_string(in.size()));
    strings_at_ = at + bytes;
    // A table of symbols whose names all fit in place may have no strings.
    if (!in.has(strings_at_, 4)) return;
    strings_size_ = in.u32(strings_at_);
    // Its size counts the size itself.
    if (strings_size_ < 4)
      throw HostError("module file: its string table claims " + std::to_string(strings_size_) +
                      " bytes, fewer than its size takes");
    if (!in.has(strings_at_, strings_size_))
      throw HostError("module file is truncated: its string table of " + std::to_string(strings_size_) +
                      " bytes ends at byte " + std::to_string(strings_at_ + uint64_t{strings_size_}) +
                      " of " + std::to_string(in.size()));
  }

  uint32_t count() const { return count_; }
  size_t at(uint32_t index) const { return at_ + size_t{index} * SYMBOL_SIZE; }

  // A name of 8 bytes in place, or "/<decimal offset>" into the string table
  // (a section's), or, as a symbol's, zero then the offset.
  std::string short_name(size_t at) const {
    const auto bytes = in_.slice(at, 8);
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
  }
  std::string string_at(uint32_t offset, const std::string& whose) const {
    // Offsets count from the table's start, including its 4-byte size, so the first possible name
    // is at offset 4.
    if (offset < 4 || offset >= strings_size_)
      throw HostError("module file: the name of " + whose + " lies outside the string table");
    const size_t end = strings_at_ + strings_size_;
    std::string out;
    for (size_t p = strings_at_ + offset; p < end; ++p) {
      const uint8_t c = in_.u8(p);
      if (c == 0) return out;
      out.push_back(static_cast<char>(c));
    }
    throw HostError("module file: the name of " + whose + " runs past the string table's end");
  }
  std::string section_name(size_t at, const std::string& whose) const {
    std::string name = short_name(at);
    // A name such as "/4" refers to offset 4 of the string table. A lone slash, or a file without
    // a string table, leaves the name as written; so does a character after the slash that is no
    // digit.
    if (name.size() < 2 || name[0] != '/' || strings_size_ == 0) return name;
    uint32_t offset = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return name;
      // The field has 8 bytes, so at most seven digits follow the slash, and 9999999 fits without
      // overflow.
      offset = offset * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    return string_at(offset, whose);
  }
  std::string symbol_name(uint32_t index) const {
    const size_t s = at(index);
    // Four zero bytes at the start mark a long name, whose offset is in the next four; anything
    // else is the name itself.
    if (in_.u32(s) != 0) return short_name(s);
    return string_at(in_.u32(s + 4), "symbol " + std::to_string(index));
  }

 private:
  const ByteReader& in_;
  size_t at_ = 0;
  uint32_t count_ = 0;
  size_t strings_at_ = 0;
  uint32_t strings_size_ = 0;
};

// The symbols that lie in a section, at their RVA; the auxiliary records
// that follow some of them are passed over.
std::vector<PeSymbol> read_symbols(const ByteReader& in, const SymbolTable& table,
                                   const std::vector<PeSection>& sections) {
  std::vector<PeSymbol> symbols;
  for (uint32_t i = 0; i < table.count();) {
    const size_t s = table.at(i);
    const uint32_t value = in.u32(s + 8);
    // The section number is signed: 0xFFFF must become -1 to be recognised as a special value
    // rather than section 65535.
    const auto section = static_cast<int16_t>(in.u16(s + 12));
    const uint16_t type = in.u16(s + 14);
    const uint8_t auxiliary = in.u8(s + 17);
    // Since i is below the count, the subtraction cannot wrap. The check keeps the step at the
    // loop's end from passing the table's end.
    if (auxiliary > table.count() - i - 1)
      throw HostError("module file: symbol " + std::to_string(i) + "'s " + std::to_string(auxiliary) +
                      " auxiliary records run past the symbol table's end");
    // Undefined (0), absolute (-1) and debugging (-2) symbols lie in no section.
    if (section > 0) {
      if (static_cast<size_t>(section) > sections.size())
        throw HostError("module file: symbol " + std::to_string(i) + " lies in section " +
                        std::to_string(section) + " of " + std::to_string(sections.size()));
      // Section numbers start at 1, the vector's index at 0. A symbol's value counts from its
      // section's start, hence the sum below.
      const PeSection& in_section = sections[static_cast<size_t>(section) - 1];
      symbols.push_back(
          PeSymbol{table.symbol_name(i), in_section.rva + value, (type & 0x30) == SYMBOL_TYPE_FUNCTION});
    }
    i += 1u + auxiliary;
  }
  return symbols;
}

}  // namespace

// Returns the first match in tree order, whatever its language. The pointer goes into `resources`
// and lasts only as long as that vector is left unchanged.
const PeResource* PeFile::resource(uint32_t type, uint32_t id) const {
  for (const PeResource& r : resources)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

const PeSection* PeFile::section_at(uint32_t rva) const {
  for (const PeSection& s : sections)
    if (rva >= s.rva && rva - s.rva < std::max(s.virtual_size, s.raw_size)) return &s;
  return nullptr;
}

// The span looks into this object's own `bytes`, so it must not outlive the PeFile or a change to
// that vector.
std::span<const uint8_t> PeFile::bytes_at(uint32_t rva) const {
  const PeSection* s = section_at(rva);
  if (s == nullptr) return {};
  // Past the virtual size the file holds only the padding to its alignment.
  const uint32_t held = s->virtual_size != 0 ? std::min(s->raw_size, s->virtual_size) : s->raw_size;
  const uint32_t into = rva - s->rva;
  // With raw size 0x400 and virtual size 0x3A5, 0x3A5 bytes count as held: offset 0x3A0 yields
  // five bytes, offset 0x3A5 none.
  if (into >= held) return {};
  return std::span<const uint8_t>(bytes).subspan(size_t{s->file_offset} + into, held - into);
}

bool looks_like_pe(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

PeFile read_pe(std::span<const uint8_t> bytes) {
  if (!looks_like_pe(bytes)) throw HostError("not a Windows module (no MZ header)");
  ByteReader in(bytes, "module file");
  const uint32_t pe_at = in.u32(0x3C);
  if (!in.has(pe_at, 4) || in.u32(pe_at) != 0x00004550u)
    throw HostError("not a Windows module (no PE header)");
  const size_t coff = pe_at + 4;
  PeFile pe;
  pe.machine = in.u16(coff);
  const uint16_t section_count = in.u16(coff + 2);
  const uint16_t optional_size = in.u16(coff + 16);
  const uint16_t characteristics = in.u16(coff + 18);
  pe.is_dll = (characteristics & CHARACTERISTIC_DLL) != 0;
  const size_t optional = coff + 20;
  const uint16_t magic = in.u16(optional);
  // This is tested before the general machine check so that a 64-bit module gets the more exact
  // message.
  if (pe.machine == MACHINE_AMD64 || magic == OPTIONAL_MAGIC_PE32_PLUS)
    throw HostError("a 64-bit module; gauges are 32-bit Windows DLLs");
  if (pe.machine != MACHINE_I386 || magic != OPTIONAL_MAGIC_PE32)
    throw HostError("not a 32-bit x86 module (machine 0x" + Image::hex(pe.machine) + ")");
  const uint32_t directory_count = in.u32(optional + 92);
  // A directory the header does not list reads as address 0 and size 0, which the readers take as
  // absent. The indexes used below are 0 exports, 1 imports, 2 resources and 12 import addresses.
  auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
    rva = size = 0;
    if (index >= directory_count) return;
    rva = in.u32(optional + 96 + index * 8);
    size = in.u32(optional + 100 + index * 8);
  };

  pe.entry_point = in.u32(optional + 16);
  pe.image_base = in.u32(optional + 28);

  std::vector<Section> sections;
  // The section table follows the optional header at the size the file declares, not at a fixed
  // distance.
  const size_t table = optional + optional_size;
  for (size_t i = 0; i < section_count; ++i) {
    const size_t s = table + i * 40;
    sections.push_back(Section{in.u32(s + 12), in.u32(s + 8), in.u32(s + 20), in.u32(s + 16)});
    // A file cut short loses the end of its last section first.
    const Section& added = sections.back();
    // A section without raw bytes, such as one of zeroed data, may carry any file offset, so only
    // the others are checked against the file's length.
    if (added.raw_size != 0 && !in.has(added.raw_at, added.raw_size))
      throw HostError("module file is truncated: section " + std::to_string(i + 1) + " ends at byte " +
                      std::to_string(uint64_t{added.raw_at} + added.raw_size) + " of " +
                      std::to_string(bytes.size()));
    // Loaded, a section lies below 4 GiB: one that reaches past it is no
    // section a loader would take, and its addresses would wrap around.
    if (uint64_t{added.rva} + std::max(added.virtual_size, added.raw_size) > 0x100000000u)
      throw HostError("module file: section " + std::to_string(i + 1) + " reaches past 4 GiB when loaded");
  }
  // The symbols after the sections: a file cut short loses them first, and
  // is said to be cut short by its sections.
  const SymbolTable symbol_table(in, in.u32(coff + 8), in.u32(coff + 12));
  // Names need a second pass over the table, because long ones are looked up in the string table,
  // which is read only after the sections have been checked.
  for (size_t i = 0; i < section_count; ++i) {
    const size_t s = table + i * 40;
    const uint32_t flags = in.u32(s + 36);
    pe.sections.push_back(PeSection{symbol_table.section_name(s, "section " + std::to_string(i + 1)),
                                    sections[i].rva, sections[i].virtual_size, sections[i].raw_at,
                                    sections[i].raw_size, (flags & (SECTION_CODE | SECTION_EXECUTE)) != 0});
  }
  pe.symbols = read_symbols(in, symbol_table, pe.sections);
  Image image(in, sections);
  uint32_t rva, size;
  directory(0, rva, size);
  pe.exports = read_exports(image, rva, size);
  directory(1, rva, size);
  pe.imports = read_imports(image, rva, size);
  directory(2, rva, size);
  pe.resources = read_resources(image, rva, size);
  directory(12, pe.import_addresses_rva, pe.import_addresses_size);
  // The copy makes the result independent of the caller's buffer, which may go away.
  pe.bytes.assign(bytes.begin(), bytes.end());
  return pe;
}

namespace {

// One node of a version resource: length, value length, type, a UTF-16 key,
// padding to 4 bytes, the value, then children up to the length.
struct VersionNode {
  size_t at, end, value_at;
  uint16_t value_length, type;
  std::string key;
  size_t children_at;
};

size_t align4(size_t v) { return (v + 3) & ~size_t{3}; }

// Reads up to a zero or `end`, whichever comes first. Each unit outside ASCII becomes '?', so a
// surrogate pair gives two. `after`, if given, receives the offset just past the zero.
std::string utf16_at(const ByteReader& in, size_t at, size_t end, size_t* after) {
  std::string out;
  size_t p = at;
  while (p + 2 <= end) {
    const uint16_t c = in.u16(p);
    p += 2;
    if (c == 0) break;
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  if (after) *after = p;
  return out;
}

// Reads one node's header and key. `limit` is the enclosing node's end, so a child cannot reach
// beyond its parent. The minimum length of 6 covers the three header fields and also makes sure
// that the walks over siblings move forward.
VersionNode version_node(const ByteReader& in, size_t at, size_t limit) {
  VersionNode n{};
  n.at = at;
  const uint16_t length = in.u16(at);
  if (length < 6 || at + length > limit) throw HostError("version resource is malformed");
  n.end = at + length;
  n.value_length = in.u16(at + 2);
  n.type = in.u16(at + 4);
  size_t after = 0;
  n.key = utf16_at(in, at + 6, n.end, &after);
  n.value_at = align4(after);
  // A text value (type 1) gives its length in 16-bit units, a binary one in bytes: a length of 5
  // means 10 bytes for text.
  const size_t value_bytes = n.type == 1 ? static_cast<size_t>(n.value_length) * 2 : n.value_length;
  n.children_at = align4(n.value_at + value_bytes);
  return n;
}

}  // namespace

VersionInfo read_version_info(std::span<const uint8_t> resource) {
  ByteReader in(resource, "version resource");
  VersionInfo info;
  const VersionNode root = version_node(in, 0, resource.size());
  if (root.key != "VS_VERSION_INFO") throw HostError("version resource does not start with VS_VERSION_INFO");
  // Without a fixed block of full size and the right signature, both versions stay zero and the
  // strings are still read.
  if (root.value_length >= 52 && in.u32(root.value_at) == 0xFEEF04BDu) {
    const size_t f = root.value_at;
    const uint32_t words[4] = {in.u32(f + 8), in.u32(f + 12), in.u32(f + 16), in.u32(f + 20)};
    // Each 32-bit word packs two parts, the higher first: 0x00010002 gives 1 and 2.
    info.file_version[0] = static_cast<uint16_t>(words[0] >> 16);
    info.file_version[1] = static_cast<uint16_t>(words[0]);
    info.file_version[2] = static_cast<uint16_t>(words[1] >> 16);
    info.file_version[3] = static_cast<uint16_t>(words[1]);
    info.product_version[0] = static_cast<uint16_t>(words[2] >> 16);
    info.product_version[1] = static_cast<uint16_t>(words[2]);
    info.product_version[2] = static_cast<uint16_t>(words[3] >> 16);
    info.product_version[3] = static_cast<uint16_t>(words[3]);
  }
  // Three nested walks: blocks, then language tables, then strings. Siblings start on 4-byte
  // boundaries, so a node ending at 45 is followed by one at 48. Blocks other than StringFileInfo
  // are stepped over.
  for (size_t p = root.children_at; p < root.end;) {
    const VersionNode block = version_node(in, p, root.end);
    if (block.key == "StringFileInfo") {
      for (size_t q = block.children_at; q < block.end;) {
        const VersionNode table = version_node(in, q, block.end);
        info.string_tables.push_back(table.key);
        for (size_t r = table.children_at; r < table.end;) {
          const VersionNode entry = version_node(in, r, table.end);
          // The text ends at its zero or at the entry's end; value_length only tells whether there
          // is any. A key repeated in a later table replaces the earlier value.
          info.strings[entry.key] =
              entry.value_length ? utf16_at(in, entry.value_at, entry.end, nullptr) : "";
          r = align4(entry.end);
        }
        q = align4(table.end);
      }
    }
    p = align4(block.end);
  }
  return info;
}

}  // namespace gaugehost
