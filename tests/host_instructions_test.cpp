// The instruction scan of `gaugehost check`: each instruction weighed at
// each processor level, the code followed only where it goes, the symbols
// and sections it reads refused when malformed, and the real files read:
// the modules, fixtures made with SSE2 on purpose, and our own host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include "frame/records/elements.h"
#include "frame/records/linkage.h"
#include "host/base/error.h"
#include "host/base/files.h"
#include "host/check/check.h"
#include "host/check/instructions.h"
#include "host/formats/pe_file.h"
#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"
#include "host/runtime/host.h"
#include "tests/support/bytes.h"
#include "tests/support/module_paths.h"

namespace {

using gaugehost::CpuLevel;
using gaugetest::Bytes;

constexpr CpuLevel LEVELS[] = {CpuLevel::i586, CpuLevel::i686, CpuLevel::pentium2, CpuLevel::pentium3,
                               CpuLevel::sse2};

using gaugetest::put16;
using gaugetest::put32;

// A 32-bit DLL of one code section at RVA 0x1000 (file offset 0x200) and a
// COFF symbol table after it, as a linker that keeps symbols lays them out.
constexpr uint32_t IMAGE_BASE = 0x10000000;
constexpr uint32_t CODE_RVA = 0x1000;
constexpr uint32_t CODE_AT = 0x200;
constexpr size_t PE_AT = 0x80;
constexpr size_t COFF = PE_AT + 4;
constexpr size_t OPTIONAL = COFF + 20;
constexpr size_t SECTION_TABLE = OPTIONAL + 224;

struct Symbol {
  std::string name;
  uint32_t value = 0;  // from the start of its section
  int16_t section = 1;
  uint16_t type = 0x20;
  uint8_t auxiliary = 0;                     // records written after it
  std::optional<uint8_t> auxiliary_claimed;  // what it says, where that is not the truth
};

struct Pe {
  Bytes code;
  uint32_t entry = CODE_RVA;
  std::string section_name = ".text";
  uint32_t section_rva = CODE_RVA;
  std::optional<uint32_t> virtual_size;  // else the code's size
  std::vector<Symbol> symbols;
  // The table of imported functions' addresses, as its directory says.
  uint32_t import_addresses_rva = 0, import_addresses_size = 0;
  // What a broken file says in place of the truth, where set.
  std::optional<uint32_t> symbol_table_at, symbol_count, string_table_size;

  uint64_t va(uint32_t rva) const { return uint64_t{IMAGE_BASE} + rva; }

  Bytes bytes() const {
    Bytes b(CODE_AT, 0);
    b[0] = 'M', b[1] = 'Z';
    put32(b, 0x3C, PE_AT);
    put32(b, PE_AT, 0x00004550);
    put16(b, COFF, 0x14C);
    put16(b, COFF + 2, 1);
    put16(b, COFF + 16, 224);
    put16(b, COFF + 18, 0x2102);
    put16(b, OPTIONAL, 0x10B);
    put32(b, OPTIONAL + 16, entry);
    put32(b, OPTIONAL + 28, IMAGE_BASE);
    put32(b, OPTIONAL + 92, 16);
    put32(b, OPTIONAL + 96 + 12 * 8, import_addresses_rva);
    put32(b, OPTIONAL + 96 + 12 * 8 + 4, import_addresses_size);
    Bytes name(8, 0);
    std::memcpy(name.data(), section_name.data(), std::min<size_t>(8, section_name.size()));
    std::copy(name.begin(), name.end(), b.begin() + SECTION_TABLE);
    put32(b, SECTION_TABLE + 8, virtual_size.value_or(static_cast<uint32_t>(code.size())));
    put32(b, SECTION_TABLE + 12, section_rva);
    put32(b, SECTION_TABLE + 16, static_cast<uint32_t>(code.size()));
    put32(b, SECTION_TABLE + 20, CODE_AT);
    put32(b, SECTION_TABLE + 36, 0x60000020);  // code, executable, readable
    b.insert(b.end(), code.begin(), code.end());
    b.resize((b.size() + 3) & ~size_t{3});

    const size_t table = b.size();
    Bytes strings(4, 0);
    size_t records = 0;
    for (const Symbol& s : symbols) {
      const size_t at = table + records * 18;
      b.resize(at + 18 * (1 + size_t{s.auxiliary}), 0);
      if (s.name.size() <= 8) {
        std::memcpy(&b[at], s.name.data(), s.name.size());
      } else {
        put32(b, at + 4, static_cast<uint32_t>(strings.size()));
        strings.insert(strings.end(), s.name.begin(), s.name.end());
        strings.push_back(0);
      }
      put32(b, at + 8, s.value);
      put16(b, at + 12, static_cast<uint16_t>(s.section));
      put16(b, at + 14, s.type);
      b[at + 16] = 2;  // external
      b[at + 17] = s.auxiliary_claimed.value_or(s.auxiliary);
      records += 1 + size_t{s.auxiliary};
    }
    if (!symbols.empty() || symbol_count) {
      put32(strings, 0, string_table_size.value_or(static_cast<uint32_t>(strings.size())));
      b.insert(b.end(), strings.begin(), strings.end());
      put32(b, COFF + 8, symbol_table_at.value_or(static_cast<uint32_t>(table)));
      put32(b, COFF + 12, symbol_count.value_or(static_cast<uint32_t>(records)));
    }
    return b;
  }
};

std::string hex(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

std::string listed(const gaugehost::InstructionScan& scan) {
  std::string out;
  for (const auto& f : scan.findings)
    out += hex(f.address) + " [" + f.function + "] " + f.instruction + ": " + f.needs + "\n";
  for (const auto& n : scan.notes) out += "note: " + n + "\n";
  return out;
}

TEST(CpuLevels, NamesAndAliasesAndNothingElse) {
  const struct {
    const char* name;
    std::optional<CpuLevel> level;
  } cases[] = {
      {"i586", CpuLevel::i586},       {"pentium", CpuLevel::i586},      {"i686", CpuLevel::i686},
      {"pentiumpro", CpuLevel::i686}, {"pentium2", CpuLevel::pentium2}, {"pentium3", CpuLevel::pentium3},
      {"sse2", CpuLevel::sse2},       {"pentium4", CpuLevel::sse2},     {"", std::nullopt},
      {"I586", std::nullopt},         {"i486", std::nullopt},           {"sse3", std::nullopt},
      {"pentium2 ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gaugehost::cpu_level(c.name), c.level) << '"' << c.name << '"';
  // Each level's own name is the one it is read back from.
  std::set<std::string> names;
  for (CpuLevel level : LEVELS) {
    EXPECT_EQ(gaugehost::cpu_level(gaugehost::cpu_level_name(level)), level);
    names.insert(gaugehost::cpu_level_name(level));
  }
  EXPECT_EQ(names.size(), std::size(LEVELS));
}

// One instruction, then ret, read from the entry at each level: found where
// the level lacks what it needs, with what it needs and as disassembled.
struct Weighed {
  Bytes bytes;
  const char* instruction;
  const char* needs;  // a level's name, or what it is beyond them all
};

TEST(Instructions, EachIsWeighedAtEachLevel) {
  const Weighed cases[] = {
      // The Pentium's, the string forms of movsd and cmpsd among them.
      {{0x0F, 0xAF, 0xC1}, "imul eax, ecx", "i586"},
      {{0xA5}, "movsd dword ptr es:[edi], dword ptr [esi]", "i586"},
      {{0xA7}, "cmpsd dword ptr [esi], dword ptr es:[edi]", "i586"},
      {{0xD9, 0xFE}, "fsin", "i586"},
      {{0x0F, 0xC7, 0x0E}, "cmpxchg8b qword ptr [esi]", "i586"},
      {{0x0F, 0xA2}, "cpuid", "i586"},
      {{0x0F, 0x31}, "rdtsc", "i586"},
      {{0x90}, "nop", "i586"},
      // Run as nop and as bsf before the processors that gave them a meaning.
      {{0xF3, 0x90}, "pause", "i586"},
      {{0xF3, 0x0F, 0xBC, 0xC1}, "tzcnt eax, ecx", "i586"},
      // The Pentium Pro's.
      {{0x0F, 0x44, 0xC1}, "cmove eax, ecx", "i686"},
      {{0xDA, 0xC1}, "fcmovb st(0), st(1)", "i686"},
      {{0xDB, 0xF1}, "fcomi st(1)", "i686"},
      {{0xDF, 0xE9}, "fucomip st(1)", "i686"},
      {{0x0F, 0x1F, 0x40, 0x00}, "nop dword ptr [eax]", "i686"},
      {{0x0F, 0x33}, "rdpmc", "i686"},
      // The Pentium II's.
      {{0x0F, 0xFC, 0xC1}, "paddb mm0, mm1", "pentium2"},
      {{0x0F, 0x6E, 0xC0}, "movd mm0, eax", "pentium2"},
      {{0x0F, 0x77}, "emms", "pentium2"},
      {{0x0F, 0xAE, 0x00}, "fxsave [eax]", "pentium2"},
      // The Pentium III's.
      {{0x0F, 0x58, 0xC1}, "addps xmm0, xmm1", "pentium3"},
      {{0xF3, 0x0F, 0x10, 0x00}, "movss xmm0, dword ptr [eax]", "pentium3"},
      {{0x0F, 0xAE, 0x18}, "stmxcsr dword ptr [eax]", "pentium3"},
      {{0x0F, 0x18, 0x00}, "prefetchnta byte ptr [eax]", "pentium3"},
      {{0x0F, 0xAE, 0xF8}, "sfence", "pentium3"},
      // The Pentium 4's.
      {{0xF2, 0x0F, 0x10, 0x00}, "movsd xmm0, qword ptr [eax]", "sse2"},
      {{0xF2, 0x0F, 0xC2, 0xC1, 0x01}, "cmpltsd xmm0, xmm1", "sse2"},
      {{0x66, 0x0F, 0xD4, 0xC1}, "paddq xmm0, xmm1", "sse2"},
      {{0x0F, 0xAE, 0xE8}, "lfence", "sse2"},
      {{0x0F, 0xC3, 0x00}, "movnti dword ptr [eax], eax", "sse2"},
      {{0x0F, 0xAE, 0x38}, "clflush byte ptr [eax]", "sse2"},
      // Beyond every level.
      {{0xF2, 0x0F, 0xF0, 0x00}, "lddqu xmm0, xmmword ptr [eax]", "sse3"},
      {{0x66, 0x0F, 0x38, 0x00, 0xC1}, "pshufb xmm0, xmm1", "ssse3"},
      {{0x0F, 0x0F, 0xC1, 0x9E}, "pfadd mm0, mm1", "3dnow"},
      {{0xC5, 0xF8, 0x58, 0xC1}, "vaddps xmm0, xmm0, xmm1", "avx"},
      // Each of AVX-512's mask registers, the first and the last.
      {{0xC5, 0xF8, 0x92, 0xC0}, "kmovw k0, eax", "avx512"},
      {{0xC5, 0xF8, 0x92, 0xF8}, "kmovw k7, eax", "avx512"},
      {{0xFA}, "cli", "a system instruction"},
      {{0xE4, 0x60}, "in al, 0x60", "a system instruction"},
  };
  for (const Weighed& c : cases) {
    Pe pe;
    pe.code = c.bytes;
    pe.code.push_back(0xC3);
    const gaugehost::PeFile file = gaugehost::read_pe(pe.bytes());
    const gaugehost::CodeEntry entry{CODE_RVA, "weighed"};
    const std::optional<CpuLevel> needed = gaugehost::cpu_level(c.needs);
    for (CpuLevel level : LEVELS) {
      const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, {&entry, 1}, level);
      const std::string context = std::string(c.instruction) + " at " + gaugehost::cpu_level_name(level);
      EXPECT_EQ(scan.instructions, 2u) << context << "\n" << listed(scan);
      if (needed && *needed <= level) {
        EXPECT_TRUE(scan.findings.empty()) << context << "\n" << listed(scan);
        continue;
      }
      ASSERT_EQ(scan.findings.size(), 1u) << context << "\n" << listed(scan);
      const gaugehost::InstructionFinding& f = scan.findings[0];
      EXPECT_EQ(f.instruction, c.instruction) << context;
      EXPECT_EQ(f.needs, c.needs) << context;
      EXPECT_EQ(f.address, pe.va(CODE_RVA)) << context;
      EXPECT_EQ(f.function, "weighed") << context;
    }
  }
}

// Code laid out so that what the walk reaches and what it must not are
// told apart by what each holds:
//   entry   test; je taken; call helper; ret
//   taken   cmove (i686); jmp eax (indirect); addsd (never reached)
//   helper  addps (pentium3); call out of the image; ret; addsd (never reached)
struct Walked {
  Pe pe;
  uint32_t entry = CODE_RVA;
  uint32_t taken = CODE_RVA + 0x0A;
  uint32_t jump = CODE_RVA + 0x0D;
  uint32_t helper = CODE_RVA + 0x20;
  uint32_t call_out = CODE_RVA + 0x23;

  Walked() {
    pe.code = {0x85, 0xC0,                    // test eax, eax
               0x74, 0x06,                    // je taken
               0xE8, 0x17, 0x00, 0x00, 0x00,  // call helper
               0xC3,                          // ret
               0x0F, 0x44, 0xC1,              // taken: cmove eax, ecx
               0xFF, 0xE0,                    // jmp eax
               0xF2, 0x0F, 0x58, 0xC1,        // addsd xmm0, xmm1
               0xC3};
    pe.code.resize(0x20, 0xCC);
    const Bytes helper_code = {0x0F, 0x58, 0xC1,              // addps xmm0, xmm1
                               0xE8, 0x00, 0x00, 0x00, 0x40,  // call 0x50001028: no module's code
                               0xC3,                          // ret
                               0xF2, 0x0F, 0x58, 0xC1,        // addsd xmm0, xmm1
                               0xC3};
    pe.code.insert(pe.code.end(), helper_code.begin(), helper_code.end());
  }
};

struct Found {
  uint64_t address;
  std::string function;
  std::string needs;
  bool operator==(const Found&) const = default;
};

std::vector<Found> found(const gaugehost::InstructionScan& scan) {
  std::vector<Found> out;
  for (const auto& f : scan.findings) out.push_back(Found{f.address, f.function, f.needs});
  std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) { return a.address < b.address; });
  return out;
}

bool noted(const gaugehost::InstructionScan& scan, const std::string& part) {
  return std::any_of(scan.notes.begin(), scan.notes.end(),
                     [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

// A jump through the table of imported functions goes into another library
// and is not the module's code: passed in silence. A slot just past the
// table is not an import, and is named as not followed.
TEST(Instructions, AJumpThroughAnImportSlotIsPassedAndOnePastTheTableNamed) {
  constexpr uint32_t table = 0x3000, size = 8;
  for (const uint32_t slot : {table, table + size - 4, table + size, table - 4}) {
    Pe pe;
    pe.import_addresses_rva = table;
    pe.import_addresses_size = size;
    pe.code = {0xFF, 0x25};  // jmp [slot]
    const uint32_t at = IMAGE_BASE + slot;
    for (int i = 0; i < 4; ++i) pe.code.push_back(static_cast<uint8_t>(at >> (8 * i)));
    pe.code.push_back(0xC3);
    const std::vector<gaugehost::CodeEntry> entries{{CODE_RVA, "main"}};
    const gaugehost::InstructionScan scan =
        gaugehost::scan_instructions(gaugehost::read_pe(pe.bytes()), entries, CpuLevel::i586);
    const bool imported = slot >= table && slot < table + size;
    EXPECT_EQ(noted(scan, "indirect jmp at " + hex(pe.va(CODE_RVA))), !imported)
        << "slot " << hex(slot) << "\n"
        << listed(scan);
  }
}

TEST(Instructions, TheWalkFollowsOnlyWhereTheCodeGoes) {
  const Walked w;
  const std::string called = "function at " + hex(w.pe.va(w.helper)) + ", called from main";
  const struct {
    const char* name;
    std::vector<gaugehost::CodeEntry> entries;
    std::vector<Symbol> symbols;
    std::string helper_named;  // what the findings in the helper say it is
    size_t instructions;
  } cases[] = {
      {"from the entry alone", {{w.entry, "main"}}, {}, called, 9},
      // Each address is decoded once, whichever entry reaches it first.
      {"the entry twice", {{w.entry, "main"}, {w.entry, "again"}}, {}, called, 9},
      {"the helper an entry too", {{w.entry, "main"}, {w.helper, "helper_cb"}}, {}, "helper_cb", 9},
      {"the helper a function symbol",
       {{w.entry, "main"}},
       {{"_main", 0, 1, 0x20, 0}, {"_a_helper_of_a_long_name", 0x20, 1, 0x20, 1}},
       "_a_helper_of_a_long_name",
       9},
  };
  for (const auto& c : cases) {
    Walked walked;
    walked.pe.symbols = c.symbols;
    const gaugehost::PeFile file = gaugehost::read_pe(walked.pe.bytes());
    const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, c.entries, CpuLevel::i586);
    EXPECT_FALSE(scan.swept) << c.name;
    EXPECT_EQ(scan.instructions, c.instructions) << c.name << "\n" << listed(scan);
    EXPECT_EQ(found(scan), (std::vector<Found>{{w.pe.va(w.taken), "main", "i686"},
                                               {w.pe.va(w.helper), c.helper_named, "pentium3"}}))
        << c.name << "\n"
        << listed(scan);
    EXPECT_TRUE(noted(scan, "indirect jmp at " + hex(w.pe.va(w.jump)) + " in main (jmp eax): not followed"))
        << c.name << "\n"
        << listed(scan);
    EXPECT_TRUE(noted(scan, "call at " + hex(w.pe.va(w.call_out)) + " in " + c.helper_named +
                                " to 0x50001028 leaves the code"))
        << c.name << "\n"
        << listed(scan);
  }

  // With no entry every byte of the code is read in a row: the addsd after
  // each ret is found too, named by the symbol before it where there is one.
  Walked swept;
  swept.pe.symbols = {{"_main", 0, 1, 0x20, 0}, {"_helper", 0x20, 1, 0x20, 0}};
  const gaugehost::PeFile file = gaugehost::read_pe(swept.pe.bytes());
  const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, {}, CpuLevel::pentium3);
  EXPECT_TRUE(scan.swept);
  EXPECT_EQ(found(scan), (std::vector<Found>{{w.pe.va(CODE_RVA + 0x0F), "_main", "sse2"},
                                             {w.pe.va(w.helper + 0x09), "_helper", "sse2"}}))
      << listed(scan);
}

TEST(Instructions, WhatCannotBeFollowedIsNoted) {
  const struct {
    const char* name;
    Bytes code;
    uint32_t entry;
    std::string says;
  } cases[] = {
      {"an entry outside the code", {0xC3}, 0x9000, "outside_cb at 0x10009000 lies outside the code"},
      {"bytes that do not decode",
       {0x90, 0xFF, 0xFF},
       CODE_RVA,
       "bytes at " + hex(IMAGE_BASE + CODE_RVA + 1) + " in outside_cb do not decode"},
      {"code running off its section's end",
       {0x90, 0x90},
       CODE_RVA,
       "outside_cb runs off the end of its code at " + hex(IMAGE_BASE + CODE_RVA + 2)},
      {"a jump out of the image",
       {0xE9, 0x00, 0x00, 0x00, 0x40},
       CODE_RVA,
       "jmp at " + hex(IMAGE_BASE + CODE_RVA) + " in outside_cb to 0x50001005 leaves the code"},
  };
  for (const auto& c : cases) {
    Pe pe;
    pe.code = c.code;
    const gaugehost::CodeEntry entry{c.entry, "outside_cb"};
    const gaugehost::InstructionScan scan =
        gaugehost::scan_instructions(gaugehost::read_pe(pe.bytes()), {&entry, 1}, CpuLevel::i586);
    EXPECT_TRUE(scan.findings.empty()) << c.name << "\n" << listed(scan);
    EXPECT_TRUE(noted(scan, c.says)) << c.name << "\n" << listed(scan);
  }
}

// Notes are kept to 64, the rest counted in one more line.
TEST(Instructions, NotesAreKeptToTheirBoundAndTheRestCounted) {
  Pe pe;
  pe.code = {0xC3};
  const gaugehost::PeFile file = gaugehost::read_pe(pe.bytes());
  for (const size_t outside : {64u, 65u, 70u}) {
    std::vector<gaugehost::CodeEntry> entries;
    for (size_t i = 0; i < outside; ++i)
      entries.push_back({static_cast<uint32_t>(0x9000 + 16 * i), "outside_cb"});
    const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, entries, CpuLevel::i586);
    const size_t more = outside - 64;
    ASSERT_EQ(scan.notes.size(), more == 0 ? 64u : 65u) << outside << "\n" << listed(scan);
    if (more != 0)
      EXPECT_EQ(scan.notes.back(), "and " + std::to_string(more) + " more like these") << listed(scan);
    else
      EXPECT_NE(scan.notes.back().find("lies outside the code"), std::string::npos) << listed(scan);
  }
}

// The sections and symbols a file carries, read exactly: names long and
// short, addresses, and which symbols are functions.
TEST(PeCode, SectionsEntryAndSymbolsAreRead) {
  Pe pe;
  pe.code = {0x90, 0x90, 0xC3, 0x00};
  pe.entry = CODE_RVA + 2;
  pe.virtual_size = 3;  // the fourth byte is the file's padding
  pe.symbols = {{"_short", 1, 1, 0x20, 0},     {"_a_name_in_the_string_table", 2, 1, 0x20, 2},
                {"_data", 3, 1, 0x00, 0},      {"_absolute", 7, -1, 0x00, 0},
                {"_undefined", 0, 0, 0x20, 0}, {"_debugging", 0, -2, 0x00, 0}};
  const gaugehost::PeFile file = gaugehost::read_pe(pe.bytes());
  EXPECT_EQ(file.image_base, IMAGE_BASE);
  EXPECT_EQ(file.entry_point, CODE_RVA + 2);
  ASSERT_EQ(file.sections.size(), 1u);
  const gaugehost::PeSection& s = file.sections[0];
  EXPECT_EQ(s.name, ".text");
  EXPECT_EQ(s.rva, CODE_RVA);
  EXPECT_EQ(s.virtual_size, 3u);
  EXPECT_EQ(s.file_offset, CODE_AT);
  EXPECT_EQ(s.raw_size, 4u);
  EXPECT_TRUE(s.executable);
  EXPECT_EQ(file.section_at(CODE_RVA + 3), &s);
  EXPECT_EQ(file.section_at(CODE_RVA + 4), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(file.bytes_at(CODE_RVA + 1).begin(), file.bytes_at(CODE_RVA + 1).end()),
            (Bytes{0x90, 0xC3}));
  EXPECT_TRUE(file.bytes_at(CODE_RVA + 3).empty());
  EXPECT_TRUE(file.bytes_at(CODE_RVA - 1).empty());
  ASSERT_EQ(file.symbols.size(), 3u);  // the absolute, undefined and debugging ones lie in no section
  const std::tuple<std::string, uint32_t, bool> expected[] = {
      {"_short", CODE_RVA + 1, true},
      {"_a_name_in_the_string_table", CODE_RVA + 2, true},
      {"_data", CODE_RVA + 3, false}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file.symbols[i].name, std::get<0>(expected[i]));
    EXPECT_EQ(file.symbols[i].rva, std::get<1>(expected[i]));
    EXPECT_EQ(file.symbols[i].function, std::get<2>(expected[i]));
  }
}

// A section's name of "/" and digits is an offset in the string table; any
// other is the name as it stands.
TEST(PeCode, ASectionNameOfASlashAndDigitsIsReadFromTheStringTable) {
  const std::pair<const char*, const char*> names[] = {
      {"/4", "_a_long_section_name"}, {".text", ".text"}, {"/", "/"}, {"/4x", "/4x"}, {"/x4", "/x4"}};
  for (const auto& [written, read] : names) {
    Pe pe;
    pe.code = {0xC3};
    pe.section_name = written;
    pe.symbols = {{"_a_long_section_name", 0, 1, 0x20, 0}};
    const gaugehost::PeFile file = gaugehost::read_pe(pe.bytes());
    ASSERT_EQ(file.sections.size(), 1u);
    EXPECT_EQ(file.sections[0].name, read) << written;
  }
}

TEST(PeCode, RefusesABrokenSymbolTableOrSectionSayingWhatIsWrong) {
  const auto with = [](const std::function<void(Pe&)>& change) {
    Pe pe;
    pe.code = {0xC3};
    pe.symbols = {{"_main", 0}};
    change(pe);
    return pe.bytes();
  };
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } cases[] = {
      {"symbol table beyond the file", with([](Pe& p) { p.symbol_table_at = 0x7FFFFF00; }),
       "truncated: its symbol table of 1 symbols ends at byte 2147483410 of"},
      {"more symbols than the file holds", with([](Pe& p) { p.symbol_count = 100000; }),
       "truncated: its symbol table of 100000 symbols ends at byte"},
      {"more symbols than any file has", with([](Pe& p) { p.symbol_count = 0x10000000; }),
       "symbol table lists 268435456 symbols"},
      {"string table longer than the file", with([](Pe& p) { p.string_table_size = 0x10000; }),
       "truncated: its string table of 65536 bytes ends at byte"},
      {"string table shorter than its own size", with([](Pe& p) { p.string_table_size = 2; }),
       "its string table claims 2 bytes, fewer than its size takes"},
      {"a long name outside the string table", with([](Pe& p) {
         p.symbols = {{"_a_long_name_here", 0}};
         p.string_table_size = 4;
       }),
       "the name of symbol 0 lies outside the string table"},
      {"a long name past the string table's end", with([](Pe& p) {
         p.symbols = {{"_x", 0}, {"_a_long_name_here", 0}};
         p.string_table_size = 10;
       }),
       "the name of symbol 1 runs past the string table's end"},
      {"auxiliary records past the table's end", with([](Pe& p) {
         p.symbols = {{"_x", 0}, {"_main", 0, 1, 0x20, 1, 2}};
       }),
       "symbol 1's 2 auxiliary records run past the symbol table's end"},
      {"a symbol in a section the file lacks", with([](Pe& p) {
         p.symbols = {{"_main", 0, 5}};
       }),
       "symbol 0 lies in section 5 of 1"},
      {"a section name outside the string table", with([](Pe& p) { p.section_name = "/999"; }),
       "the name of section 1 lies outside the string table"},
      {"a section past 4 GiB", with([](Pe& p) {
         p.section_rva = 0xFFFFFFF0;
         p.virtual_size = 0x100;
       }),
       "section 1 reaches past 4 GiB when loaded"},
  };
  for (const auto& c : cases) {
    try {
      gaugehost::read_pe(c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.name << ": " << error.what();
    }
  }
}

gaugehost::PeFile read_file_pe(const std::string& path) {
  const std::optional<Bytes> bytes = gaugehost::read_file(path);
  if (!bytes) throw gaugehost::HostError(path + ": cannot be read");
  return gaugehost::read_pe(*bytes);
}

// The clang-made 32-bit DLL with ten SSE2 instructions, read in both builds
// by sweep: found at every level below the Pentium 4's, not at it.
TEST(Instructions, TheSse2DllIsFoundBySweepBelowSse2) {
  const gaugehost::PeFile file = read_file_pe(gaugetest::fixture_path("hostile_pe32_sse2"));
  for (CpuLevel level : LEVELS) {
    const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, {}, level);
    EXPECT_TRUE(scan.swept);
    EXPECT_GT(scan.instructions, 5u);
    if (level == CpuLevel::sse2) {
      EXPECT_TRUE(scan.findings.empty()) << listed(scan);
      continue;
    }
    ASSERT_EQ(scan.findings.size(), 10u) << cpu_level_name(level) << "\n" << listed(scan);
    EXPECT_EQ(scan.findings[0].instruction, "addsd xmm0, xmm1");
    EXPECT_EQ(scan.findings[9].instruction, "mulsd xmm0, xmm2");
    EXPECT_EQ(scan.findings[0].needs, "sse2");
    EXPECT_EQ(scan.findings[0].function, "_hostile_sse2");  // by the symbol lld keeps
  }
  // The same DLL without it has nothing to find.
  const gaugehost::InstructionScan plain =
      gaugehost::scan_instructions(read_file_pe(gaugetest::fixture_path("hostile_pe32")), {}, CpuLevel::i586);
  EXPECT_GT(plain.instructions, 3u);
  EXPECT_TRUE(plain.findings.empty()) << listed(plain);
}

// The entry the check names for a string's text callback, by its offset.
uint32_t text_callback(const std::vector<gaugehost::CodeEntry>& entries) {
  for (const gaugehost::CodeEntry& e : entries)
    if (e.name.ends_with("text callback")) return e.rva;
  return 0;
}

// The real modules, started, followed from their entry point and every
// routine, callback and mouse function their records name: nothing beyond
// the Pentium.
TEST(Instructions, TheModulesRunOnAPentium) {
  if (!gaugetest::windows_build()) GTEST_SKIP() << "the native build's modules are no PE files";
  for (const char* module : {"rockets", "merrowdial", "ostrevane", "wayhelm"}) {
    const std::string path = gaugetest::module_path(module);
    const gaugehost::PeFile file = read_file_pe(path);
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, path);
    gaugehost::GaugeLife life(gauge);
    life.start();
    const std::vector<gaugehost::CodeEntry> entries = gaugehost::code_entries(gauge, file);
    life.stop();
    EXPECT_GE(entries.size(), 9u) << module;
    // Every routine of the gauge's header the host calls is read from.
    const auto named = [&](const std::string& name) {
      return std::any_of(entries.begin(), entries.end(),
                         [&](const gaugehost::CodeEntry& e) { return e.name == name; });
    };
    const GAUGEHDR& header = gauge.header();
    const std::pair<const void*, const char*> routines[] = {
        {reinterpret_cast<const void*>(header.query), "gauge_query"},
        {reinterpret_cast<const void*>(header.install), "gauge_install"},
        {reinterpret_cast<const void*>(header.initialize), "gauge_initialize"},
        {reinterpret_cast<const void*>(header.update), "gauge_update"},
        {reinterpret_cast<const void*>(header.generate), "gauge_generate"},
        {reinterpret_cast<const void*>(header.draw), "gauge_draw"},
        {reinterpret_cast<const void*>(header.kill), "gauge_kill"}};
    for (const auto& [routine, name] : routines)
      EXPECT_TRUE(routine == nullptr || named(name)) << module << ": " << name;
    EXPECT_TRUE(header.update != nullptr && header.draw != nullptr) << module;
    // The navigator's bearing is its sprite's third callback, the only one it sets.
    if (std::string(module) == "wayhelm") {
      EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const gaugehost::CodeEntry& e) {
        return e.name == "sprite at (6, 10), a source group's callback";
      }));
    }
    const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, entries, CpuLevel::i586);
    EXPECT_FALSE(scan.swept);
    EXPECT_TRUE(scan.findings.empty()) << module << "\n" << listed(scan);
    // The records lead to nearly all the code: what a sweep reads besides is
    // padding and the start-up's lists.
    const gaugehost::InstructionScan sweep = gaugehost::scan_instructions(file, {}, CpuLevel::i586);
    EXPECT_TRUE(sweep.findings.empty()) << module << "\n" << listed(sweep);
    printf("%s: %zu instructions followed, %zu swept\n", module, scan.instructions, sweep.instructions);
    EXPECT_GT(scan.instructions * 10, sweep.instructions * 9) << module;
  }
}

// The frame gauge whose text callback calls SSE2 arithmetic it never runs:
// found by following the callback, in the function it calls, and at the
// Pentium 4's level not; the sound gauge's callback has nothing to find.
TEST(Instructions, SseReachedFromATextCallbackIsFoundInTheFunctionItCalls) {
  if (!gaugetest::windows_build()) GTEST_SKIP() << "the native build's modules are no PE files";
  for (const char* fixture : {"hostile_sse2", "hostile_sound"}) {
    const std::string path = gaugetest::fixture_path(fixture);
    const gaugehost::PeFile file = read_file_pe(path);
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, path);
    const uint32_t callback = text_callback(gaugehost::code_entries(gauge, file));
    ASSERT_NE(callback, 0u) << fixture;
    const gaugehost::CodeEntry entry{callback, "hostile_text_cb"};
    for (CpuLevel level : LEVELS) {
      const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, {&entry, 1}, level);
      const std::string context = std::string(fixture) + " at " + gaugehost::cpu_level_name(level);
      if (std::string(fixture) == "hostile_sound" || level == CpuLevel::sse2) {
        EXPECT_TRUE(scan.findings.empty()) << context << "\n" << listed(scan);
        continue;
      }
      // Its double arithmetic is SSE2's; moving registers whole may be SSE's.
      EXPECT_TRUE(std::any_of(scan.findings.begin(), scan.findings.end(),
                              [](const gaugehost::InstructionFinding& f) { return f.needs == "sse2"; }))
          << context << "\n"
          << listed(scan);
      for (const gaugehost::InstructionFinding& f : scan.findings) {
        const std::optional<CpuLevel> needs = gaugehost::cpu_level(f.needs);
        EXPECT_TRUE(needs && *needs > level) << context << ": " << f.instruction << ": " << f.needs;
        // "function at 0x..., called from hostile_text_cb", the finding in it.
        unsigned long long function = 0;
        char from[64] = {};
        ASSERT_EQ(sscanf(f.function.c_str(), "function at 0x%llx, called from %63s", &function, from), 2)
            << f.function;
        EXPECT_STREQ(from, "hostile_text_cb");
        EXPECT_GE(f.address, function) << f.function;
        EXPECT_LT(f.address, function + 0x100) << f.function;
        EXPECT_NE(function, file.image_base + callback);
      }
    }
  }
}

// The frame gauge with a sprite whose third callback, the one that turns its
// texture, calls SSE2 arithmetic it never runs: the code is followed from
// each callback the sprite names, and what only the third reaches is found.
TEST(Instructions, SseReachedOnlyFromASpritesThirdCallbackIsFound) {
  if (!gaugetest::windows_build()) GTEST_SKIP() << "the native build's modules are no PE files";
  const std::string path = gaugetest::fixture_path("hostile_sprite_sse2");
  const gaugehost::PeFile file = read_file_pe(path);
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, path);
  const std::vector<gaugehost::CodeEntry> entries = gaugehost::code_entries(gauge, file);
  const std::string sprite = "sprite at (2, 2), a source group's callback";
  // Its first and third groups have callbacks, its second none.
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [&](const gaugehost::CodeEntry& e) { return e.name == sprite; }),
            2);
  const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, entries, CpuLevel::i586);
  EXPECT_TRUE(std::any_of(scan.findings.begin(), scan.findings.end(),
                          [](const gaugehost::InstructionFinding& f) { return f.needs == "sse2"; }))
      << listed(scan);
  for (const gaugehost::InstructionFinding& f : scan.findings)
    EXPECT_NE(f.function.find(", called from " + sprite), std::string::npos) << f.function;
  EXPECT_TRUE(gaugehost::scan_instructions(file, entries, CpuLevel::sse2).findings.empty());
}

// Functions in our own host that ask the processor (cpuid) whether it has
// what they then use, and use it only if so.
const std::set<std::string> CHECKING_FIRST = {
    // MinGW-w64's C runtime: set the rounding mode, and clear the exception
    // flags, of SSE too, where __mingw_has_sse says the processor has it.
    "_fesetround",
    "_feclearexcept",
    // Ours: MXCSR read and set around each call into a module, only where
    // the host found SSE at start-up (host/runtime/module_call.cpp).
    "__ZN9gaugehost10read_mxcsrEv",
    "__ZN9gaugehost11write_mxcsrEj",
};

// Our own host: every function its symbols name followed, at the level it is
// built for (the Pentium Pro's, GCC's i686). Nothing beyond it outside the
// functions that check first.
TEST(Instructions, OurHostRunsOnAPentiumPro) {
  if (!gaugetest::windows_build()) GTEST_SKIP() << "the native host is no PE file";
  const gaugehost::PeFile file = read_file_pe(gaugetest::gaugehost_path());
  std::vector<gaugehost::CodeEntry> entries;
  for (const gaugehost::PeSymbol& s : file.symbols)
    if (s.function) entries.push_back(gaugehost::CodeEntry{s.rva, s.name});
  ASSERT_GT(entries.size(), 1000u);
  const auto start = std::chrono::steady_clock::now();
  const gaugehost::InstructionScan scan = gaugehost::scan_instructions(file, entries, CpuLevel::i686);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("gaugehost.exe: %zu instructions from %zu functions in %.2f s\n", scan.instructions, entries.size(),
         seconds);
  EXPECT_GT(scan.instructions, 100000u);
  std::set<std::string> finding_in;
  for (const gaugehost::InstructionFinding& f : scan.findings) {
    EXPECT_TRUE(CHECKING_FIRST.count(f.function))
        << hex(f.address) << " [" << f.function << "] " << f.instruction << ": " << f.needs;
    finding_in.insert(f.function);
  }
  // And the list names no function that has nothing to allow.
  EXPECT_EQ(finding_in, CHECKING_FIRST);
}

}  // namespace
