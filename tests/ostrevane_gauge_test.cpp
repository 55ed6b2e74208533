// The radio compass through our host: the needle shows the direction as the
// host delivers it, the direction variable is set up once, and nothing on the
// gauge answers a click.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "frame/records/host_variables.h"
#include "host/runtime/gauge.h"
#include "tests/support/extreme_values.h"
#include "tests/support/module_paths.h"
#include "tests/support/trace_view.h"

using gaugetest::address_bits;
using gaugetest::Call;
using gaugetest::module_calls;

namespace {

using gaugetest::bits;
using gaugetest::INF;
using gaugetest::NaN;

// Drives the compass through its host routines and compares the needle's value and the traced
// calls with exact expectations. The fixture's tests start from a gauge already installed and
// initialised; teardown kills it and then looks at the problems the host recorded. The lifecycle
// test builds its own host and gauge, because it checks the calls from the very first routine.
// Traced arguments are plain 64-bit numbers, so this helper turns one back into a pointer to read
// the variable's token.
const MODULE_VAR* var_at(uint64_t address) {
  return reinterpret_cast<const MODULE_VAR*>(static_cast<uintptr_t>(address));
}

class RadioCompass : public ::testing::Test {
 protected:
  void SetUp() override {
    gauge.install();
    gauge.initialize();
  }
  void TearDown() override {
    gauge.kill();
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(host.problems().empty()) << host.problems().front();
  }

  const ELEMENT_NEEDLE* needle() const {
    // Root is the background, its first child the face, and the face's first child the needle; the
    // cast relies on that chain.
    return reinterpret_cast<const ELEMENT_NEEDLE*>(gauge.root()->next_list[0]->next_list[0]);
  }
  double needle_value() const { return gauge.state(&needle()->header)->value; }

  // Declared before the gauge, which is built from it; members are destroyed in reverse, so the
  // host outlives the gauge.
  gaugehost::Host host;
  gaugehost::Gauge gauge{host, gaugetest::module_path("ostrevane")};
};

TEST_F(RadioCompass, NeedleShowsTheDirectionUnchanged) {
  // Values such as 359.5, 720 and -5 lie off the needle's scale of 0 to 359, so any wrapping or
  // clamping on the way would show.
  const double directions[] = {0.0,  180.0, 270.0,  359.0, 359.5, 360.0,  720.0, -5.0,
                               -0.0, 1e300, -1e300, INF,   -INF,  5e-324, NaN,   -NaN};
  // The needle's own variable has no say, whatever it holds.
  const SINT32 own[] = {0, 1, 270, -1, std::numeric_limits<SINT32>::min()};
  for (double direction : directions) {
    for (SINT32 value : own) {
      host.set_var(HOST_VAR_HEADING, direction);
      host.set_var_int(HOST_VAR_WHOLE_NUMBER, value);
      gauge.update();
      // Compared as bits, since == would take -0.0 for 0.0 and would fail a NaN even against
      // itself.
      EXPECT_EQ(bits(needle_value()), bits(direction)) << "direction " << direction << ", token 1 " << value;
    }
  }
}

TEST_F(RadioCompass, NeedleReadsTheDirectionVariableEachTime) {
  host.set_var(HOST_VAR_HEADING, 90.0);
  // Taken after set_var, so only what the two updates add to the trace is compared.
  const size_t mark = host.trace().size();
  gauge.update();
  gauge.update();
  std::vector<Call> calls;
  for (size_t i = mark; i < host.trace().size(); ++i) {
    const gaugehost::TraceEntry& e = host.trace()[i];
    const bool to_host = e.direction == gaugehost::TraceEntry::Direction::ModuleToHost;
    calls.push_back({(to_host ? "< " : "> ") + e.name, e.args});
  }
  // The variable initialised at initialisation, naming the direction.
  const uint64_t direction = module_calls(host).at(4).args.at(0);
  // Index 4 because install makes three calls (the element list, then the mouse list's install and
  // register) and initialize makes element_list_initialize before this one. The lifecycle test
  // also calls query first, so there the same call is at index 5.
  EXPECT_EQ(module_calls(host).at(4).name, "initialize_var");
  EXPECT_EQ(var_at(direction)->token, 86u);
  // One update in full: the host enters the module, the module hands its element list back, the
  // host calls the needle's callback during that call, and the callback looks the direction up.
  const Call update[] = {
      {"> gauge_update", {}},
      {"< element_list_update", {address_bits(gauge.root())}},
      {"> needle callback", {address_bits(&needle()->source)}},
      {"< lookup_var", {direction}},
  };
  // Two updates of four entries make eight, and entry 5 is checked against update[1]. A lookup in
  // both rounds shows that the value is not kept from the first.
  ASSERT_EQ(calls.size(), 2 * std::size(update));
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i], update[i % std::size(update)]) << "call " << i;
}

TEST_F(RadioCompass, NoClickSendsAnything) {
  // The corners, the centre and the top of the scale, with {272, 272} and {-1, -1} just outside
  // the 272 by 272 face.
  const PIXPOINT points[] = {{0, 0},   {136, 136}, {271, 271}, {271, 0},
                             {0, 271}, {272, 272}, {-1, -1},   {136, 36}};
  for (const PIXPOINT& p : points) {
    // Without this the calls made by install and initialize would still be in the log, and the
    // check for no module calls would fail.
    host.clear_log();
    EXPECT_FALSE(gauge.click(p.x, p.y).has_value()) << "(" << p.x << ", " << p.y << ")";
    EXPECT_TRUE(host.events().empty()) << "(" << p.x << ", " << p.y << ")";
    EXPECT_TRUE(module_calls(host).empty()) << "(" << p.x << ", " << p.y << ")";
  }
}

TEST(RadioCompassLifecycle, EveryRoutineWithTheGaugesSteps) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("ostrevane"));
  const uint64_t root = address_bits(gauge.root());
  const uint64_t header = address_bits(&gauge.header());
  const RESOURCE_HANDLE handle = gauge.library().resource_handle();
  const auto* background = reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(gauge.root());

  gauge.module_init();
  gauge.query();
  gauge.install(handle);
  // The image is there to read only after install, and its size is an argument expected of
  // mouse_list_install below.
  ASSERT_NE(background->loaded_image, nullptr);
  const uint64_t size = address_bits(&background->loaded_image->size);
  ASSERT_EQ(gauge.mouse_list().size(), 3u);
  const uint64_t mouse_list = address_bits(gauge.mouse_list().front());
  gauge.initialize();
  const std::vector<Call> calls = module_calls(host);
  ASSERT_EQ(calls.size(), 6u);
  const uint64_t direction = calls[5].args.at(0);
  EXPECT_EQ(var_at(direction)->token, 86u);

  for (double value : {10.0, 20.0, 30.0}) {
    host.set_var(HOST_VAR_HEADING, value);
    gauge.update();
  }
  // The top bit is set, so the value must reach element_list_generate with all its 32 bits intact.
  gauge.generate(0x80000001);
  gauge.draw();
  gauge.kill();
  gauge.module_deinit();
  // module_init and module_deinit add no calls. initialize_var appears once although three updates
  // follow, and the mouse list is unregistered before the elements are killed.
  const std::vector<Call> expected = {
      {"element_list_query", {root}},
      {"element_list_install", {root, handle}},
      {"mouse_list_install", {mouse_list, header, size}},
      {"mouse_list_register", {mouse_list, header}},
      {"element_list_initialize", {root}},
      {"initialize_var", {direction}},
      {"element_list_update", {root}},
      {"lookup_var", {direction}},
      {"element_list_update", {root}},
      {"lookup_var", {direction}},
      {"element_list_update", {root}},
      {"lookup_var", {direction}},
      {"element_list_generate", {root, 0x80000001}},
      {"element_list_plot", {root}},
      {"mouse_list_unregister", {mouse_list, header}},
      {"element_list_kill", {root}},
  };
  EXPECT_EQ(module_calls(host), expected);
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
