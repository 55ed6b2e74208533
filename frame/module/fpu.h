// The floating-point unit as a callback computes in it.
//
// The modules run on the x87 of the host's process, whose control word the
// host chose: a precision of 24, 53 or 64 bits, any rounding mode, maybe
// exceptions unmasked. A callback whose results are defined to the bit sets
// the one word it needs on entry and gives the host its own back on return:
// every exception masked, 53-bit precision, rounding to nearest, under which
// the arithmetic of doubles is IEEE double arithmetic. A host with every
// exception masked (the usual case) gets its control word back; one with an
// exception unmasked gets its whole environment back, status flags included,
// so that nothing the callback raised traps in the host afterwards.
//
// Natively the arithmetic is SSE and the guard changes nothing that counts;
// it runs all the same, so that the benchmark sees what it costs.
#pragma once

#include "frame/records/abi.h"

struct MODULE_FPU {
  UINT16 host_control;
  UINT32 host_environment[7];  // kept only when the host unmasked an exception
};

// The x87 control word under which doubles are IEEE doubles: exceptions
// masked (bits 0-5, and the reserved bit 6 as the unit sets it), precision
// control 53 bits (bits 8-9 = 10), rounding to nearest (bits 10-11 = 00).
// A callback takes it for its own arithmetic; our Windows programs take it
// for all of theirs (host/module/x87_setting.cpp).
inline constexpr UINT16 X87_DOUBLE_CONTROL = 0x027F;

#if defined(__i386__) || defined(__x86_64__)

inline constexpr UINT16 FPU_EXCEPTION_MASKS = 0x003F;

inline bool host_unmasked_an_exception(const MODULE_FPU& saved) {
  return (saved.host_control & FPU_EXCEPTION_MASKS) != FPU_EXCEPTION_MASKS;
}

inline void module_fpu_enter(MODULE_FPU* saved) {
  asm volatile("fnstcw %0" : "=m"(saved->host_control));
  if (host_unmasked_an_exception(*saved)) asm volatile("fnstenv %0" : "=m"(saved->host_environment));
  asm volatile("fldcw %0" : : "m"(X87_DOUBLE_CONTROL) : "memory");
}

// Hands `result` back through memory once the host's state is in place, so
// that the caller loads a floating-point result only afterwards: the
// environment marks the register stack empty, as it was on entry.
template <typename T>
inline T module_fpu_leave(const MODULE_FPU& saved, T result) {
  if (host_unmasked_an_exception(saved)) {
    asm volatile("fldenv %1"
                 : "+m"(result)
                 : "m"(saved.host_environment)
                 : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  } else {
    asm volatile("fldcw %1" : "+m"(result) : "m"(saved.host_control) : "memory");
  }
  return result;
}

#else

inline void module_fpu_enter(MODULE_FPU*) {}
template <typename T>
inline T module_fpu_leave(const MODULE_FPU&, T result) {
  return result;
}

#endif
