// The value parsers of the command line (--set, --set-int, --click, --sweep,
// counts and --scale) on any text: each refuses it with an ArgumentError or
// returns a value within the limits it promises.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz/expect.h"
#include "host/cli/arguments.h"

namespace cli = gaugehost::cli;

namespace {

// The limits are exact as doubles, so 2147483647 passes and 2147483648 does not; a NaN fails the
// first comparison.
bool whole_32(double v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max() &&
         v == std::trunc(v);
}

// Only an ArgumentError counts as a refusal: any other exception goes uncaught and ends the run. A
// failed FUZZ_EXPECT aborts instead of throwing, so the catch cannot hide it.
template <typename Parse>
void refused_or(Parse parse) {
  try {
    parse();
  } catch (const cli::ArgumentError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built from the size, so zero bytes inside the input reach the parsers too.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool whole : {false, true}) {
    refused_or([&] {
      const gaugehost::Setting s = cli::parse_setting(text, whole);
      FUZZ_EXPECT(s.token != 0, "token 0 from '%s'", text.c_str());
      FUZZ_EXPECT(!whole || whole_32(s.value), "--set-int value %g from '%s'", s.value, text.c_str());
    });
    refused_or([&] {
      const cli::Sweep s = cli::parse_sweep(text, whole);
      const std::vector<double> values = s.values();
      // A negative step count turns into a huge size_t here and fails as well.
      FUZZ_EXPECT(values.size() == static_cast<size_t>(s.steps), "%zu values for %d steps", values.size(),
                  s.steps);
      const double low = std::min(s.from, s.to), high = std::max(s.from, s.to);
      for (double v : values) {
        // The bounds widen to whole numbers, leaving room for rounded values: a sweep from 2.6
        // down to 0.4 may yield 0 to 3.
        FUZZ_EXPECT(v >= std::floor(low) && v <= std::ceil(high), "sweep value %g outside %g..%g from '%s'",
                    v, low, high, text.c_str());
        FUZZ_EXPECT(!whole || whole_32(v), "--sweep-int value %g from '%s'", v, text.c_str());
      }
    });
  }
  refused_or([&] {
    const gaugehost::Click c = cli::parse_click(text);
    // Widened to 64 bits first, because the absolute value of -2147483648 does not fit in 32.
    FUZZ_EXPECT(
        std::abs(static_cast<int64_t>(c.x)) <= (1 << 20) && std::abs(static_cast<int64_t>(c.y)) <= (1 << 20),
        "click (%d, %d) from '%s'", c.x, c.y, text.c_str());
  });
  refused_or([&] {
    const int n = cli::parse_count(text, "--updates", 0, 100000);
    FUZZ_EXPECT(n >= 0 && n <= 100000, "count %d from '%s'", n, text.c_str());
  });
  refused_or([&] {
    const int n = cli::parse_count(text, "--timeout", 1, 86400);
    FUZZ_EXPECT(n >= 1 && n <= 86400, "timeout %d from '%s'", n, text.c_str());
  });
  refused_or([&] {
    const double k = cli::parse_scale(text);
    // Written as what must hold, so a NaN fails it.
    FUZZ_EXPECT(k >= 0.05 && k <= 16.0, "scale %g from '%s'", k, text.c_str());
  });
  return 0;
}
