// A Windows program of ours computes on the x87, so that it runs on the
// processors the modules run on (a Pentium II has no SSE). A MinGW program
// starts at 64-bit precision, where doubles are rounded twice; at 53 bits the
// arithmetic of doubles is IEEE double arithmetic, as the modules compute it
// and as SSE2 and the native build compute it, so the drawing makes the same
// pixels in both builds and the test suite's expected values are the
// modules' own. Every program on the host library (the tool, its workers,
// the suite) takes the setting before main; a module's callback gives the
// host its word back when it returns.
#if defined(_WIN32) && defined(__i386__)

#include "frame/module/fpu.h"

namespace {

struct X87Setting {
  X87Setting() { asm volatile("fldcw %0" : : "m"(X87_DOUBLE_CONTROL)); }
};

const X87Setting setting;

}  // namespace

#endif
