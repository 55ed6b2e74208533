// What the host keeps around each call into a module: the floating-point
// state the module must give back as it found it, and which call is in
// progress, for a watchdog on another thread to name a call that does not
// return.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace gaugehost {

struct CallNote;

// The floating-point settings a call may change and must give back: the
// x87 control word (precision, rounding, exception masks) and, where the
// processor has SSE, MXCSR. The host computes, its drawing included, under
// its own: a module that leaves another one would move the host's results.
struct FpuControl {
  uint16_t x87 = 0;
  uint32_t mxcsr = 0;  // its control bits; 0 where the processor has no MXCSR
  bool operator==(const FpuControl&) const = default;
};

// MXCSR through functions of their own in a 32-bit build, the only code of
// the host with an SSE instruction, run only where cpuid says there is SSE.
// Never inlined: the instruction test of our own host allows SSE in these
// two by name.
[[gnu::noinline]] uint32_t read_mxcsr();
[[gnu::noinline]] void write_mxcsr(uint32_t value);
extern const bool HAS_MXCSR;
// MXCSR's low six bits are flags that arithmetic raises, not settings.
inline constexpr uint32_t MXCSR_CONTROL_BITS = 0xFFC0;

// Inline: the host reads it twice around every call into a module.
inline FpuControl read_fpu_control() {
  FpuControl control;
#if defined(__x86_64__)
  asm volatile("fnstcw %0" : "=m"(control.x87));
  asm volatile("stmxcsr %0" : "=m"(control.mxcsr));
  control.mxcsr &= MXCSR_CONTROL_BITS;
#elif defined(__i386__)
  asm volatile("fnstcw %0" : "=m"(control.x87));
  if (HAS_MXCSR) control.mxcsr = read_mxcsr() & MXCSR_CONTROL_BITS;
#endif
  return control;
}

// Sets `control` again, pending x87 exceptions cleared first, so that
// nothing a module raised traps in the host's own arithmetic.
void restore_fpu_control(const FpuControl& control);
// "x87 control word 0x007F (was 0x027F)", for each setting that differs.
std::string describe_fpu_change(const FpuControl& before, const FpuControl& after);

// One call into a module, on the stack of the thread that makes it, while
// it runs. `describe` makes its note from `note`.
struct CallFrame {
  const void* note;
  CallNote (*describe)(const void* note);
  const void* code;
  CallFrame* outer;  // the call it was made from, when calls nest
};

// The calls in progress on the host's thread, read by another: `changes`
// moves on at every call's start and end, so a reader that finds it where
// it was a while ago knows the innermost call has not returned since. The
// host's thread is the only writer.
class CallsInProgress {
 public:
  void enter(CallFrame& frame) {
    frame.outer = innermost_.load(std::memory_order_relaxed);
    innermost_.store(&frame, std::memory_order_release);
    changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void leave(const CallFrame& frame) {
    innermost_.store(frame.outer, std::memory_order_release);
    changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  // Valid to follow only while `changes()` stays where it was read.
  const CallFrame* innermost() const { return innermost_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint64_t> changes_{0};
  std::atomic<CallFrame*> innermost_{nullptr};
};

}  // namespace gaugehost
