#include "host/base/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace gaugehost {

namespace {

Processor read_processor() {
  Processor p;
#if defined(__i386__) || defined(__x86_64__)
  // __get_cpuid tells whether the processor has cpuid at all (a 486 may not)
  // before it asks.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return p;
  p.cmov = (edx & bit_CMOV) != 0;
  p.mmx = (edx & bit_MMX) != 0;
  p.fxsr = (edx & bit_FXSAVE) != 0;
  p.sse = (edx & bit_SSE) != 0;
  p.sse2 = (edx & bit_SSE2) != 0;
#endif
  return p;
}

}  // namespace

const Processor& this_processor() {
  static const Processor processor = read_processor();
  return processor;
}

}  // namespace gaugehost
