/*
 * Weighs the 32-bit x86 code of a module file against a processor level and lists the instructions
 * that level lacks. scan_instructions builds one Scan, which descends from the given entries along
 * calls and jumps or, with none given, sweeps the executable sections from end to end; finish then
 * hands the result over. Both ways pass what they decode to classify, where the Classifier turns
 * the tables, the disassembler's groups and the registers used into a Need. The Disassembler
 * decodes into a single buffer, so an instruction must be used up before the next is decoded.
 */
#include "host/check/instructions.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "host/base/error.h"

namespace gaugehost {

namespace {

struct LevelName {
  CpuLevel level;
  const char* name;
};

// The order matters: cpu_level_name gives the first row of a level, so the names that findings
// show stand before the aliases. CpuLevel::sse2 is printed as "sse2", though "pentium4" is read as
// the same level.
constexpr LevelName LEVEL_NAMES[] = {
    {CpuLevel::i586, "i586"},         {CpuLevel::i686, "i686"},     {CpuLevel::pentium2, "pentium2"},
    {CpuLevel::pentium3, "pentium3"}, {CpuLevel::sse2, "sse2"},     {CpuLevel::i586, "pentium"},
    {CpuLevel::i686, "pentiumpro"},   {CpuLevel::sse2, "pentium4"},
};

// The Pentium's integer and x87 instructions, less the system ones (below):
// the string forms of movsd and cmpsd share their ids with SSE2's, which
// their groups and operands tell apart before this table is asked.
constexpr x86_insn I586[] = {
    X86_INS_AAA,
    X86_INS_AAD,
    X86_INS_AAM,
    X86_INS_AAS,
    X86_INS_ADC,
    X86_INS_ADD,
    X86_INS_AND,
    X86_INS_BSF,
    X86_INS_BSR,
    X86_INS_BSWAP,
    X86_INS_BT,
    X86_INS_BTC,
    X86_INS_BTR,
    X86_INS_BTS,
    X86_INS_CALL,
    X86_INS_CBW,
    X86_INS_CDQ,
    X86_INS_CLC,
    X86_INS_CLD,
    X86_INS_CMC,
    X86_INS_CMP,
    X86_INS_CMPSB,
    X86_INS_CMPSW,
    X86_INS_CMPSD,
    X86_INS_CMPXCHG,
    X86_INS_CMPXCHG8B,
    X86_INS_CPUID,
    X86_INS_CWD,
    X86_INS_CWDE,
    X86_INS_DAA,
    X86_INS_DAS,
    X86_INS_DEC,
    X86_INS_DIV,
    X86_INS_ENTER,
    X86_INS_IDIV,
    X86_INS_IMUL,
    X86_INS_INC,
    X86_INS_INT,
    X86_INS_INT3,
    X86_INS_INTO,
    X86_INS_JA,
    X86_INS_JAE,
    X86_INS_JB,
    X86_INS_JBE,
    X86_INS_JCXZ,
    X86_INS_JE,
    X86_INS_JECXZ,
    X86_INS_JG,
    X86_INS_JGE,
    X86_INS_JL,
    X86_INS_JLE,
    X86_INS_JMP,
    X86_INS_JNE,
    X86_INS_JNO,
    X86_INS_JNP,
    X86_INS_JNS,
    X86_INS_JO,
    X86_INS_JP,
    X86_INS_JS,
    X86_INS_LAHF,
    X86_INS_LEA,
    X86_INS_LEAVE,
    X86_INS_LODSB,
    X86_INS_LODSW,
    X86_INS_LODSD,
    X86_INS_LOOP,
    X86_INS_LOOPE,
    X86_INS_LOOPNE,
    X86_INS_MOV,
    X86_INS_MOVSB,
    X86_INS_MOVSW,
    X86_INS_MOVSD,
    X86_INS_MOVSX,
    X86_INS_MOVZX,
    X86_INS_MUL,
    X86_INS_NEG,
    X86_INS_NOP,
    X86_INS_NOT,
    X86_INS_OR,
    X86_INS_POP,
    X86_INS_POPAW,
    X86_INS_POPAL,
    X86_INS_POPF,
    X86_INS_POPFD,
    X86_INS_PUSH,
    X86_INS_PUSHAW,
    X86_INS_PUSHAL,
    X86_INS_PUSHF,
    X86_INS_PUSHFD,
    X86_INS_RCL,
    X86_INS_RCR,
    X86_INS_RDTSC,
    X86_INS_RET,
    X86_INS_ROL,
    X86_INS_ROR,
    X86_INS_SAHF,
    X86_INS_SAL,
    X86_INS_SAR,
    X86_INS_SBB,
    X86_INS_SCASB,
    X86_INS_SCASW,
    X86_INS_SCASD,
    X86_INS_SETA,
    X86_INS_SETAE,
    X86_INS_SETB,
    X86_INS_SETBE,
    X86_INS_SETE,
    X86_INS_SETG,
    X86_INS_SETGE,
    X86_INS_SETL,
    X86_INS_SETLE,
    X86_INS_SETNE,
    X86_INS_SETNO,
    X86_INS_SETNP,
    X86_INS_SETNS,
    X86_INS_SETO,
    X86_INS_SETP,
    X86_INS_SETS,
    X86_INS_SHL,
    X86_INS_SHLD,
    X86_INS_SHR,
    X86_INS_SHRD,
    X86_INS_STC,
    X86_INS_STD,
    X86_INS_STOSB,
    X86_INS_STOSW,
    X86_INS_STOSD,
    X86_INS_SUB,
    X86_INS_TEST,
    X86_INS_XADD,
    X86_INS_XCHG,
    X86_INS_XLATB,
    X86_INS_XOR,
    // The x87.
    X86_INS_F2XM1,
    X86_INS_FABS,
    X86_INS_FADD,
    X86_INS_FADDP,
    X86_INS_FBLD,
    X86_INS_FBSTP,
    X86_INS_FCHS,
    X86_INS_FCOM,
    X86_INS_FCOMP,
    X86_INS_FCOMPP,
    X86_INS_FCOS,
    X86_INS_FDECSTP,
    X86_INS_FDIV,
    X86_INS_FDIVP,
    X86_INS_FDIVR,
    X86_INS_FDIVRP,
    X86_INS_FFREE,
    X86_INS_FIADD,
    X86_INS_FICOM,
    X86_INS_FICOMP,
    X86_INS_FIDIV,
    X86_INS_FIDIVR,
    X86_INS_FILD,
    X86_INS_FIMUL,
    X86_INS_FINCSTP,
    X86_INS_FIST,
    X86_INS_FISTP,
    X86_INS_FISUB,
    X86_INS_FISUBR,
    X86_INS_FLD,
    X86_INS_FLD1,
    X86_INS_FLDCW,
    X86_INS_FLDENV,
    X86_INS_FLDL2E,
    X86_INS_FLDL2T,
    X86_INS_FLDLG2,
    X86_INS_FLDLN2,
    X86_INS_FLDPI,
    X86_INS_FLDZ,
    X86_INS_FMUL,
    X86_INS_FMULP,
    X86_INS_FNCLEX,
    X86_INS_FNINIT,
    X86_INS_FNOP,
    X86_INS_FNSAVE,
    X86_INS_FNSTCW,
    X86_INS_FNSTENV,
    X86_INS_FNSTSW,
    X86_INS_FPATAN,
    X86_INS_FPREM,
    X86_INS_FPREM1,
    X86_INS_FPTAN,
    X86_INS_FRNDINT,
    X86_INS_FRSTOR,
    X86_INS_FSCALE,
    X86_INS_FSIN,
    X86_INS_FSINCOS,
    X86_INS_FSQRT,
    X86_INS_FST,
    X86_INS_FSTP,
    X86_INS_FSUB,
    X86_INS_FSUBP,
    X86_INS_FSUBR,
    X86_INS_FSUBRP,
    X86_INS_FTST,
    X86_INS_FUCOM,
    X86_INS_FUCOMP,
    X86_INS_FUCOMPP,
    X86_INS_WAIT,
    X86_INS_FXAM,
    X86_INS_FXCH,
    X86_INS_FXTRACT,
    X86_INS_FYL2X,
    X86_INS_FYL2XP1,
};

// What each later level adds that its group in the disassembler's tables
// does not tell (or tells as another's).
struct Added {
  CpuLevel level;
  x86_insn id;
};
// These rows are asked before any group is, so a row here overrules what the disassembler's groups
// say of the instruction.
constexpr Added ADDED[] = {
    // The Pentium Pro's.
    {CpuLevel::i686, X86_INS_CMOVA},
    {CpuLevel::i686, X86_INS_CMOVAE},
    {CpuLevel::i686, X86_INS_CMOVB},
    {CpuLevel::i686, X86_INS_CMOVBE},
    {CpuLevel::i686, X86_INS_CMOVE},
    {CpuLevel::i686, X86_INS_CMOVG},
    {CpuLevel::i686, X86_INS_CMOVGE},
    {CpuLevel::i686, X86_INS_CMOVL},
    {CpuLevel::i686, X86_INS_CMOVLE},
    {CpuLevel::i686, X86_INS_CMOVNE},
    {CpuLevel::i686, X86_INS_CMOVNO},
    {CpuLevel::i686, X86_INS_CMOVNP},
    {CpuLevel::i686, X86_INS_CMOVNS},
    {CpuLevel::i686, X86_INS_CMOVO},
    {CpuLevel::i686, X86_INS_CMOVP},
    {CpuLevel::i686, X86_INS_CMOVS},
    {CpuLevel::i686, X86_INS_FCMOVB},
    {CpuLevel::i686, X86_INS_FCMOVBE},
    {CpuLevel::i686, X86_INS_FCMOVE},
    {CpuLevel::i686, X86_INS_FCMOVNB},
    {CpuLevel::i686, X86_INS_FCMOVNBE},
    {CpuLevel::i686, X86_INS_FCMOVNE},
    {CpuLevel::i686, X86_INS_FCMOVNU},
    {CpuLevel::i686, X86_INS_FCMOVU},
    {CpuLevel::i686, X86_INS_FCOMI},
    {CpuLevel::i686, X86_INS_FCOMIP},
    {CpuLevel::i686, X86_INS_FUCOMI},
    {CpuLevel::i686, X86_INS_FUCOMIP},
    {CpuLevel::i686, X86_INS_RDPMC},
    {CpuLevel::i686, X86_INS_SYSENTER},
    {CpuLevel::i686, X86_INS_SYSEXIT},
    {CpuLevel::i686, X86_INS_UD2},
    // The Pentium II's: MMX is told by its group and registers.
    {CpuLevel::pentium2, X86_INS_EMMS},
    {CpuLevel::pentium2, X86_INS_FXSAVE},
    {CpuLevel::pentium2, X86_INS_FXRSTOR},
    // The Pentium III's: SSE besides its group and registers.
    {CpuLevel::pentium3, X86_INS_LDMXCSR},
    {CpuLevel::pentium3, X86_INS_STMXCSR},
    {CpuLevel::pentium3, X86_INS_PREFETCHNTA},
    {CpuLevel::pentium3, X86_INS_PREFETCHT0},
    {CpuLevel::pentium3, X86_INS_PREFETCHT1},
    {CpuLevel::pentium3, X86_INS_PREFETCHT2},
    {CpuLevel::pentium3, X86_INS_SFENCE},
    // The Pentium 4's besides its group.
    {CpuLevel::sse2, X86_INS_LFENCE},
    {CpuLevel::sse2, X86_INS_MFENCE},
    {CpuLevel::sse2, X86_INS_CLFLUSH},
    {CpuLevel::sse2, X86_INS_MOVNTI},
};

// Encodings a later processor gave a meaning of its own that every earlier
// one runs as the Pentium's instruction, by design, and compilers use them
// for that: pause is rep nop, and tzcnt (rep bsf) is bsf wherever the
// operand is not zero, the only case in which GCC emits it.
constexpr x86_insn RUN_AS_OLDER[] = {X86_INS_PAUSE, X86_INS_TZCNT};

// The Pentium has these, but a program in a flat address space has no use
// for them, or may not run them at all.
constexpr x86_insn SYSTEM[] = {
    X86_INS_ARPL,  X86_INS_BOUND, X86_INS_CLI,  X86_INS_CLTS,   X86_INS_HLT,    X86_INS_IN,    X86_INS_INSB,
    X86_INS_INSW,  X86_INS_INSD,  X86_INS_INVD, X86_INS_INVLPG, X86_INS_IRET,   X86_INS_IRETD, X86_INS_LAR,
    X86_INS_LDS,   X86_INS_LES,   X86_INS_LFS,  X86_INS_LGS,    X86_INS_LSS,    X86_INS_LGDT,  X86_INS_LIDT,
    X86_INS_LLDT,  X86_INS_LMSW,  X86_INS_LSL,  X86_INS_LTR,    X86_INS_OUT,    X86_INS_OUTSB, X86_INS_OUTSW,
    X86_INS_OUTSD, X86_INS_RDMSR, X86_INS_RSM,  X86_INS_SGDT,   X86_INS_SIDT,   X86_INS_SLDT,  X86_INS_SMSW,
    X86_INS_STI,   X86_INS_STR,   X86_INS_VERR, X86_INS_VERW,   X86_INS_WBINVD, X86_INS_WRMSR, X86_INS_LCALL,
    X86_INS_LJMP,  X86_INS_RETF,
};

// Groups of instructions no level has, by what they are.
struct Beyond {
  x86_insn_group group;
  const char* name;
};
// The first row whose group an instruction carries gives the name, so the order decides for one
// that is in several groups.
constexpr Beyond BEYOND[] = {
    {X86_GRP_3DNOW, "3dnow"},       {X86_GRP_SSE3, "sse3"},
    {X86_GRP_SSSE3, "ssse3"},       {X86_GRP_SSE41, "sse4.1"},
    {X86_GRP_SSE42, "sse4.2"},      {X86_GRP_SSE4A, "sse4a"},
    {X86_GRP_AVX, "avx"},           {X86_GRP_AVX2, "avx2"},
    {X86_GRP_AVX512, "avx512"},     {X86_GRP_FMA, "fma"},
    {X86_GRP_FMA4, "fma4"},         {X86_GRP_F16C, "f16c"},
    {X86_GRP_XOP, "xop"},           {X86_GRP_AES, "aes"},
    {X86_GRP_PCLMUL, "pclmul"},     {X86_GRP_SHA, "sha"},
    {X86_GRP_BMI, "bmi"},           {X86_GRP_BMI2, "bmi2"},
    {X86_GRP_TBM, "tbm"},           {X86_GRP_ADX, "adx"},
    {X86_GRP_RTM, "tsx"},           {X86_GRP_HLE, "tsx"},
    {X86_GRP_SGX, "sgx"},           {X86_GRP_VM, "virtualization"},
    {X86_GRP_FSGSBASE, "fsgsbase"}, {X86_GRP_MODE64, "64-bit mode"},
};

constexpr const char* SYSTEM_INSTRUCTION = "a system instruction";
constexpr const char* UNKNOWN_INSTRUCTION = "an unknown instruction";

// What one instruction needs: a level, or a name beyond them all.
struct Need {
  CpuLevel level = CpuLevel::i586;
  // Null when `level` decides. When set, classify reports the instruction whatever level is
  // scanned for, and the level beside it does not count.
  const char* beyond = nullptr;
};

enum : uint8_t { NOT_LISTED = 0, LISTED_I586, LISTED_AS_OLDER, LISTED_SYSTEM, LISTED_ADDED };

// The tables above by instruction id, made for one scan.
class Classifier {
 public:
  // Both vectors are indexed by instruction id, hence their size. added_ has a meaning only where
  // listed_ says LISTED_ADDED; its i586 elsewhere is filler.
  Classifier() : listed_(X86_INS_ENDING, NOT_LISTED), added_(X86_INS_ENDING, CpuLevel::i586) {
    // The tables are laid over one another in this order: an id in two of them would keep the mark
    // of the later one.
    for (x86_insn id : I586) listed_[id] = LISTED_I586;
    for (x86_insn id : RUN_AS_OLDER) listed_[id] = LISTED_AS_OLDER;
    for (x86_insn id : SYSTEM) listed_[id] = LISTED_SYSTEM;
    for (const Added& a : ADDED) {
      listed_[a.id] = LISTED_ADDED;
      added_[a.id] = a.level;
    }
  }

  // The order of the tests is the rule here: ids with a fixed answer, then groups beyond the
  // levels, then the level that groups and registers ask for, and last the I586 and SYSTEM tables.
  // The movsd of "movsd xmm0, qword ptr [eax]" has the SSE2 group and returns sse2 before the I586
  // table is reached; the string movsd has neither group nor xmm operand and gets through to it.
  // The instruction must have been decoded with detail on.
  Need need(const cs_insn& insn) const {
    const cs_x86& x86 = insn.detail->x86;
    // An id past the table is looked up as X86_INS_INVALID, which no table lists, instead of
    // reading beyond the vector.
    const size_t id = insn.id < listed_.size() ? size_t{insn.id} : size_t{X86_INS_INVALID};
    if (listed_[id] == LISTED_ADDED) return {added_[id], nullptr};
    // Settled before the groups are read: tzcnt carries the bmi group and would be reported as
    // beyond the levels.
    if (listed_[id] == LISTED_AS_OLDER) return {CpuLevel::i586, nullptr};
    // The multi-byte nop (0F 1F) came with the Pentium Pro; 90 is the
    // 8086's.
    if (id == X86_INS_NOP && x86.opcode[0] == 0x0F) return {CpuLevel::i686, nullptr};

    const std::span<const uint8_t> groups(insn.detail->groups, insn.detail->groups_count);
    for (const Beyond& b : BEYOND)
      if (std::find(groups.begin(), groups.end(), b.group) != groups.end()) return {CpuLevel::sse2, b.name};
    const auto in_group = [&](x86_insn_group g) {
      return std::find(groups.begin(), groups.end(), g) != groups.end();
    };
    // The level can only rise, so these tests may come in any order and the highest demand wins.
    // For pshufd xmm0, xmm1, 0 the SSE2 group asks for sse2, and the pentium3 of the xmm registers
    // does not lower it.
    Need need;
    const auto at_least = [&](CpuLevel level) { need.level = std::max(need.level, level); };
    if (in_group(X86_GRP_SSE2)) at_least(CpuLevel::sse2);
    if (in_group(X86_GRP_SSE1)) at_least(CpuLevel::pentium3);
    if (in_group(X86_GRP_MMX)) at_least(CpuLevel::pentium2);
    if (in_group(X86_GRP_CMOV)) at_least(CpuLevel::i686);
    // Registers catch what the groups leave out. The comparisons rest on the ids of one kind of
    // register being consecutive; YMM0 to ZMM31 spans two kinds. Memory operands are passed over.
    for (uint8_t i = 0; i < x86.op_count; ++i) {
      const cs_x86_op& op = x86.operands[i];
      if (op.type != X86_OP_REG) continue;
      if (op.reg >= X86_REG_YMM0 && op.reg <= X86_REG_ZMM31) return {CpuLevel::sse2, "avx"};
      if (op.reg >= X86_REG_K0 && op.reg <= X86_REG_K7) return {CpuLevel::sse2, "avx512"};
      if (op.reg >= X86_REG_XMM0 && op.reg <= X86_REG_XMM31) at_least(CpuLevel::pentium3);
      if (op.reg >= X86_REG_MM0 && op.reg <= X86_REG_MM7) at_least(CpuLevel::pentium2);
    }
    // A level still at i586 means that nothing asked for more, not that the Pentium has the
    // instruction: to pass, it must stand in the I586 table. An id in no table is reported, so a
    // row forgotten there shows up as a finding and not as silence.
    if (need.level != CpuLevel::i586) return need;
    if (listed_[id] == LISTED_I586) return need;
    if (listed_[id] == LISTED_SYSTEM) return {CpuLevel::sse2, SYSTEM_INSTRUCTION};
    return {CpuLevel::sse2, UNKNOWN_INSTRUCTION};
  }

 private:
  std::vector<uint8_t> listed_;
  std::vector<CpuLevel> added_;
};

std::string hex(uint64_t value) {
  // The longest result is "0x" and 16 digits, 19 bytes with the terminating zero.
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// One disassembler with its detail, and the one instruction it decodes into.
class Disassembler {
 public:
  Disassembler() {
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle_) != CS_ERR_OK)
      throw HostError("the disassembler does not start");
    // Detail must be on before cs_malloc, which gives the instruction room for it only then. The
    // groups and operands that the Classifier and Scan read are kept there.
    cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
    insn_ = cs_malloc(handle_);
    if (insn_ == nullptr) {
      // The destructor does not run when the constructor throws, so the handle is closed here.
      cs_close(&handle_);
      throw HostError("the disassembler does not start");
    }
  }
  ~Disassembler() {
    cs_free(insn_, 1);
    cs_close(&handle_);
  }
  // A copy would free the same instruction and handle a second time.
  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  // The instruction at the start of `bytes`, or null when they hold none.
  const cs_insn* decode(std::span<const uint8_t> bytes, uint64_t address) {
    const uint8_t* code = bytes.data();
    // An x86 instruction has at most 15 bytes, so 16 are enough for one. cs_disasm_iter moves the
    // pointer, size and address on, which is why it gets local copies.
    size_t size = std::min<size_t>(bytes.size(), 16);
    uint64_t at = address;
    return cs_disasm_iter(handle_, &code, &size, &at, insn_) ? insn_ : nullptr;
  }

 private:
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

// Notes past this number are counted and not kept; finish sums them up in one line, so a scan
// returns at most 65. Of 70 notes, 64 are kept and the last line says "and 6 more like these".
constexpr size_t MAX_NOTES = 64;

// The executable sections, with a mark for each address decoded.
class Code {
 public:
  struct Range {
    uint32_t rva, size;
    // Marks the addresses where decoding began, not the bytes an instruction covers. A jump into
    // the middle of an instruction already read is therefore decoded as a path of its own.
    std::vector<bool> decoded;
  };

  explicit Code(const PeFile& pe) {
    for (const PeSection& s : pe.sections) {
      if (!s.executable) continue;
      // The size is that of the bytes the file gives for the section, so that reads within a range
      // find data. A section without any is left out.
      const uint32_t size = static_cast<uint32_t>(pe.bytes_at(s.rva).size());
      if (size != 0) ranges_.push_back(Range{s.rva, size, std::vector<bool>(size, false)});
    }
  }
  // Null for an address in no executable section. The start is compared first, so the subtraction
  // cannot wrap, and comparing the distance avoids an overflow of rva + size near the top of 32
  // bits.
  Range* range(uint32_t rva) {
    for (Range& r : ranges_)
      if (rva >= r.rva && rva - r.rva < r.size) return &r;
    return nullptr;
  }
  std::vector<Range>& ranges() { return ranges_; }

 private:
  std::vector<Range> ranges_;
};

class Scan {
 public:
  Scan(const PeFile& pe, CpuLevel level) : pe_(pe), level_(level), code_(pe) {
    for (const PeSymbol& s : pe.symbols)
      if (s.function) functions_.emplace_back(s.rva, s.name);
    // function_holding searches this by halving, which needs the order by address.
    std::sort(functions_.begin(), functions_.end());
  }

  // Entries are worked off one after another, each until work_ is empty. Code that two entries
  // share is counted and labelled under the first to reach it, and a repeated entry adds no
  // findings, as its first address is already marked.
  void descend(std::span<const CodeEntry> entries) {
    // emplace keeps the first name an address gets, so entries go in before symbols and win over
    // them. The table must be full before code is followed, since calls and jumps look up their
    // targets in it.
    for (const CodeEntry& e : entries) names_.emplace(e.rva, e.name);
    for (const auto& [rva, name] : functions_) names_.emplace(rva, name);
    for (const CodeEntry& e : entries) {
      if (code_.range(e.rva) == nullptr) {
        note(e.name + " at " + hex(va(e.rva)) + " lies outside the code: not followed");
        continue;
      }
      labels_.push_back(e.name);
      // Work holds an index and not a reference, because labels_ grows while code is followed and
      // may move its strings.
      work_.push_back(Work{e.rva, labels_.size() - 1});
      const std::string& root = e.name;
      while (!work_.empty()) {
        const Work w = work_.back();
        work_.pop_back();
        follow(w, root);
      }
    }
  }

  // Reads on from the end of one instruction to the next without looking at jumps, so data lying
  // between functions is read as instructions too. The decoded marks are not used.
  void sweep() {
    result_.swept = true;
    for (Code::Range& r : code_.ranges()) {
      const std::span<const uint8_t> bytes = pe_.bytes_at(r.rva);
      size_t undecoded = 0;
      for (uint32_t into = 0; into < r.size;) {
        const uint32_t rva = r.rva + into;
        const cs_insn* insn = disassembler_.decode(bytes.subspan(into), va(rva));
        if (insn == nullptr) {
          // A byte that starts no instruction is stepped over singly, and a run of them makes one
          // note. If RVAs 0x1000 to 0x1002 fail and 0x1003 decodes, undecoded is 3 and the note is
          // for 3 bytes from 0x1000.
          ++undecoded;
          ++into;
          continue;
        }
        if (undecoded != 0) note_undecoded(rva - static_cast<uint32_t>(undecoded), undecoded);
        undecoded = 0;
        classify(*insn, rva, function_holding(rva));
        into += insn->size;
      }
      // A run that reaches the end of the range has no instruction after it to report it.
      if (undecoded != 0) note_undecoded(r.rva + r.size - static_cast<uint32_t>(undecoded), undecoded);
    }
  }

  // Moves the result out, so it may be called once, after descend or sweep.
  InstructionScan finish() {
    if (dropped_notes_ != 0)
      result_.notes.push_back("and " + std::to_string(dropped_notes_) + " more like these");
    return std::move(result_);
  }

 private:
  struct Work {
    uint32_t rva;
    size_t label;
  };

  uint64_t va(uint32_t rva) const { return uint64_t{pe_.image_base} + rva; }

  void note(std::string text) {
    if (result_.notes.size() < MAX_NOTES)
      result_.notes.push_back(std::move(text));
    else
      ++dropped_notes_;
  }
  void note_undecoded(uint32_t rva, size_t count) {
    note(std::to_string(count) + (count == 1 ? " byte at " : " bytes at ") + hex(va(rva)) + " do not decode");
  }

  // The function symbol at or before an address, if the file has symbols.
  std::string function_holding(uint32_t rva) const {
    // Finds the first symbol past the address; the one before it is the holder. With symbols at
    // 0x1000 and 0x1200, 0x11FF belongs to the first and 0x1200 to the second. Symbol sizes are
    // not asked for.
    auto after = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                  [](uint32_t r, const auto& f) { return r < f.first; });
    if (after == functions_.begin()) return "";
    return std::prev(after)->second;
  }

  // Counts the instruction whether it passes or not. With level_ at pentium3, one that needs
  // pentium2 passes and one that needs sse2 is reported; one with a name in `beyond` is reported
  // at any level.
  void classify(const cs_insn& insn, uint32_t rva, const std::string& function) {
    ++result_.instructions;
    const Need need = classifier_.need(insn);
    if (need.beyond == nullptr && need.level <= level_) return;
    std::string text = insn.mnemonic;
    if (insn.op_str[0] != '\0') {
      text += ' ';
      text += insn.op_str;
    }
    result_.findings.push_back(InstructionFinding{va(rva), function, std::move(text),
                                                  need.beyond ? need.beyond : cpu_level_name(need.level)});
  }

  // A direct target as an RVA in the code, or nothing (noted).
  std::optional<uint32_t> target(const cs_insn& insn, uint32_t rva, const std::string& label) {
    const cs_x86& x86 = insn.detail->x86;
    if (x86.op_count >= 1 && x86.operands[0].type == X86_OP_IMM) {
      // The disassembler gives a direct target as an absolute address: with the image at
      // 0x10000000, a call to 0x10001234 becomes the RVA 0x1234. The bounds are tested in 64 bits
      // before the cast, so a target below the image base cannot wrap round to an RVA that looks
      // right.
      const int64_t to = x86.operands[0].imm - int64_t{pe_.image_base};
      if (to >= 0 && to <= 0xFFFFFFFF && code_.range(static_cast<uint32_t>(to)) != nullptr)
        return static_cast<uint32_t>(to);
      note(std::string(insn.mnemonic) + " at " + hex(va(rva)) + " in " + label + " to " +
           hex(static_cast<uint64_t>(x86.operands[0].imm) & 0xFFFFFFFFu) + " leaves the code: not followed");
      return std::nullopt;
    }
    // Through the table of imported functions: into another library,
    // whose code is not the module's.
    if (x86.op_count == 1 && x86.operands[0].type == X86_OP_MEM) {
      const x86_op_mem& mem = x86.operands[0].mem;
      const int64_t slot = mem.disp - int64_t{pe_.image_base};
      // A slot can be told only from a plain address, without base or index register. With the
      // table at RVA 0x2000, 0x40 bytes long, jmp dword ptr [0x10002010] gives slot 0x2010 and is
      // passed over without a note.
      if (mem.base == X86_REG_INVALID && mem.index == X86_REG_INVALID && slot >= pe_.import_addresses_rva &&
          slot < int64_t{pe_.import_addresses_rva} + pe_.import_addresses_size)
        return std::nullopt;
    }
    // An indirect call returns, and the code after it is followed; where it
    // goes is a service of the host's or a function a record names, itself
    // an entry. An indirect jump may hide code of the module's own.
    if (insn.id == X86_INS_CALL) return std::nullopt;
    note("indirect " + std::string(insn.mnemonic) + " at " + hex(va(rva)) + " in " + label + " (" +
         insn.mnemonic + " " + insn.op_str + "): not followed");
    return std::nullopt;
  }

  // Appends a label even if the same function was labelled before. labels_ is not shortened, so
  // indexes handed out earlier stay good. An unnamed function is told by its address and the entry
  // being worked on, which need not be its direct caller.
  size_t label_of_call(uint32_t to, const std::string& root) {
    auto named = names_.find(to);
    if (named != names_.end())
      labels_.push_back(named->second);
    else
      labels_.push_back("function at " + hex(va(to)) + ", called from " + root);
    return labels_.size() - 1;
  }

  // Decodes on from one address until the code cannot go on.
  void follow(Work w, const std::string& root) {
    // Targets go onto work_ and the code that follows is read here, so deep call chains take no
    // stack. The loop ends because each round marks an address that was not marked before.
    uint32_t rva = w.rva;
    for (;;) {
      Code::Range* range = code_.range(rva);
      if (range == nullptr) {
        note(labels_[w.label] + " runs off the end of its code at " + hex(va(rva)));
        return;
      }
      const uint32_t into = rva - range->rva;
      if (range->decoded[into]) return;
      range->decoded[into] = true;
      // The span is cut at the end of the range, so an instruction that would reach across it does
      // not decode.
      const cs_insn* insn = disassembler_.decode(pe_.bytes_at(rva).first(range->size - into), va(rva));
      if (insn == nullptr) {
        note("bytes at " + hex(va(rva)) + " in " + labels_[w.label] + " do not decode");
        return;
      }
      // Comes before the tests for an end, so that the closing instruction is counted and weighed
      // as well.
      classify(*insn, rva, labels_[w.label]);
      const std::span<const uint8_t> groups(insn->detail->groups, insn->detail->groups_count);
      const auto in_group = [&](uint8_t g) {
        return std::find(groups.begin(), groups.end(), g) != groups.end();
      };
      const unsigned id = insn->id;
      // The path is taken to end at these: the bytes behind them may be padding or data, and are
      // read only if something else leads there.
      if (id == X86_INS_RET || id == X86_INS_RETF || id == X86_INS_IRET || id == X86_INS_IRETD ||
          id == X86_INS_INT3 || id == X86_INS_UD2 || id == X86_INS_UD2B || id == X86_INS_UD0 ||
          id == X86_INS_HLT)
        return;
      if (id == X86_INS_LJMP || id == X86_INS_LCALL) {
        // Into another segment: no module's code is there.
        note(std::string(insn->mnemonic) + " at " + hex(va(rva)) + " in " + labels_[w.label] +
             " leaves the code: not followed");
        if (id == X86_INS_LJMP) return;
        // A far call is taken to return, so reading goes on behind it.
        rva += insn->size;
        continue;
      }
      const bool unconditional = id == X86_INS_JMP;
      if (in_group(X86_GRP_CALL)) {
        if (const auto to = target(*insn, rva, labels_[w.label]))
          work_.push_back(Work{*to, label_of_call(*to, root)});
      } else if (in_group(X86_GRP_JUMP)) {
        if (const auto to = target(*insn, rva, labels_[w.label])) {
          // A jump to another function of a name is a call that does not return.
          const auto named = names_.find(*to);
          // A target without a name, or a jump back to the function's own start, keeps the current
          // label.
          const bool other = named != names_.end() && named->second != labels_[w.label];
          work_.push_back(Work{*to, other ? label_of_call(*to, root) : w.label});
        }
        // Ends the path even when the target was not followed; after a conditional jump the code
        // behind it is read as well.
        if (unconditional) return;
      }
      rva += insn->size;
    }
  }

  // Held by reference, so the PeFile must outlive the Scan.
  const PeFile& pe_;
  const CpuLevel level_;
  Code code_;
  Classifier classifier_;
  Disassembler disassembler_;
  std::vector<std::pair<uint32_t, std::string>> functions_;  // by address
  std::unordered_map<uint32_t, std::string> names_;
  std::vector<std::string> labels_;
  std::vector<Work> work_;
  InstructionScan result_;
  size_t dropped_notes_ = 0;
};

}  // namespace

std::optional<CpuLevel> cpu_level(std::string_view name) {
  for (const LevelName& l : LEVEL_NAMES)
    if (name == l.name) return l.level;
  return std::nullopt;
}

const char* cpu_level_name(CpuLevel level) {
  for (const LevelName& l : LEVEL_NAMES)
    if (l.level == level) return l.name;
  // Every level has a row in the table, so this is for a value outside the enum.
  return "?";
}

InstructionScan scan_instructions(const PeFile& pe, std::span<const CodeEntry> entries, CpuLevel level) {
  // One Scan serves one call: its marks, notes and findings add up and are not reset.
  Scan scan(pe, level);
  if (entries.empty())
    scan.sweep();
  else
    scan.descend(entries);
  return scan.finish();
}

}  // namespace gaugehost
