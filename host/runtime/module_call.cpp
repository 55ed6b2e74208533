#include "host/runtime/module_call.h"

#include <cstdio>

#include "host/base/processor.h"

namespace gaugehost {

// Read at start-up rather than at each call: a Pentium II has no MXCSR, and
// stmxcsr there is an invalid instruction.
const bool HAS_MXCSR = this_processor().sse;

uint32_t read_mxcsr() {
  uint32_t value = 0;
#if defined(__i386__) || defined(__x86_64__)
  asm volatile("stmxcsr %0" : "=m"(value));
#endif
  return value;
}

void write_mxcsr(uint32_t value) {
#if defined(__i386__) || defined(__x86_64__)
  asm volatile("ldmxcsr %0" : : "m"(value) : "memory");
#else
  (void)value;
#endif
}

namespace {

// As the processor manuals write these words: "0x027F", "0x00001F80".
std::string word(uint32_t value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

}  // namespace

void restore_fpu_control(const FpuControl& control) {
#if defined(__i386__) || defined(__x86_64__)
  asm volatile("fnclex\n\tfldcw %0" : : "m"(control.x87) : "memory");
  if (HAS_MXCSR) write_mxcsr(control.mxcsr);
#else
  (void)control;
#endif
}

std::string describe_fpu_change(const FpuControl& before, const FpuControl& after) {
  std::string text;
  if (after.x87 != before.x87)
    text = "x87 control word " + word(after.x87, 4) + " (was " + word(before.x87, 4) + ")";
  if (after.mxcsr != before.mxcsr) {
    if (!text.empty()) text += ", ";
    text += "MXCSR " + word(after.mxcsr, 8) + " (was " + word(before.mxcsr, 8) + ")";
  }
  return text;
}

}  // namespace gaugehost
