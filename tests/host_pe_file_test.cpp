// The reader of module files on DLLs made in memory: a sound one is read
// exactly, and each way of breaking one is refused with a message saying
// what is wrong, quickly and without reading past the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "host/base/error.h"
#include "host/formats/pe_file.h"
#include "tests/support/bytes.h"

namespace {

using gaugetest::Bytes;
using gaugetest::put16;
using gaugetest::put32;
// Adds `more` at the next multiple of 4 and returns where it starts: a buffer of 5 bytes gets 3
// zeros, and the new part begins at 8. Padding goes in front only, so what was appended last ends
// exactly where the buffer does. Tests of the file's end rely on that. The result is an offset
// because growth may move the bytes.
size_t append(Bytes& b, const Bytes& more) {
  const size_t at = (b.size() + 3) & ~size_t{3};
  b.resize(at);
  b.insert(b.end(), more.begin(), more.end());
  return at;
}
// The characters and their closing zero, so "x" is two bytes. Data compared with text() must hold
// that zero too.
Bytes text(const std::string& s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); }

// A 32-bit DLL: headers, then one section at RVA 0x1000, file offset 0x200,
// holding the tables a test lays out in `section` (offsets are section-relative).
constexpr uint32_t SECTION_RVA = 0x1000;
// An address and its file offset differ by 0xE00, so a reader that mixes them up finds the wrong
// bytes. Section offset 0x100 is address 0x1100 and file byte 0x300.
constexpr uint32_t SECTION_AT = 0x200;
// Leaves room for all headers before the section: 4 bytes of signature, 20 of file header, 224 of
// optional header and 40 for one section header end at 0x1A0.
constexpr uint32_t PE_HEADER_AT = 0x80;

// A DLL under construction. exports(), imports() and resources() append their tables to `section`
// and note them in `directory`; bytes() then puts the headers in front. Parts are only appended,
// so offsets handed out earlier stay good. A test breaks a module by changing a field or patching
// `section` before it calls bytes().
struct Dll {
  uint16_t machine = 0x14C;
  uint16_t magic = 0x10B;
  // Only the pointer at 0x3C. The header itself is still written at PE_HEADER_AT, so another value
  // here leads the reader away from it.
  uint32_t pe_at = PE_HEADER_AT;
  // The count the header claims; bytes() writes one section header whatever this says.
  uint16_t section_count = 1;
  // Added to the section's size in its header without adding bytes, so the section claims to run
  // past the end of the file.
  uint32_t raw_size_claimed_extra = 0;
  std::optional<uint32_t> virtual_size;  // else its bytes' size; beyond them, zeros when loaded
  // Changes the count field alone. The directory entries are still written, so a count of 2 leaves
  // a filled entry 2 that the reader must not use.
  uint32_t directory_count = 16;
  uint32_t directory[3][2] = {};  // exports, imports, resources: offset in the section, size
  Bytes section;

  // Turns an offset in `section` into the address the headers and tables use. Offsets inside the
  // resource tree are the exception: they count from its root.
  static uint32_t rva(size_t offset) { return SECTION_RVA + static_cast<uint32_t>(offset); }

  // Builds the file afresh from the current fields and changes none of them. The section goes
  // last, so without further bytes the end of the file is the end of the section.
  Bytes bytes() const {
    Bytes b(SECTION_AT, 0);
    b[0] = 'M', b[1] = 'Z';
    put32(b, 0x3C, pe_at);
    put32(b, PE_HEADER_AT, 0x00004550);
    put16(b, PE_HEADER_AT + 4, machine);
    put16(b, PE_HEADER_AT + 6, section_count);
    // The optional header's size, 96 bytes and 16 directories of 8. It stays 224 when
    // directory_count is changed, so the section table is still found behind it.
    put16(b, PE_HEADER_AT + 20, 224);
    // The file's traits: 0x2000 for a DLL, 0x0100 for a 32-bit machine and 0x0002 for an
    // executable image. is_dll comes from the first.
    put16(b, PE_HEADER_AT + 22, 0x2102);
    const size_t optional = PE_HEADER_AT + 24;
    put16(b, optional, magic);
    put32(b, optional + 92, directory_count);
    for (int d = 0; d < 3; ++d) {
      // The size tells whether a table was laid out, since 0 is a valid offset for one. A table
      // that is absent has neither address nor size in the header.
      if (directory[d][1] == 0) continue;
      put32(b, optional + 96 + 8 * static_cast<size_t>(d), rva(directory[d][0]));
      put32(b, optional + 100 + 8 * static_cast<size_t>(d), directory[d][1]);
    }
    const size_t table = optional + 224;
    std::memcpy(&b[table], ".data", 5);
    // With no virtual size set, the section is as long in memory as in the file. A larger one adds
    // a tail that has no bytes in the file, and 0 is written as it stands.
    put32(b, table + 8, virtual_size.value_or(static_cast<uint32_t>(section.size())));
    put32(b, table + 12, SECTION_RVA);
    put32(b, table + 16, static_cast<uint32_t>(section.size()) + raw_size_claimed_extra);
    put32(b, table + 20, SECTION_AT);
    b.insert(b.end(), section.begin(), section.end());
    return b;
  }

  // Lays out the export directory, its table of name addresses and then the names. The tables of
  // functions and ordinals stay zero, since names are all these tests ask for.
  void exports(const std::vector<std::string>& names) {
    const size_t dir = append(section, Bytes(40, 0));
    Bytes pointers(4 * names.size());
    // The whole pointer table is reserved before the first name is appended, because its entries
    // must lie side by side. They are filled in as each name gets its place.
    const size_t table = append(section, pointers);
    for (size_t i = 0; i < names.size(); ++i)
      put32(section, table + 4 * i, rva(append(section, text(names[i]))));
    // Offset 24 holds the number of names and 32 the address of their table. Tests patch these two
    // to claim too many names or a table in no section.
    put32(section, dir + 24, static_cast<uint32_t>(names.size()));
    put32(section, dir + 32, rva(table));
    directory[0][0] = static_cast<uint32_t>(dir);
    directory[0][1] = 40;
  }

  // Lays out 20 bytes for each DLL and an entry of zeros that ends the table, then the names. Just
  // the name's address at offset 12 is set; the lookup and address tables stay zero.
  void imports(const std::vector<std::string>& dlls) {
    const size_t table = append(section, Bytes(20 * (dlls.size() + 1), 0));
    for (size_t i = 0; i < dlls.size(); ++i)
      put32(section, table + 20 * i + 12, rva(append(section, text(dlls[i]))));
    directory[1][0] = static_cast<uint32_t>(table);
    directory[1][1] = static_cast<uint32_t>(20 * (dlls.size() + 1));
  }

  // A directory of `count` numbered entries, each `id_of(i)` leading to `target(i)`.
  size_t resource_directory(size_t root, size_t count, const std::function<uint32_t(size_t)>& id_of,
                            const std::function<uint32_t(size_t)>& target) {
    // Appends a directory and returns its offset from the tree's root, because that is how a
    // parent entry refers to it. The root itself can't be made this way when its children need its
    // offset first.
    const size_t dir = append(section, Bytes(16 + 8 * count, 0));
    fill_directory(dir, count, id_of, target);
    return dir - root;
  }
  // Fills a directory whose space is already there. This lets a root be reserved first, its
  // children be built against its offset, and its entries be written last.
  void fill_directory(size_t dir, size_t count, const std::function<uint32_t(size_t)>& id_of,
                      const std::function<uint32_t(size_t)>& target) {
    // Offset 14 counts the numbered entries; those named by strings are counted at 12. The entries
    // start at 16, 8 bytes each, with the id first and the target 4 bytes later.
    put16(section, dir + 14, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
      put32(section, dir + 16 + 8 * i, id_of(i));
      put32(section, dir + 20 + 8 * i, target(i));
    }
  }
  // Appends a data entry and its bytes. The entry gives the bytes by address, while the returned
  // offset of the entry counts from the root: the two must not be mixed.
  uint32_t resource_data(size_t root, const Bytes& data) {
    const size_t entry = append(section, Bytes(16, 0));
    put32(section, entry, rva(append(section, data)));
    put32(section, entry + 4, static_cast<uint32_t>(data.size()));
    return static_cast<uint32_t>(entry - root);
  }

  // Type, then id, then language: one resource per type here.
  void resources(const std::vector<gaugehost::PeResource>& list) {
    // The root comes first, since every offset in the tree is measured from it.
    const size_t root = append(section, Bytes(16 + 8 * list.size(), 0));
    put16(section, root + 14, static_cast<uint16_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      const gaugehost::PeResource& r = list[i];
      // Each branch is built from the leaf up, because a directory can only be written once the
      // offset of what it leads to is known: data, then languages, then ids, then the root's
      // entry.
      const uint32_t data = resource_data(root, r.data);
      const size_t languages = resource_directory(
          root, 1, [&](size_t) { return r.language; }, [&](size_t) { return data; });
      const size_t ids = resource_directory(
          root, 1, [&](size_t) { return r.id; },
          [&](size_t) { return 0x80000000u | static_cast<uint32_t>(languages); });
      put32(section, root + 16 + 8 * i, r.type);
      // The top bit says that the target is another directory. The languages' entries above lack
      // it, since they lead to data.
      put32(section, root + 20 + 8 * i, 0x80000000u | static_cast<uint32_t>(ids));
    }
    directory[2][0] = static_cast<uint32_t>(root);
    // Measured up to the section's end as it is now, so it takes in the whole tree but nothing
    // that is appended later.
    directory[2][1] = static_cast<uint32_t>(section.size() - root);
  }
};

// The module most cases start from. Resources are laid out last, so the version data, text and
// closing zero, ends the file.
Dll sound_dll() {
  Dll dll;
  dll.exports({"ImportTable", "Linkage"});
  dll.imports({"KERNEL32.dll", "USER32.dll"});
  dll.resources({{gaugehost::RESOURCE_TYPE_BITMAP, 4096, 0x409, text("pixels")},
                 {gaugehost::RESOURCE_TYPE_VERSION, 1, 0x409, text("version")}});
  return dll;
}

TEST(PeFile, ReadsASoundDllExactly) {
  const gaugehost::PeFile pe = gaugehost::read_pe(sound_dll().bytes());
  EXPECT_EQ(pe.machine, 0x14C);
  EXPECT_TRUE(pe.is_dll);
  EXPECT_EQ(pe.exports, (std::vector<std::string>{"ImportTable", "Linkage"}));
  EXPECT_EQ(pe.imports, (std::vector<std::string>{"KERNEL32.dll", "USER32.dll"}));
  ASSERT_EQ(pe.resources.size(), 2u);
  // Found by type and id alone. The result is a pointer that can be null, so it is asserted before
  // it is used.
  const gaugehost::PeResource* bitmap = pe.resource(gaugehost::RESOURCE_TYPE_BITMAP, 4096);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->language, 0x409u);
  EXPECT_EQ(bitmap->data, text("pixels"));
  EXPECT_EQ(pe.resource(gaugehost::RESOURCE_TYPE_VERSION, 1)->data, text("version"));
}

// A name for the failure, the bytes, made only when the case runs, and a part of the message they
// must be refused with. The version tests use it too.
struct BrokenDll {
  const char* name;
  std::function<Bytes()> bytes;
  const char* says;
};

// Starts from a fresh sound DLL, so no change leaks from one case into another. The change is made
// before bytes(), while the tables can still be reached through `directory`.
Bytes with(const std::function<void(Dll&)>& change) {
  Dll dll = sound_dll();
  change(dll);
  return dll.bytes();
}

// A resource tree of `count` types, each with the same `count` ids, each
// with the same `languages` entries leading to the same `data`.
Bytes shared_resource_tree(size_t count, size_t languages, const Bytes& data) {
  // Sharing makes the tree far larger to walk than to store. With 3000 and 3000 it holds 9000
  // entries in about 72 KB, yet following each path leads to 3000 * 3000 * 3000 = 27 billion
  // leaves.
  Dll dll;
  const auto id = [](size_t i) { return static_cast<uint32_t>(i + 1); };
  const size_t root = append(dll.section, Bytes(16 + 8 * count, 0));
  const uint32_t leaf = dll.resource_data(root, data);
  // All languages lead to the one leaf, below all ids to this one directory, and the root at last
  // sends all types to the same ids.
  const size_t language_dir = dll.resource_directory(root, languages, id, [&](size_t) { return leaf; });
  const size_t id_dir = dll.resource_directory(
      root, count, id, [&](size_t) { return 0x80000000u | static_cast<uint32_t>(language_dir); });
  dll.fill_directory(root, count, id, [&](size_t) { return 0x80000000u | static_cast<uint32_t>(id_dir); });
  dll.directory[2][0] = static_cast<uint32_t>(root);
  dll.directory[2][1] = static_cast<uint32_t>(dll.section.size() - root);
  return dll.bytes();
}

// Few bytes, and billions of resources to a reader without a bound.
Bytes resource_bomb() { return shared_resource_tree(3000, 3000, text("x")); }

// A thousand resources that are all the same 8 KiB.
Bytes overlapping_resources() { return shared_resource_tree(1, 1000, Bytes(8192, 7)); }

TEST(PeFile, RefusesEachBrokenDllSayingWhatIsWrong) {
  // Several cases pass other bounds on purpose, so that the wanted one is met. The overlapping
  // resources have 1 + 1 + 1000 entries, well below 4096, but claim 1000 * 8192 bytes from a file
  // of under 20 KB. The export name of 300 characters does have its closing zero; it counts as
  // unterminated because it lies too far on.
  const BrokenDll cases[] = {
      {"no MZ", [] { return text("ZM not a module"); }, "no MZ header"},
      {"PE header beyond the file", [] { return with([](Dll& d) { d.pe_at = 0xFFFFFF00u; }); },
       "no PE header"},
      {"cut inside the headers",
       [] {
         // 200 bytes keep the signature, the file header and the first 48 bytes of the optional
         // header, which starts at 152. The count of directories at 244 is cut off.
         Bytes b = sound_dll().bytes();
         b.resize(200);
         return b;
       },
       "is truncated"},
      {"64-bit machine", [] { return with([](Dll& d) { d.machine = 0x8664; }); }, "a 64-bit module"},
      {"64-bit optional header", [] { return with([](Dll& d) { d.magic = 0x20B; }); }, "a 64-bit module"},
      {"another processor", [] { return with([](Dll& d) { d.machine = 0x1C0; }); },
       "not a 32-bit x86 module (machine 0x1C0)"},
      {"more sections than the file holds", [] { return with([](Dll& d) { d.section_count = 0xFFFF; }); },
       "is truncated"},
      {"section longer than the file",
       [] { return with([](Dll& d) { d.raw_size_claimed_extra = 0x10000; }); }, "truncated: section 1 ends"},
      {"export names in no section",
       [] { return with([](Dll& d) { put32(d.section, d.directory[0][0] + 32, 0x00900000u); }); },
       "lies in no section"},
      {"export table of 5000 names",
       [] { return with([](Dll& d) { put32(d.section, d.directory[0][0] + 24, 5000); }); },
       "lists 5000 names"},
      {"export name without its end",
       [] {
         Dll d;
         d.exports({std::string(300, 'L')});
         return d.bytes();
       },
       "unterminated name"},
      {"import table without its end",
       [] {
         // Two descriptors naming a DLL, where the second should be all zero,
         // and the file ends after them.
         Dll d;
         // The name goes in before the table so that the table is the last thing in the file. A
         // third entry would start at the file's very end.
         const size_t name = append(d.section, text("KERNEL32.dll"));
         const size_t table = append(d.section, Bytes(40, 0));
         put32(d.section, table + 12, Dll::rva(name));
         put32(d.section, table + 32, Dll::rva(name));
         d.directory[1][0] = static_cast<uint32_t>(table);
         d.directory[1][1] = 40;
         return d.bytes();
       },
       "is truncated"},
      {"resource leaf where a directory belongs",
       [] { return with([](Dll& d) { put32(d.section, d.directory[2][0] + 20, 0x10); }); },
       "resource tree is malformed"},
      {"resource tree of billions", resource_bomb, "resource tree has more than 4096 entries"},
      {"resources overlapping a thousand times", overlapping_resources,
       "add up to more bytes than the file holds"},
  };
  for (const BrokenDll& b : cases) {
    // Made before the clock starts, so the time measured is that of the reader.
    const Bytes bytes = b.bytes();
    const auto start = std::chrono::steady_clock::now();
    try {
      gaugehost::read_pe(bytes);
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(b.says), std::string::npos) << b.name << ": " << error.what();
    }
    // A refusal must also be quick. A reader that walked the shared tree before counting would
    // give the right message far too late.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0) << b.name;
  }
}

// The whole message the reader gives, for exact comparison. The address is in capitals without
// leading zeros, so 0x1300 stays "0x1300" and 0 becomes "0x0". The longest text is 50 characters
// and fits the buffer.
std::string address_in_no_section(uint32_t rva) {
  char text[64];
  snprintf(text, sizeof text, "module file: address 0x%X lies in no section", rva);
  return text;
}

// A module importing A.dll, whose import table's closing entry holds `value`
// in the field at `field` and nothing else.
Bytes closing_import_with(size_t field, uint32_t value) {
  Dll d;
  d.imports({"A.dll"});
  // imports() made two entries of 20 bytes, A.dll and the closing one, so + 20 steps to the
  // closing one. Field 0 is its lookup table and 16 its address table.
  put32(d.section, d.directory[1][0] + 20 + field, value);
  return d.bytes();
}

// One resource (bitmap 1) in as many languages as `leaves`, each leaf's data
// `size` bytes at `rva`; the section is padded to at least `length` bytes.
struct Leaf {
  // Written into the tree unchecked, so a test can name bytes outside the section or let several
  // leaves share the same ones.
  uint32_t rva, size;
};
// Unlike resource_data(), this appends no data. The leaves point at whatever the section holds,
// its own tree included, which keeps the file's size exact.
Dll leaves(const std::vector<Leaf>& list, size_t length = 0) {
  Dll d;
  const size_t root = append(d.section, Bytes(24, 0));
  std::vector<uint32_t> entries;
  for (const Leaf& leaf : list) {
    const size_t entry = append(d.section, Bytes(16, 0));
    // The leaf's address and size go in as given; `entries` keeps where each entry lies from the
    // root, for the languages' directory.
    put32(d.section, entry, leaf.rva);
    put32(d.section, entry + 4, leaf.size);
    entries.push_back(static_cast<uint32_t>(entry - root));
  }
  const size_t languages = d.resource_directory(
      root, list.size(), [](size_t i) { return static_cast<uint32_t>(0x409 + i); },
      [&](size_t i) { return entries[i]; });
  const size_t ids = d.resource_directory(
      root, 1, [](size_t) { return 1u; },
      [&](size_t) { return 0x80000000u | static_cast<uint32_t>(languages); });
  d.fill_directory(
      root, 1, [](size_t) { return gaugehost::RESOURCE_TYPE_BITMAP; },
      [&](size_t) { return 0x80000000u | static_cast<uint32_t>(ids); });
  d.directory[2][0] = static_cast<uint32_t>(root);
  // Taken before the padding, so the directory covers the tree alone.
  d.directory[2][1] = static_cast<uint32_t>(d.section.size() - root);
  // Only lengthens. A section already longer stays so, which is why the exact lengths in the tests
  // are well above the tree's size: 88 bytes with one leaf.
  if (d.section.size() < length) d.section.resize(length, 0);
  return d;
}

// Type, id and language, where `id_target` and `language_target` carry the
// directory bit or not as a test wants.
Dll three_levels(uint32_t id_bit, uint32_t language_bit) {
  // Only the targets below the root vary. The root's entry always carries the directory bit, so
  // the reader gets as far as the ids before it meets what a test has changed.
  Dll d;
  const size_t root = append(d.section, Bytes(24, 0));
  const uint32_t leaf = d.resource_data(root, text("x"));
  const size_t languages = d.resource_directory(
      root, 1, [](size_t) { return 0x409u; }, [&](size_t) { return language_bit | leaf; });
  const size_t ids = d.resource_directory(
      root, 1, [](size_t) { return 1u; }, [&](size_t) { return id_bit | static_cast<uint32_t>(languages); });
  // Type 2 is a bitmap. The bits are joined by OR with offsets from the root, which are small here
  // and leave the top bit free.
  d.fill_directory(
      root, 1, [](size_t) { return 2u; }, [&](size_t) { return 0x80000000u | static_cast<uint32_t>(ids); });
  d.directory[2][0] = static_cast<uint32_t>(root);
  d.directory[2][1] = static_cast<uint32_t>(d.section.size() - root);
  return d;
}

// A root directory of `count` entries named by strings, which are passed over.
Bytes named_root(size_t count) {
  Dll d;
  const size_t root = append(d.section, Bytes(16 + 8 * count, 0));
  // Offset 12 counts the entries named by strings, and the numbered count at 14 stays 0. The top
  // bit in the entry's first field marks such a name.
  put16(d.section, root + 12, static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) put32(d.section, root + 16 + 8 * i, 0x80000000u);
  d.directory[2][0] = static_cast<uint32_t>(root);
  d.directory[2][1] = static_cast<uint32_t>(d.section.size() - root);
  return d.bytes();
}

// Gives prefix0 up to the prefix with count - 1, so 4096 names with "E" end at E4095.
std::vector<std::string> numbered(size_t count, const std::string& prefix) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// A section of 0x300 bytes whose last one is 0x5A, followed in the file by
// bytes of no section, with room for 0x100 more when loaded; one resource
// whose data is `size` bytes at section offset `at`.
Bytes leaf_in_a_section_with_a_tail(uint32_t at, uint32_t size) {
  Dll d = leaves({{Dll::rva(at), size}}, 0x300);
  // Marks section offset 0x2FF, the last byte the file holds for this section, so a read one byte
  // off gives something else than 0x5A.
  d.section.back() = 0x5A;
  d.virtual_size = 0x400;
  Bytes b = d.bytes();
  // These lie where the section's tail would be if it went on in the file. A reader that turned
  // address 0x1300 straight into file byte 0x500 would find 0xEE there and not run out of bytes.
  b.insert(b.end(), 16, 0xEE);
  return b;
}

// Each bound of the reader at its edge: the last value it takes, read as it
// stands, and the first it refuses, with what it says then.
struct PeEdge {
  // One edge case. Just one of the last two fields is used: `says` set means the module must be
  // refused, empty means it must be read and then passes through `check`, which has to be set in
  // that case.
  const char* name;
  std::function<Bytes()> bytes;
  // A function of the bytes because some messages hold the file's size or an offset counted from
  // its end.
  std::function<std::string(const Bytes&)> says;  // empty: read, and `check` holds
  std::function<void(const gaugehost::PeFile&)> check;
};

// For messages that don't depend on the bytes. The text is copied into the function, since the
// caller's string is gone by the time the case runs.
std::function<std::string(const Bytes&)> says(std::string what) {
  return [what](const Bytes&) { return what; };
}

TEST(PeFile, EachBoundAtItsEdge) {
  // Most edges come in pairs, the last value taken and the first refused. For the shared trees the
  // sum over the levels counts: 1 type + 1 id + 4094 languages = 4096 is read, and one language
  // more is refused, though no single directory is over the limit.
  const PeEdge cases[] = {
      // Addresses: in a section from its first byte to its last byte in the
      // file; the tail a section has only when loaded holds nothing to read.
      {"the last byte with file bytes", [] { return leaf_in_a_section_with_a_tail(0x2FF, 1); }, nullptr,
       [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.at(0).data, Bytes{0x5A}); }},
      {"the first byte of the tail", [] { return leaf_in_a_section_with_a_tail(0x300, 1); },
       says(address_in_no_section(SECTION_RVA + 0x300)), nullptr},
      {"the last byte of the tail", [] { return leaf_in_a_section_with_a_tail(0x3FF, 1); },
       says(address_in_no_section(SECTION_RVA + 0x3FF)), nullptr},
      {"past the tail", [] { return leaf_in_a_section_with_a_tail(0x400, 1); },
       says(address_in_no_section(SECTION_RVA + 0x400)), nullptr},
      {"the section's first byte",
       [] {
         return leaves({{SECTION_RVA, 4}}).bytes();
       },
       nullptr,
       [](const gaugehost::PeFile& pe) {
         // The four bytes are the start of the root directory itself, a field that is left at
         // zero.
         EXPECT_EQ(pe.resources.at(0).data, (Bytes{0, 0, 0, 0}));
       }},
      {"a byte before the section",
       [] {
         // Address 0xFFF lies among the headers in no section, so it is refused even though the
         // file is long enough.
         return leaves({{SECTION_RVA - 1, 4}}).bytes();
       },
       says(address_in_no_section(SECTION_RVA - 1)), nullptr},
      {"a section without a virtual size, at its last byte",
       [] {
         // With a virtual size of 0 the section's bytes in the file set its length: 0x100 of them,
         // so 0xFF is the last that can be read.
         Dll d = leaves({{Dll::rva(0xFF), 1}}, 0x100);
         d.section.back() = 0x77;
         d.virtual_size = 0;
         return d.bytes();
       },
       nullptr, [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.at(0).data, Bytes{0x77}); }},
      {"a section without a virtual size, past it",
       [] {
         Dll d = leaves({{Dll::rva(0x100), 1}}, 0x100);
         d.virtual_size = 0;
         Bytes b = d.bytes();
         // Puts a byte behind the section, so the refusal has to come from the section's end and
         // not from the file's.
         b.push_back(0xEE);
         return b;
       },
       says(address_in_no_section(SECTION_RVA + 0x100)), nullptr},
      // Resource data up to the file's last byte, and not one past it.
      {"data to the file's end",
       [] {
         // Section offset 0x100 and 0x100 bytes end at 0x200, which is the end of the section and
         // of the file at 1024.
         return leaves({{Dll::rva(0x100), 0x100}}, 0x200).bytes();
       },
       nullptr, [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.at(0).data.size(), 0x100u); }},
      {"data a byte past the file's end",
       [] {
         // The data starts at file byte 0x200 + 0x100 = 768 and needs 257, where 256 are left. The
         // start is a good address, so the message speaks of a truncated file and not of a
         // section.
         return leaves({{Dll::rva(0x100), 0x101}}, 0x200).bytes();
       },
       says("module file is truncated: needs 257 bytes at 768 of 1024"), nullptr},
      // Resources adding up to the file's size, and to a byte more.
      {"resources as large as the file",
       [] {
         // The file is 0x200 of headers and 0x300 of section, 0x500 bytes. The two leaves claim
         // 0x300 + 0x200, just as much, though they overlap.
         return leaves({{SECTION_RVA, 0x300}, {SECTION_RVA, SECTION_AT}}, 0x300).bytes();
       },
       nullptr, [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.size(), 2u); }},
      {"resources a byte larger than the file",
       [] {
         // Each leaf fits the section by itself, so the sum is the one thing that can refuse this.
         return leaves({{SECTION_RVA, 0x300}, {SECTION_RVA, SECTION_AT + 1}}, 0x300).bytes();
       },
       says("module file: its resources add up to more bytes than the file holds"), nullptr},
      // The data directories: resources are entry 2, imports 1, exports 0.
      {"2 data directories", [] { return with([](Dll& d) { d.directory_count = 2; }); }, nullptr,
       [](const gaugehost::PeFile& pe) {
         // Entries below the count are still read in full: lowering it hides the later tables
         // without harming the earlier ones.
         EXPECT_EQ(pe.exports.size(), 2u);
         EXPECT_EQ(pe.imports.size(), 2u);
         EXPECT_TRUE(pe.resources.empty()) << "entry 2 lies past a count of 2";
       }},
      {"3 data directories", [] { return with([](Dll& d) { d.directory_count = 3; }); }, nullptr,
       [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.size(), 2u); }},
      {"1 data directory", [] { return with([](Dll& d) { d.directory_count = 1; }); }, nullptr,
       [](const gaugehost::PeFile& pe) {
         EXPECT_EQ(pe.exports.size(), 2u);
         EXPECT_TRUE(pe.imports.empty()) << "entry 1 lies past a count of 1";
         EXPECT_TRUE(pe.resources.empty());
       }},
      {"no data directories", [] { return with([](Dll& d) { d.directory_count = 0; }); }, nullptr,
       [](const gaugehost::PeFile& pe) {
         EXPECT_TRUE(pe.exports.empty()) << "entry 0 lies past a count of 0";
         EXPECT_TRUE(pe.imports.empty());
         EXPECT_TRUE(pe.resources.empty());
       }},
      {"the largest count of data directories",
       [] { return with([](Dll& d) { d.directory_count = 0xFFFFFFFFu; }); }, nullptr,
       [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.size(), 2u); }},
      {"directories of no size at their addresses",
       [] {
         // Each keeps its address; a size of 0 says it is not there.
         Bytes b = sound_dll().bytes();
         // Done on the finished bytes, because Dll::bytes() leaves out the address as well when a
         // size is 0. Offset 24 + 100 is the size of entry 0.
         for (size_t d = 0; d < 3; ++d) put32(b, PE_HEADER_AT + 24 + 100 + 8 * d, 0);
         return b;
       },
       nullptr,
       [](const gaugehost::PeFile& pe) {
         EXPECT_TRUE(pe.exports.empty());
         EXPECT_TRUE(pe.imports.empty());
         EXPECT_TRUE(pe.resources.empty());
       }},
      // Tables: 4096 entries at most, an import table's end among them.
      {"4096 export names",
       [] {
         Dll d;
         d.exports(numbered(4096, "E"));
         return d.bytes();
       },
       nullptr,
       [](const gaugehost::PeFile& pe) {
         ASSERT_EQ(pe.exports.size(), 4096u);
         EXPECT_EQ(pe.exports.back(), "E4095");
       }},
      {"4097 export names",
       [] {
         Dll d;
         d.exports(numbered(4096, "E"));
         // Only the count is raised. The table still holds 4096 pointers, so the message must come
         // from the number listed.
         put32(d.section, d.directory[0][0] + 24, 4097);
         return d.bytes();
       },
       says("module file: export table lists 4097 names"), nullptr},
      {"4095 imported DLLs and the end",
       [] {
         Dll d;
         // With the closing entry that makes 4096 entries, the most an import table may have.
         d.imports(numbered(4095, "D"));
         return d.bytes();
       },
       nullptr,
       [](const gaugehost::PeFile& pe) {
         ASSERT_EQ(pe.imports.size(), 4095u);
         EXPECT_EQ(pe.imports.back(), "D4094");
       }},
      {"4096 imported DLLs and the end",
       [] {
         Dll d;
         // The closing entry is the 4097th. It is there, but beyond the limit, so to the reader
         // the table has no end.
         d.imports(numbered(4096, "D"));
         return d.bytes();
       },
       says("module file: import table has no end"), nullptr},
      // An import table ends at an entry of no name, no lookup table and no
      // address table; an entry with either table is a DLL without its name.
      {"an import entry with only a lookup table", [] { return closing_import_with(0, 1); },
       says(address_in_no_section(0)), nullptr},
      {"an import entry with only an address table", [] { return closing_import_with(16, 1); },
       says(address_in_no_section(0)), nullptr},
      // Every byte of the field counts, its last one too.
      {"an import entry with only an address table, in its high byte",
       [] { return closing_import_with(16, 0x01000000); }, says(address_in_no_section(0)), nullptr},
      // Names: 255 characters and their end, not 256.
      {"an export name of 255 characters",
       [] {
         Dll d;
         d.exports({std::string(255, 'N')});
         return d.bytes();
       },
       nullptr,
       [](const gaugehost::PeFile& pe) {
         EXPECT_EQ(pe.exports, std::vector<std::string>{std::string(255, 'N')});
       }},
      {"an export name of 256 characters",
       [] {
         Dll d;
         d.exports({std::string(256, 'N')});
         return d.bytes();
       },
       [](const Bytes& b) {
         // The name is the section's last, whole: 256 characters and its end.
         return "module file: unterminated name at byte " + std::to_string(b.size() - 257);
       },
       nullptr},
      {"an imported DLL's name of 255 characters",
       [] {
         Dll d;
         d.imports({std::string(255, 'I')});
         return d.bytes();
       },
       nullptr,
       [](const gaugehost::PeFile& pe) {
         EXPECT_EQ(pe.imports, std::vector<std::string>{std::string(255, 'I')});
       }},
      {"an imported DLL's name of 256 characters",
       [] {
         Dll d;
         d.imports({std::string(256, 'I')});
         return d.bytes();
       },
       [](const Bytes& b) {
         // imports() appends the names after its table, so here too the name and its zero are the
         // last 257 bytes of the file.
         return "module file: unterminated name at byte " + std::to_string(b.size() - 257);
       },
       nullptr},
      // The resource tree: 4096 entries in all, whether in one directory or
      // over its levels, and exactly three levels.
      {"a root of 4096 named entries", [] { return named_root(4096); }, nullptr,
       [](const gaugehost::PeFile& pe) {
         // Named entries give no resource but still count towards the limit, as the next case
         // shows with one more.
         EXPECT_TRUE(pe.resources.empty()) << "named entries are passed over";
       }},
      {"a root of 4097 named entries", [] { return named_root(4097); },
       says("module file: resource tree has more than 4096 entries"), nullptr},
      {"4096 entries over three levels", [] { return shared_resource_tree(1, 4094, text("x")); }, nullptr,
       [](const gaugehost::PeFile& pe) { EXPECT_EQ(pe.resources.size(), 4094u); }},
      {"4097 entries over three levels", [] { return shared_resource_tree(1, 4095, text("x")); },
       says("module file: resource tree has more than 4096 entries"), nullptr},
      {"data where the ids' directory belongs", [] { return three_levels(0, 0).bytes(); },
       says("module file: resource tree is malformed"), nullptr},
      {"a directory where the data belongs", [] { return three_levels(0x80000000u, 0x80000000u).bytes(); },
       says("module file: resource tree is too deep"), nullptr},
      {"three levels", [] { return three_levels(0x80000000u, 0).bytes(); }, nullptr,
       [](const gaugehost::PeFile& pe) {
         // The two cases before this differ from it in one bit each, so it shows that they fail
         // for that bit and not for the tree's shape.
         ASSERT_EQ(pe.resources.size(), 1u);
         EXPECT_EQ(pe.resources[0].type, 2u);
         EXPECT_EQ(pe.resources[0].id, 1u);
         EXPECT_EQ(pe.resources[0].language, 0x409u);
         EXPECT_EQ(pe.resources[0].data, text("x"));
       }},
      // The headers.
      {"MZ alone",
       [] {
         // The two letters pass, and the next read is the header's position: 4 bytes at 0x3C,
         // which is 60.
         return Bytes{'M', 'Z'};
       },
       says("module file is truncated: needs 4 bytes at 60 of 2"), nullptr},
      {"M alone", [] { return Bytes{'M'}; }, says("not a Windows module (no MZ header)"), nullptr},
      {"a PE signature as the file's last bytes",
       [] {
         Bytes b(0x40, 0);
         b[0] = 'M', b[1] = 'Z';
         put32(b, 0x3C, 0x40);
         // put32 lengthens the buffer to 68 bytes. The signature fills 64 to 67 and is accepted,
         // so the refusal comes at the next field, the machine at 68.
         put32(b, 0x40, 0x00004550);
         return b;
       },
       says("module file is truncated: needs 2 bytes at 68 of 68"), nullptr},
      {"a PE signature a byte past the file's end",
       [] {
         Bytes b(0x40, 0);
         b[0] = 'M', b[1] = 'Z';
         // Four bytes from 0x41 would end at 0x45, and the file ends at 0x44. A signature that
         // doesn't fit counts as no PE header, not as a truncated file.
         put32(b, 0x3C, 0x41);
         put32(b, 0x40, 0x50000000);
         b.resize(0x44);
         return b;
       },
       says("not a Windows module (no PE header)"), nullptr},
      {"a section a byte longer than the file",
       [] { return with([](Dll& d) { d.raw_size_claimed_extra = 1; }); },
       [](const Bytes& b) {
         // The section ends where the file does, so one byte claimed beyond it gives the file's
         // size plus 1.
         return "module file is truncated: section 1 ends at byte " + std::to_string(b.size() + 1) + " of " +
                std::to_string(b.size());
       },
       nullptr},
  };
  for (const PeEdge& c : cases) {
    const Bytes bytes = c.bytes();
    try {
      const gaugehost::PeFile pe = gaugehost::read_pe(bytes);
      if (c.says) {
        ADD_FAILURE() << c.name << ": accepted";
        continue;
      }
      // The checks inside `check` don't know the case; this adds its name to their failures. An
      // ASSERT there leaves just that function, and the loop goes on.
      SCOPED_TRACE(c.name);
      c.check(pe);
    } catch (const gaugehost::HostError& error) {
      if (!c.says) {
        ADD_FAILURE() << c.name << ": refused: " << error.what();
        continue;
      }
      // The whole message is compared, not a part as in the test above, so a changed wording or
      // number fails here.
      EXPECT_EQ(std::string(error.what()), c.says(bytes)) << c.name;
    }
  }
}

// A version resource: nodes of length, value length, type, UTF-16 key,
// padding, value, children.
Bytes version_node(const std::string& key, const Bytes& value, bool text_value,
                   const std::vector<Bytes>& children) {
  // The 6 bytes of the head are kept free and filled at the end, when the node's full length is
  // known.
  Bytes b(6, 0);
  for (char c : key) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
  b.insert(b.end(), {0, 0});
  // Padding is counted from the node's own start. It still holds inside a parent, because each
  // child is placed at a multiple of 4 there as well.
  b.resize((b.size() + 3) & ~size_t{3});
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    b.resize((b.size() + 3) & ~size_t{3});
    b.insert(b.end(), child.begin(), child.end());
  }
  // The length includes the children but no padding after the last one; a parent adds that before
  // its next child. The field has 16 bits, so a node must stay below 64 KB.
  put16(b, 0, static_cast<uint16_t>(b.size()));
  // A text value is counted in characters of two bytes, its end included: "rockets" takes 16 bytes
  // and is written as 8. Other values are counted in bytes.
  put16(b, 2, static_cast<uint16_t>(text_value ? value.size() / 2 : value.size()));
  put16(b, 4, text_value ? 1 : 0);
  return b;
}
// For plain ASCII: each character becomes its byte and a zero, with a closing pair of zeros. "ab"
// gives 6 bytes.
Bytes utf16(const std::string& s) {
  Bytes b;
  for (char c : s) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
  b.insert(b.end(), {0, 0});
  return b;
}

Bytes sound_version() {
  // 52 bytes is the full fixed part. Just its signature and the file version are set.
  Bytes fixed(52, 0);
  put32(fixed, 0, 0xFEEF04BDu);
  // Each half holds two parts of the version, the higher first: 0x00010002 is 1 and 2, and
  // 0x00030004 below is 3 and 4.
  put32(fixed, 8, 0x00010002u);
  put32(fixed, 12, 0x00030004u);
  // Built from the inside out, since a node copies the finished bytes of its children: the string,
  // its language table, the block of tables, then the root.
  const Bytes name = version_node("ProductName", utf16("rockets"), true, {});
  const Bytes table = version_node("040904B0", {}, true, {name});
  const Bytes strings = version_node("StringFileInfo", {}, true, {table});
  return version_node("VS_VERSION_INFO", fixed, false, {strings});
}

TEST(VersionInfo, ReadsASoundResourceAndRefusesBrokenOnes) {
  const gaugehost::VersionInfo info = gaugehost::read_version_info(sound_version());
  EXPECT_EQ(info.file_version[0], 1);
  EXPECT_EQ(info.file_version[1], 2);
  EXPECT_EQ(info.file_version[2], 3);
  EXPECT_EQ(info.file_version[3], 4);
  EXPECT_EQ(info.strings.at("ProductName"), "rockets");
  EXPECT_EQ(info.string_tables, (std::vector<std::string>{"040904B0"}));

  // Each case but the first and last damages one length in a sound resource. The last has a root
  // key of the right length with another last letter, so the whole key must be compared.
  const BrokenDll cases[] = {
      {"empty", [] { return Bytes{}; }, "is truncated"},
      {"length below a node's head",
       [] {
         Bytes b = sound_version();
         // A node's head alone takes 6 bytes, so a length of 4 can't be true.
         put16(b, 0, 4);
         return b;
       },
       "version resource is malformed"},
      {"length beyond the resource",
       [] {
         Bytes b = sound_version();
         put16(b, 0, static_cast<uint16_t>(b.size() + 2));
         return b;
       },
       "version resource is malformed"},
      {"a child longer than its parent",
       [] {
         Bytes b = sound_version();
         // The root's head of 6 and its key of 32 with its end make 38, padded to 40; the fixed
         // part's 52 bytes bring the first child to 92.
         put16(b, 92, 0xFFF0);  // the StringFileInfo node, after the root's key and fixed value
         return b;
       },
       "version resource is malformed"},
      {"another root", [] { return version_node("VS_VERSION_INFX", {}, false, {}); },
       "does not start with VS_VERSION_INFO"},
  };
  for (const BrokenDll& b : cases) {
    try {
      gaugehost::read_version_info(b.bytes());
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(b.says), std::string::npos) << b.name << ": " << error.what();
    }
  }
}

}  // namespace

namespace {

// A version resource with a fixed part of the test's choice and further nodes ahead of the
// strings. The reader has to step over those to reach ProductName, so a wrong step shows as
// missing strings.
Bytes version_with(const Bytes& fixed, const std::vector<Bytes>& before_strings = {}) {
  const Bytes name = version_node("ProductName", utf16("rockets"), true, {});
  const Bytes table = version_node("040904B0", {}, true, {name});
  const Bytes strings = version_node("StringFileInfo", {}, true, {table});
  std::vector<Bytes> children = before_strings;
  children.push_back(strings);
  return version_node("VS_VERSION_INFO", fixed, false, children);
}
// Sets the first half of the file version to 1 and 2, so a major version of 1 shows that the fixed
// part was read and 0 that it was not.
Bytes fixed_info(size_t size, uint32_t signature) {
  Bytes fixed(size, 0);
  put32(fixed, 0, signature);
  put32(fixed, 8, 0x00010002u);
  // put32 can lengthen a buffer, so the size asked for is set again at the end.
  fixed.resize(size);
  return fixed;
}

// The version reader's bounds at their edges: a node's length from 6 bytes
// to its parent's end, the fixed part read from 52 bytes and its signature.
TEST(VersionInfo, EachBoundAtItsEdge) {
  struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    const char* says;             // null: read
    uint16_t file_version_major;  // when read
  };
  // A fixed part that is too short or has another signature is not an error: the version stays 0
  // and the strings are read all the same. A wrong node length, in contrast, refuses the whole
  // resource.
  const Case cases[] = {
      {"a fixed part of 52 bytes", [] { return version_with(fixed_info(52, 0xFEEF04BDu)); }, nullptr, 1},
      {"a fixed part of 51 bytes", [] { return version_with(fixed_info(51, 0xFEEF04BDu)); }, nullptr, 0},
      {"a fixed part without its signature", [] { return version_with(fixed_info(52, 0xFEEF04BCu)); },
       nullptr, 0},
      {"a node of 6 bytes before the strings",
       [] {
         // A head and nothing else, not even a key. It is the smallest node, and the strings
         // follow at the next multiple of 4, 8 bytes on.
         return version_with(fixed_info(52, 0xFEEF04BDu), {Bytes{6, 0, 0, 0, 0, 0}});
       },
       nullptr, 1},
      {"a node of 5 bytes before the strings",
       [] {
         // The same six bytes with a length one too small for the head.
         return version_with(fixed_info(52, 0xFEEF04BDu), {Bytes{5, 0, 0, 0, 0, 0}});
       },
       "version resource is malformed", 0},
      {"a node a byte longer than the resource",
       [] {
         Bytes b = sound_version();
         put16(b, 0, static_cast<uint16_t>(b.size() + 1));
         return b;
       },
       "version resource is malformed", 0},
      {"a child a byte longer than its parent",
       [] {
         // The child's true length is the resource's size less 92. One more takes it past the
         // root's end, which is also the end of the bytes.
         Bytes b = sound_version();
         // The StringFileInfo node, after the root's key and fixed part, ends
         // where the root does.
         put16(b, 92, static_cast<uint16_t>(b.size() - 92 + 1));
         return b;
       },
       "version resource is malformed", 0},
      {"a root of 6 bytes, the whole resource", [] { return Bytes{6, 0, 0, 0, 0, 0}; },
       "version resource does not start with VS_VERSION_INFO", 0},
      {"a root of 6 bytes in 5",
       [] {
         // The claimed length is right for a head, but the resource holds one byte less.
         return Bytes{6, 0, 0, 0, 0};
       },
       "version resource is malformed", 0},
      // A text value's length counts characters of two bytes: the children
      // start after all of them.
      {"a block with a text value",
       [] {
         const Bytes name = version_node("ProductName", utf16("rockets"), true, {});
         const Bytes table = version_node("040904B0", {}, true, {name});
         // The value "ab" is 3 characters in 6 bytes, from offset 36 to 42, so the table starts at
         // 44. Taken as 3 bytes it would end at 39, and a child would be looked for at 40, inside
         // the value.
         const Bytes strings = version_node("StringFileInfo", utf16("ab"), true, {table});
         return version_node("VS_VERSION_INFO", fixed_info(52, 0xFEEF04BDu), false, {strings});
       },
       nullptr, 1},
  };
  for (const Case& c : cases) {
    try {
      const gaugehost::VersionInfo info = gaugehost::read_version_info(c.bytes());
      if (c.says) {
        ADD_FAILURE() << c.name << ": accepted";
        continue;
      }
      EXPECT_EQ(info.file_version[0], c.file_version_major) << c.name;
      // The same tables and strings are expected from each case that is read, so leniency about
      // the fixed part must not cost the strings.
      EXPECT_EQ(info.string_tables, std::vector<std::string>{"040904B0"}) << c.name;
      EXPECT_EQ(info.strings, (std::map<std::string, std::string>{{"ProductName", "rockets"}})) << c.name;
    } catch (const gaugehost::HostError& error) {
      if (!c.says) {
        ADD_FAILURE() << c.name << ": refused: " << error.what();
        continue;
      }
      // rfind from position 0 finds the text only at the start, so the message must begin with it
      // but may go on.
      EXPECT_EQ(std::string(error.what()).rfind(c.says, 0), 0u) << c.name << ": " << error.what();
    }
  }
}

}  // namespace
