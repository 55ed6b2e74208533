// The Windows suite computes its expected values with the x87, as the
// modules do. A MinGW program starts with 64-bit precision; the modules
// compute in 53, which makes x87 arithmetic on doubles IEEE double
// arithmetic. The test program takes the same setting before any test runs.
#if defined(_WIN32) && defined(__i386__)

namespace {

struct X87Setting {
  X87Setting() {
    // Every exception masked, 53-bit precision, rounding to nearest.
    const unsigned short word = 0x027F;
    asm volatile("fldcw %0" : : "m"(word));
  }
};

const X87Setting setting;

}  // namespace

#endif
