// The variable services hand a module the eight bytes the host holds,
// whatever x87 setting they are called under: a callback calls them before
// it takes its own setting, so they run under the host's, which may be
// 24-bit precision, any rounding, or exceptions unmasked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

unsigned short x87_control() {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

// Clears the flags first: a flag left from earlier would trap at once under
// a control word that unmasks it.
void set_x87_control(unsigned short word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory"); }

uint64_t bits_of(const VAR_VALUE& value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(VariableServices, HandOverTheHeldBitsUnderAnyHostX87Setting) {
  struct ControlWord {
    const char* name;
    unsigned short word;
  };
  const ControlWord control_words[] = {
      {"24-bit, up", 0x087F},
      {"24-bit, toward zero", 0x0C7F},
      {"64-bit, every exception unmasked", 0x0340},
  };
  // 53 significant bits, which a 24-bit setting would round, and the
  // smallest denormal, which raises the denormal flag when the x87 loads it.
  const double values[] = {-1000544.999999, 0x1.fffffffffffffp+0, 0x1p-1074};

  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  MODULE_VAR* var = &reinterpret_cast<ELEMENT_NEEDLE*>(gauge.root()->next_list[0])->source;
  ASSERT_NE(var->token, 0u) << "a variable the host fills";
  for (const ControlWord& s : control_words) {
    for (const double v : values) {
      host.set_var(var->token, v);
      const uint64_t held = bits_of(host.var(var->token));
      for (auto service : {host.panels()->lookup_var, host.panels()->initialize_var}) {
        std::memset(&var->value, 0, sizeof var->value);
        const unsigned short saved = x87_control();
        set_x87_control(s.word);
        service(var);
        set_x87_control(saved);
        EXPECT_EQ(bits_of(var->value), held) << s.name << ", " << v;
      }
    }
  }
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace

#endif
