// The rocket counter through our host: the count as two characters, the
// argument handed back unchanged, the host's buffer never overrun.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/records/host_variables.h"
#include "host/runtime/gauge.h"
#include "tests/support/extreme_values.h"
#include "tests/support/module_paths.h"
#include "tests/support/trace_view.h"

namespace {

using gaugetest::INF;

// Sets the host's count variable, runs an update, and reads back the text and the value that the
// update left in the string element's state. The fixture's tests share that path on a gauge
// already installed and initialised. The lifecycle test instead runs every routine once on its own
// gauge and compares the complete list of calls the module makes to the host.
struct CountCase {
  double count;
  const char* text;
};

class RocketCounter : public ::testing::Test {
 protected:
  void SetUp() override {
    gauge.install();
    gauge.initialize();
  }
  void TearDown() override { gauge.kill(); }

  // Element 0 is the background and 1 the count string. This is a reference into the gauge's
  // state, so it is read again after each update.
  const gaugehost::ElementState& count_string() const { return gauge.state_at(1); }

  gaugehost::Host host;
  gaugehost::Gauge gauge{host, gaugetest::module_path("rockets")};
};

TEST_F(RocketCounter, ShowsTheCountAsTwoCharacters) {
  // The fraction is dropped towards zero: 9.99 gives "09", and -0.7 gives "00" with no sign. Whole
  // numbers from -9 to 99 fit in two characters, and anything beyond takes the nearer end, so -10
  // shows "-9". 2147483648 and -2147483649 lie just outside a signed 32-bit integer, where
  // converting before limiting the range would go wrong.
  const CountCase cases[] = {
      // As the gauge defines them.
      {0, "00"},
      {7, "07"},
      {42, "42"},
      {99, "99"},
      {9.99, "09"},
      {-0.7, "00"},
      {-0.0, "00"},
      {-1, "-1"},
      {-5, "-5"},
      {-9, "-9"},
      {-9.99, "-9"},
      {99.99, "99"},
      // Beyond two characters: saturated; not a number: dashes.
      {100, "99"},
      {12345, "99"},
      {2147483648.0, "99"},
      {1e300, "99"},
      {INF, "99"},
      {-10, "-9"},
      {-10.5, "-9"},
      {-2147483649.0, "-9"},
      {-1e300, "-9"},
      {-INF, "-9"},
      {std::nan(""), "--"},
  };
  for (const CountCase& c : cases) {
    host.set_var(HOST_VAR_ROCKET_COUNT, c.count);
    gauge.update();
    EXPECT_EQ(count_string().text, c.text) << "count " << c.count;
  }
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

TEST_F(RocketCounter, ReturnsItsArgumentBitForBit) {
  // Counts whose text loses something: 7.9 shows as "07", yet the value handed back must still be
  // 7.9.
  for (double count : {7.9, -2.5, -0.0, 1e300, -INF, std::nan("")}) {
    host.set_var(HOST_VAR_ROCKET_COUNT, count);
    gauge.update();
    const double returned = count_string().value;
    // Compared as bytes, because == cannot tell -0.0 from 0.0 and is false for a NaN against
    // itself.
    EXPECT_EQ(std::memcmp(&returned, &count, sizeof count), 0) << count;
  }
}

TEST_F(RocketCounter, OnlyTheCountDrivesTheText) {
  host.set_var(HOST_VAR_ROCKET_COUNT, 3);
  // A number that also fits in two characters, so the text would read "77" if this variable had
  // any say.
  host.set_var_int(HOST_VAR_WHOLE_NUMBER, 77);
  gauge.update();
  EXPECT_EQ(count_string().text, "03");
}

TEST(RocketCounterLifecycle, InstallAndKillMakeOneHostCallEach) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("rockets"));
  const uint64_t root = gaugetest::address_bits(gauge.root());
  const RESOURCE_HANDLE handle = gauge.library().resource_handle();
  gauge.module_init();
  gauge.query();
  gauge.install(handle);
  gauge.initialize();
  gauge.update();
  gauge.generate(3);
  gauge.draw();
  gauge.kill();
  gauge.module_deinit();
  using gaugetest::Call;
  // One call for each routine except module_init and module_deinit, which make none. With no mouse
  // list there is nothing to register, and the update makes no lookup_var call of its own.
  EXPECT_EQ(gaugetest::module_calls(host), (std::vector<Call>{
                                               {"element_list_query", {root}},
                                               {"element_list_install", {root, handle}},
                                               {"element_list_initialize", {root}},
                                               {"element_list_update", {root}},
                                               {"element_list_generate", {root, 3}},
                                               {"element_list_plot", {root}},
                                               {"element_list_kill", {root}},
                                           }));
  EXPECT_TRUE(host.problems().empty());
}

}  // namespace
