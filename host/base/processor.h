// What the processor the host runs on offers, as its cpuid tells: the host
// reads MXCSR only where there is one, and check does not run a module's
// code that this processor cannot run.
#pragma once

namespace gaugehost {

struct Processor {
  bool cmov = false;  // cmov, fcmov, fcomi: the i686's additions
  bool mmx = false;
  bool fxsr = false;  // fxsave, fxrstor
  bool sse = false;   // and with it MXCSR
  bool sse2 = false;
};

// Read once; the same for the life of the process.
const Processor& this_processor();

}  // namespace gaugehost
