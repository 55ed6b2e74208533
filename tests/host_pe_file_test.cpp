// The reader of module files on DLLs made in memory: a sound one is read
// exactly, and each way of breaking one is refused with a message saying
// what is wrong, quickly and without reading past the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "host/error.h"
#include "host/pe_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  std::memcpy(&b[at], &v, 2);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(&b[at], &v, 4);
}
size_t append(Bytes& b, const Bytes& more) {
  const size_t at = (b.size() + 3) & ~size_t{3};
  b.resize(at);
  b.insert(b.end(), more.begin(), more.end());
  return at;
}
Bytes text(const std::string& s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); }

// A 32-bit DLL: headers, then one section at RVA 0x1000, file offset 0x200,
// holding the tables a test lays out in `section` (offsets are section-relative).
constexpr uint32_t SECTION_RVA = 0x1000;
constexpr uint32_t SECTION_AT = 0x200;
constexpr uint32_t PE_AT = 0x80;

struct Dll {
  uint16_t machine = 0x14C;
  uint16_t magic = 0x10B;
  uint32_t pe_at = PE_AT;
  uint16_t section_count = 1;
  uint32_t raw_size_claimed_extra = 0;
  uint32_t directory[3][2] = {};  // exports, imports, resources: offset in the section, size
  Bytes section;

  static uint32_t rva(size_t offset) { return SECTION_RVA + static_cast<uint32_t>(offset); }

  Bytes bytes() const {
    Bytes b(SECTION_AT, 0);
    b[0] = 'M', b[1] = 'Z';
    put32(b, 0x3C, pe_at);
    put32(b, PE_AT, 0x00004550);
    put16(b, PE_AT + 4, machine);
    put16(b, PE_AT + 6, section_count);
    put16(b, PE_AT + 20, 224);
    put16(b, PE_AT + 22, 0x2102);
    const size_t optional = PE_AT + 24;
    put16(b, optional, magic);
    put32(b, optional + 92, 16);
    for (int d = 0; d < 3; ++d) {
      if (directory[d][1] == 0) continue;
      put32(b, optional + 96 + 8 * static_cast<size_t>(d), rva(directory[d][0]));
      put32(b, optional + 100 + 8 * static_cast<size_t>(d), directory[d][1]);
    }
    const size_t table = optional + 224;
    std::memcpy(&b[table], ".data", 5);
    put32(b, table + 8, static_cast<uint32_t>(section.size()));
    put32(b, table + 12, SECTION_RVA);
    put32(b, table + 16, static_cast<uint32_t>(section.size()) + raw_size_claimed_extra);
    put32(b, table + 20, SECTION_AT);
    b.insert(b.end(), section.begin(), section.end());
    return b;
  }

  void exports(const std::vector<std::string>& names) {
    const size_t dir = append(section, Bytes(40, 0));
    Bytes pointers(4 * names.size());
    const size_t table = append(section, pointers);
    for (size_t i = 0; i < names.size(); ++i)
      put32(section, table + 4 * i, rva(append(section, text(names[i]))));
    put32(section, dir + 24, static_cast<uint32_t>(names.size()));
    put32(section, dir + 32, rva(table));
    directory[0][0] = static_cast<uint32_t>(dir);
    directory[0][1] = 40;
  }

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
    const size_t dir = append(section, Bytes(16 + 8 * count, 0));
    fill_directory(dir, count, id_of, target);
    return dir - root;
  }
  void fill_directory(size_t dir, size_t count, const std::function<uint32_t(size_t)>& id_of,
                      const std::function<uint32_t(size_t)>& target) {
    put16(section, dir + 14, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
      put32(section, dir + 16 + 8 * i, id_of(i));
      put32(section, dir + 20 + 8 * i, target(i));
    }
  }
  uint32_t resource_data(size_t root, const Bytes& data) {
    const size_t entry = append(section, Bytes(16, 0));
    put32(section, entry, rva(append(section, data)));
    put32(section, entry + 4, static_cast<uint32_t>(data.size()));
    return static_cast<uint32_t>(entry - root);
  }

  // Type, then id, then language: one resource per type here.
  void resources(const std::vector<gaugehost::PeResource>& list) {
    const size_t root = append(section, Bytes(16 + 8 * list.size(), 0));
    put16(section, root + 14, static_cast<uint16_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      const gaugehost::PeResource& r = list[i];
      const uint32_t data = resource_data(root, r.data);
      const size_t languages = resource_directory(
          root, 1, [&](size_t) { return r.language; }, [&](size_t) { return data; });
      const size_t ids = resource_directory(
          root, 1, [&](size_t) { return r.id; },
          [&](size_t) { return 0x80000000u | static_cast<uint32_t>(languages); });
      put32(section, root + 16 + 8 * i, r.type);
      put32(section, root + 20 + 8 * i, 0x80000000u | static_cast<uint32_t>(ids));
    }
    directory[2][0] = static_cast<uint32_t>(root);
    directory[2][1] = static_cast<uint32_t>(section.size() - root);
  }
};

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
  const gaugehost::PeResource* bitmap = pe.resource(gaugehost::RESOURCE_TYPE_BITMAP, 4096);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->language, 0x409u);
  EXPECT_EQ(bitmap->data, text("pixels"));
  EXPECT_EQ(pe.resource(gaugehost::RESOURCE_TYPE_VERSION, 1)->data, text("version"));
}

struct Broken {
  const char* name;
  std::function<Bytes()> bytes;
  const char* says;
};

Bytes with(const std::function<void(Dll&)>& change) {
  Dll dll = sound_dll();
  change(dll);
  return dll.bytes();
}

// A resource tree of `count` types, each with the same `count` ids, each
// with the same `languages` entries leading to the same `data`.
Bytes shared_resource_tree(size_t count, size_t languages, const Bytes& data) {
  Dll dll;
  const auto id = [](size_t i) { return static_cast<uint32_t>(i + 1); };
  const size_t root = append(dll.section, Bytes(16 + 8 * count, 0));
  const uint32_t leaf = dll.resource_data(root, data);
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
  const Broken cases[] = {
      {"no MZ", [] { return text("ZM not a module"); }, "no MZ header"},
      {"PE header beyond the file", [] { return with([](Dll& d) { d.pe_at = 0xFFFFFF00u; }); },
       "no PE header"},
      {"cut inside the headers",
       [] {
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
  for (const Broken& b : cases) {
    const Bytes bytes = b.bytes();
    const auto start = std::chrono::steady_clock::now();
    try {
      gaugehost::read_pe(bytes);
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(b.says), std::string::npos) << b.name << ": " << error.what();
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0) << b.name;
  }
}

// A version resource: nodes of length, value length, type, UTF-16 key,
// padding, value, children.
Bytes version_node(const std::string& key, const Bytes& value, bool text_value,
                   const std::vector<Bytes>& children) {
  Bytes b(6, 0);
  for (char c : key) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
  b.insert(b.end(), {0, 0});
  b.resize((b.size() + 3) & ~size_t{3});
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    b.resize((b.size() + 3) & ~size_t{3});
    b.insert(b.end(), child.begin(), child.end());
  }
  put16(b, 0, static_cast<uint16_t>(b.size()));
  put16(b, 2, static_cast<uint16_t>(text_value ? value.size() / 2 : value.size()));
  put16(b, 4, text_value ? 1 : 0);
  return b;
}
Bytes utf16(const std::string& s) {
  Bytes b;
  for (char c : s) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
  b.insert(b.end(), {0, 0});
  return b;
}

Bytes sound_version() {
  Bytes fixed(52, 0);
  put32(fixed, 0, 0xFEEF04BDu);
  put32(fixed, 8, 0x00010002u);
  put32(fixed, 12, 0x00030004u);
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

  const Broken cases[] = {
      {"empty", [] { return Bytes{}; }, "is truncated"},
      {"length below a node's head",
       [] {
         Bytes b = sound_version();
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
         put16(b, 92, 0xFFF0);  // the StringFileInfo node, after the root's key and fixed value
         return b;
       },
       "version resource is malformed"},
      {"another root", [] { return version_node("VS_VERSION_INFX", {}, false, {}); },
       "does not start with VS_VERSION_INFO"},
  };
  for (const Broken& b : cases) {
    try {
      gaugehost::read_version_info(b.bytes());
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(b.says), std::string::npos) << b.name << ": " << error.what();
    }
  }
}

}  // namespace
