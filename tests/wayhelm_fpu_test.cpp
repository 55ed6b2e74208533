// The navigator's bearing and distance do not depend on how the host process
// set its x87: every precision, every rounding mode, exceptions masked or
// not give the results of the module's own setting, and the host gets its
// control word back, with no exception left to trap in it. In the Windows
// build this drives the real wayhelm.gau, whose arithmetic is the x87's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/records/host_variables.h"
#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"

#if defined(_WIN32) && defined(__i386__)

namespace {

constexpr unsigned short ALL_MASKED = 0x3F;
// Set by the unit itself, masked or not.
constexpr unsigned short RESERVED_BIT = 0x40;
constexpr unsigned short PRECISION_24 = 0x000, PRECISION_53 = 0x200, PRECISION_64 = 0x300;
constexpr unsigned short TO_NEAREST = 0x000, DOWN = 0x400, UP = 0x800, TOWARD_ZERO = 0xC00;
// The setting the module computes in.
constexpr unsigned short MODULE_SETTING = RESERVED_BIT | ALL_MASKED | PRECISION_53 | TO_NEAREST;

unsigned short x87_control() {
  unsigned short word = 0;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

unsigned short x87_status() {
  unsigned short word = 0;
  asm volatile("fnstsw %0" : "=m"(word));
  return word;
}

// Clears the flags first: a flag left from earlier would trap at once under
// a control word that unmasks it.
void set_x87_control(unsigned short word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// A text callback as the stack sees it: its double argument is eight bytes,
// pushed here as the host holds them. Passed as a double, it would be loaded
// onto the x87 under the setting being tried, where a denormal traps once
// that setting unmasks the exception, in this test's code before the call.
using TextCallbackOfBits = FLOAT64(GAUGE_CALL*)(UINT32 low, UINT32 high);

FLOAT64 call_with_bits(TEXT_CALLBACK callback, const VAR_VALUE& value) {
  UINT32 half[2];
  std::memcpy(half, &value, sizeof half);
  TextCallbackOfBits of_bits = nullptr;
  std::memcpy(&of_bits, &callback, sizeof of_bits);
  return of_bits(half[0], half[1]);
}

struct Flight {
  int selection;
  double latitude, longitude, heading;
};

std::vector<Flight> flights() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Flight> all;
  // Positions around the world and its meridians, headings around the dial.
  for (int selection : {0, 9, 44, 45, 51, 71, 74, 101})
    for (double heading : {0.0, 30.0, 90.0, 179.5, 350.0, 359.99})
      for (double latitude : {-1000545.0, 5203009.0 + selection * 977.5, 5574463.0, 8000000.0})
        for (double degrees : {-179.0, 1.0, 2.5, 160.17, 181.0, 359.0})
          all.push_back({selection, latitude, degrees * 281474976710656.0 / 360.0, heading});
  // At the waypoint and a hair away, where the one-decimal text and the
  // arrow's direction are decided by the last bits.
  all.push_back({44, -1000545.0, 1898153506.0 * 65536, 0.0});
  for (double step : {1.0, 1e-3, 1e-6})
    all.push_back({74, -1000545.0 + step, 1898153506.0 * 65536 + step * 1e4, 45.0});
  // Values no aircraft has.
  for (double v : {nan, inf, -inf, 1e300, -1e300, 5e-324, -0.0, 3.5e38})
    for (int which = 0; which < 3; ++which)
      all.push_back({45, which == 0 ? v : 5574463.0, which == 1 ? v : 1e13, which == 2 ? v : 10.0});
  return all;
}

struct Setting {
  std::string name;
  unsigned short word;
};

// The twelve masked settings, then some with exceptions unmasked.
std::vector<Setting> settings() {
  const Setting precisions[] = {{"24-bit", PRECISION_24}, {"53-bit", PRECISION_53}, {"64-bit", PRECISION_64}};
  const Setting roundings[] = {
      {"to nearest", TO_NEAREST}, {"down", DOWN}, {"up", UP}, {"toward zero", TOWARD_ZERO}};
  std::vector<Setting> all;
  for (const Setting& p : precisions)
    for (const Setting& r : roundings)
      all.push_back({p.name + ", " + r.name + ", masked",
                     static_cast<unsigned short>(RESERVED_BIT | ALL_MASKED | p.word | r.word)});
  all.push_back({"64-bit, to nearest, every exception unmasked", RESERVED_BIT | PRECISION_64 | TO_NEAREST});
  all.push_back({"24-bit, up, all but inexact unmasked", RESERVED_BIT | 0x20 | PRECISION_24 | UP});
  all.push_back(
      {"53-bit, toward zero, all but inexact unmasked", RESERVED_BIT | 0x20 | PRECISION_53 | TOWARD_ZERO});
  return all;
}

class NavigatorUnderHostX87 : public ::testing::Test {
 protected:
  void SetUp() override {
    gauge.module_init();
    gauge.install();
    gauge.initialize();
    ASSERT_TRUE(gauge.click(15, 99).has_value()) << "the power button";
  }
  void TearDown() override {
    gauge.kill();
    EXPECT_TRUE(host.problems().empty()) << host.problems().front();
  }

  void select(int index) {
    while (static_cast<int>(name_string()->source[0].value.f) != index)
      ASSERT_TRUE(gauge.click(110, 99).has_value());
  }
  ELEMENT_STRING* name_string() const { return reinterpret_cast<ELEMENT_STRING*>(gauge.state_at(2).element); }

  // Bearing and distance text of every flight, each update made under
  // `word`; counts the updates after which the host's x87 was not as it set it.
  std::vector<std::string> fly_all(unsigned short word, int* changed_units) {
    std::vector<std::string> results;
    for (const Flight& f : flights()) {
      select(f.selection);
      host.set_var(HOST_VAR_LATITUDE, f.latitude);
      host.set_var(HOST_VAR_LONGITUDE, f.longitude);
      host.set_var(HOST_VAR_HEADING, f.heading);
      gauge.update();  // the host fills the distance string's variables
      // The two callbacks called as the host calls them, each under `word`
      // alone: the host's own code computes under the setting it was built for.
      auto* distance = reinterpret_cast<ELEMENT_STRING*>(gauge.state_at(1).element);
      auto* sprite = reinterpret_cast<ELEMENT_SPRITE*>(gauge.state_at(3).element);
      char text[16] = {};
      distance->text_buffer = text;
      const unsigned short saved = x87_control();
      set_x87_control(word);
      const double bearing = sprite->group[2].callback(&sprite->group[2].source);
      const unsigned short control_after_bearing = x87_control();
      const unsigned short status_after_bearing = x87_status();
      set_x87_control(word);
      call_with_bits(distance->callback, distance->source[0].value);
      const unsigned short control_after = x87_control();
      const unsigned short status_after = x87_status();
      set_x87_control(saved);
      distance->text_buffer = nullptr;
      const bool unmasked = (word & ALL_MASKED) != ALL_MASKED;
      const auto pending = [&](unsigned short status) {
        return unmasked && (status & (word ^ ALL_MASKED) & ALL_MASKED) != 0;
      };
      if (control_after_bearing != word || control_after != word || pending(status_after_bearing) ||
          pending(status_after))
        ++*changed_units;
      results.push_back(std::string(text) + " " + std::to_string(bearing));
    }
    return results;
  }

  gaugehost::Host host;
  gaugehost::Gauge gauge{host, gaugetest::module_path("wayhelm")};
};

TEST_F(NavigatorUnderHostX87, SameResultsWhateverPrecisionRoundingAndMasks) {
  int changed = 0;
  const std::vector<std::string> expected = fly_all(MODULE_SETTING, &changed);
  ASSERT_EQ(changed, 0);
  for (const Setting& s : settings()) {
    const std::vector<std::string> got = fly_all(s.word, &changed);
    EXPECT_EQ(changed, 0) << s.name << ": the host's control word or flags changed";
    ASSERT_EQ(got.size(), expected.size());
    int different = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != expected[i] && ++different <= 3)
        ADD_FAILURE() << s.name << ", flight " << i << ": \"" << got[i] << "\", under the module's setting \""
                      << expected[i] << "\"";
    EXPECT_EQ(different, 0) << s.name;
    changed = 0;
  }
}

}  // namespace

#endif
