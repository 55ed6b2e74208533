// Which processors a module's code runs on: its instructions, read from the
// file by following its code from the functions its records name, each
// weighed against the processors the simulator's users have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/formats/pe_file.h"

namespace gaugehost {

// The processors a module's code must run on; each level includes the ones
// before.
enum class CpuLevel { i586, i686, pentium2, pentium3, sse2 };

// "i586", "i686", "pentium2", "pentium3", "sse2", and "pentium",
// "pentiumpro", "pentium4" for the first, second and last.
std::optional<CpuLevel> cpu_level(std::string_view name);
const char* cpu_level_name(CpuLevel level);

// A function the records or the file name, where reading its code starts.
struct CodeEntry {
  uint32_t rva;
  std::string name;
};

struct InstructionFinding {
  uint64_t address;         // at the file's preferred image base
  std::string function;     // the entry (or symbol) whose code holds it; "" if none known
  std::string instruction;  // as disassembled, Intel syntax: "movsd xmm0, qword ptr [eax]"
  // The first level that has it ("sse2"), or what it is beyond all levels
  // ("sse3", "3dnow", "a system instruction", "an unknown instruction").
  std::string needs;
};

struct InstructionScan {
  size_t instructions = 0;  // decoded and classified
  bool swept = false;       // no entry given: every executable section read linearly
  std::vector<InstructionFinding> findings;
  // What could not be followed (indirect jumps and calls, targets outside
  // the code), bytes that do not decode; at most a bounded number, the rest
  // counted in a last note.
  std::vector<std::string> notes;
};

// Follows the code from each entry (conditional jumps both ways, direct jumps
// and calls; not indirect ones, and never out of the executable sections),
// each address decoded once, and reports each instruction the level lacks.
// With no entries, reads every executable section from its start instead.
InstructionScan scan_instructions(const PeFile& pe, std::span<const CodeEntry> entries, CpuLevel level);

}  // namespace gaugehost
