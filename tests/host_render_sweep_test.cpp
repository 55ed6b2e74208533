// A sweep's frames run from its first value to its last in even steps, also
// where the span itself is beyond a double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/cli/arguments.h"

namespace {

TEST(Sweep, EvenStepsFromEndToEnd) {
  struct Case {
    const char* text;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"86=0:360:5", {0, 90, 180, 270, 360}},
      {"329=16383:0:3", {16383, 8191.5, 0}},
      {"86=-1.7e308:1.7e308:3", {-1.7e308, 0, 1.7e308}},
      // A span of nothing: every frame exactly the one value, none rounded past it.
      {"33=5:5:114", std::vector<double>(114, 5.0)},
  };
  for (const Case& c : cases) {
    const std::vector<double> values = gaugehost::cli::parse_sweep(c.text, false).values();
    ASSERT_EQ(values.size(), c.values.size()) << c.text;
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_FALSE(std::isnan(values[i])) << c.text;
      EXPECT_DOUBLE_EQ(values[i], c.values[i]) << c.text << " frame " << i;
      EXPECT_GE(values[i], std::min(c.values.front(), c.values.back())) << c.text << " frame " << i;
      EXPECT_LE(values[i], std::max(c.values.front(), c.values.back())) << c.text << " frame " << i;
    }
  }
}

}  // namespace
