// The flap indicator through our host: the needle's clamp, the lit face's
// hidden bit, the click areas and the lever, and what the gauge asks of the
// host from install to kill.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

// Bit 30 of image_flags. The lit face's callback may move this bit and no other, so the tests mask
// with ~HIDDEN to hold the remaining 31 to their old state.
constexpr UINT32 HIDDEN = 0x40000000;

// The module's calls and the host's calls into it, in order, each marked
// with its direction.
std::vector<Call> both_ways(const gaugehost::Host& host, size_t from = 0) {
  std::vector<Call> calls;
  for (size_t i = from; i < host.trace().size(); ++i) {
    const gaugehost::TraceEntry& e = host.trace()[i];
    const bool to_host = e.direction == gaugehost::TraceEntry::Direction::ModuleToHost;
    calls.push_back({(to_host ? "< " : "> ") + e.name, e.args});
  }
  return calls;
}

// A test starts with the gauge installed and initialized and ends with kill. Problems are checked
// after kill, so that one reported during kill fails the test too; front() is reached only when
// that check fails, when the list is not empty.
class FlapIndicator : public ::testing::Test {
 protected:
  void SetUp() override {
    gauge.install();
    gauge.initialize();
  }
  void TearDown() override {
    gauge.kill();
    EXPECT_TRUE(host.problems().empty()) << host.problems().front();
  }

  // These casts rely on the header being the first member of a record. The tree is a chain:
  // next_list[0] of the background is the lit face, and next_list[0] of the lit face is the
  // needle.
  ELEMENT_STATIC_IMAGE* background() const { return reinterpret_cast<ELEMENT_STATIC_IMAGE*>(gauge.root()); }
  ELEMENT_ICON* lit_face() const {
    return reinterpret_cast<ELEMENT_ICON*>(background()->header.next_list[0]);
  }
  ELEMENT_NEEDLE* needle() const {
    return reinterpret_cast<ELEMENT_NEEDLE*>(lit_face()->header.next_list[0]);
  }
  double needle_value() const { return gauge.state(&needle()->header)->value; }
  double lit_face_value() const { return gauge.state(&lit_face()->header)->value; }

  // Declared before the gauge, which is built with it: members are destroyed in reverse order, so
  // the host outlives the gauge.
  gaugehost::Host host;
  gaugehost::Gauge gauge{host, gaugetest::module_path("merrowdial")};
};

TEST_F(FlapIndicator, NeedleHoldsTheFlapPositionOnItsScale) {
  struct NeedleCase {
    double position;
    double shown;
  };
  const NeedleCase cases[] = {
      // Within the scale, fractions and negative zero pass as they are.
      {0.0, 0.0},
      {-0.0, -0.0},
      {0.5, 0.5},
      {8192.0, 8192.0},
      {8191.75, 8191.75},
      {16383.0, 16383.0},
      {5e-324, 5e-324},
      {std::nextafter(16383.0, 0.0), std::nextafter(16383.0, 0.0)},
      // Beyond full flap.
      {std::nextafter(16383.0, INF), 16383.0},
      {16384.0, 16383.0},
      {1e300, 16383.0},
      {INF, 16383.0},
      // Below UP, and no number at all.
      {-5e-324, 0.0},
      {-1.0, 0.0},
      {-16383.0, 0.0},
      {-INF, 0.0},
      {NaN, 0.0},
      {-NaN, 0.0},
  };
  for (const NeedleCase& c : cases) {
    host.set_var(HOST_VAR_FLAP_POSITION, c.position);
    gauge.update();
    // Bits are compared because == takes -0.0 for 0.0 and never matches a NaN. So -0.0 has to come
    // through with its sign, while -1.0 and NaN have to give positive zero.
    EXPECT_EQ(bits(needle_value()), bits(c.shown))
        << "position " << c.position << " showed " << needle_value();
    // The clamp touches the returned value alone: at 16384.0 the needle shows 16383.0 while its
    // source still holds 16384.0.
    EXPECT_EQ(bits(needle()->source.value.f), bits(c.position)) << "the callback wrote its variable";
  }
}

TEST_F(FlapIndicator, LitFaceShowsWhileTheLightIsNonZero) {
  struct LightCase {
    double light;
    bool hidden;
  };
  // NaN counts as dark although NaN != 0.0 is true in C++, so a bare comparison with zero would
  // not pass. 5e-324 counts as lit, which it would not if it were narrowed to float on the way.
  const LightCase cases[] = {
      {0.0, true},   {-0.0, true}, {NaN, true},     {-NaN, true}, {1.0, false},
      {-1.0, false}, {0.5, false}, {5e-324, false}, {INF, false}, {-INF, false},
  };
  // Whatever the other flag bits hold, only the hidden bit moves; start from
  // both states of it so it is seen both set and cleared.
  const UINT32 record_flags = lit_face()->header.image_flags;
  for (UINT32 start : {record_flags, record_flags | HIDDEN, ~HIDDEN, ~UINT32{0}, UINT32{0}, HIDDEN}) {
    for (const LightCase& c : cases) {
      lit_face()->header.image_flags = start;
      host.set_var(HOST_VAR_PANEL_LIGHT, c.light);
      gauge.update();
      // From ~HIDDEN, 0xBFFFFFFF, a dark light gives 0xFFFFFFFF; from HIDDEN alone, a lit one
      // gives 0.
      const UINT32 expected = (start & ~HIDDEN) | (c.hidden ? HIDDEN : 0);
      EXPECT_EQ(lit_face()->header.image_flags, expected) << "light " << c.light << " from flags " << start;
    }
  }
  lit_face()->header.image_flags = record_flags;
}

TEST_F(FlapIndicator, LitFaceHandsBackTheWholeNumberOfItsVariable) {
  // The pairs set the two inputs against each other: 5 with the light at 0.0 must hide the face, 0
  // with the light at 1.0 must show it. A double holds both limits of SINT32 exactly, so their
  // bits can be compared.
  struct ReturnCase {
    SINT32 stored;
    double light;
  };
  // The returned value is token 1's; the light alone decides the face.
  for (const ReturnCase& c : {ReturnCase{5, 0.0}, ReturnCase{5, 1.0}, ReturnCase{0, 1.0}, ReturnCase{-7, 0.0},
                              ReturnCase{std::numeric_limits<SINT32>::min(), 1.0},
                              ReturnCase{std::numeric_limits<SINT32>::max(), 0.0}}) {
    host.set_var_int(HOST_VAR_WHOLE_NUMBER, c.stored);
    host.set_var(HOST_VAR_PANEL_LIGHT, c.light);
    gauge.update();
    EXPECT_EQ(bits(lit_face_value()), bits(static_cast<double>(c.stored))) << "stored " << c.stored;
    EXPECT_EQ((lit_face()->header.image_flags & HIDDEN) != 0, c.light == 0.0) << "stored " << c.stored;
  }
  // Only the first four bytes count: 1.0 has none set there, 2^-1074 only its lowest.
  for (const auto& [stored, returned] : {std::pair{1.0, 0.0}, std::pair{5e-324, 1.0}, std::pair{-2.0, 0.0}}) {
    // The low 32 bits of 1.0 (0x3FF0000000000000) are 0, those of 5e-324 (0x1) are 1 and those of
    // -2.0 (0xC000000000000000) are 0. Converting the double instead would give 1, 0 and -2.
    host.set_var(HOST_VAR_WHOLE_NUMBER, stored);
    gauge.update();
    EXPECT_EQ(bits(lit_face_value()), bits(returned)) << "stored " << stored;
  }
}

TEST_F(FlapIndicator, LitFaceLooksUpTheLightEachTime) {
  const size_t mark = host.trace().size();
  gauge.update();
  gauge.update();
  const std::vector<Call> calls = both_ways(host, mark);
  ASSERT_EQ(calls.size(), 10u);
  // One update in order, the lit face's callback before that of its child. The address given to
  // lookup_var is copied from the trace, since no element leads to that variable; the checks after
  // the loop pin it down.
  const Call update[] = {
      {"> gauge_update", {}},
      {"< element_list_update", {address_bits(gauge.root())}},
      {"> icon callback", {address_bits(&lit_face()->source)}},
      {"< lookup_var", calls[3].args},
      {"> needle callback", {address_bits(&needle()->source)}},
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], update[i % 5]) << "call " << i;
  // The same variable as at install, naming the light.
  const auto* light = reinterpret_cast<const MODULE_VAR*>(static_cast<uintptr_t>(calls[3].args.at(0)));
  EXPECT_EQ(light->token, 10u);
  EXPECT_EQ(calls[8].args, calls[3].args);
  // Entry 0 is element_list_install from SetUp and entry 1 the lookup after it, so install and
  // both updates name the same address.
  EXPECT_EQ(module_calls(host)[1], (Call{"lookup_var", calls[3].args}));
}

struct ClickCase {
  SINT32 x, y;
  std::optional<gaugehost::KeyEvent> event;
};

void expect_clicks(gaugehost::Gauge& gauge, std::initializer_list<ClickCase> cases) {
  gaugehost::Host& host = gauge.host();
  for (const ClickCase& c : cases) {
    host.clear_log();
    gauge.click(c.x, c.y);
    const std::string where = "click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
    if (!c.event) {
      EXPECT_TRUE(host.events().empty()) << where << " sent " << gaugehost::hex(host.events().front().id);
      continue;
    }
    // A failed ASSERT leaves only this helper, not the test that called it: the remaining cases
    // are skipped, but a caller that changed the image still puts it back.
    ASSERT_EQ(host.events().size(), 1u) << where;
    const gaugehost::KeyEvent& sent = host.events().front();
    EXPECT_EQ(sent.id, c.event->id) << where;
    EXPECT_EQ(sent.value, c.event->value) << where;
    EXPECT_EQ(sent.from_module, c.event->from_module) << where;
  }
}

// The last member is from_module: false where the host sends the event of a click area, true where
// the gauge sends its own with a position.
constexpr gaugehost::KeyEvent flaps_up{0x1003B, 0, false};
constexpr gaugehost::KeyEvent flaps_down{0x10043, 0, false};
constexpr gaugehost::KeyEvent lever(uint32_t position) { return {0x100A2, position, true}; }

TEST_F(FlapIndicator, ClicksRaiseLowerAndSetTheFlaps) {
  // An area includes its origin but not the pixel at origin plus size. The lever covers x 101 to
  // 200 and y 0 to 199, and the upper left area ends at x = 99, which leaves x = 100 to neither.
  // Lever positions round up: 51 * 16383 / 204 = 4095.75 gives 4096.
  expect_clicks(gauge, {
                           // The two event areas: the host sends their events.
                           {50, 25, flaps_up},
                           {0, 0, flaps_up},
                           {99, 49, flaps_up},
                           {50, 175, flaps_down},
                           {0, 150, flaps_down},
                           {99, 199, flaps_down},
                           // The lever: the gauge sends the position of the click's height.
                           {101, 0, lever(0)},
                           {150, 1, lever(81)},
                           {200, 51, lever(4096)},
                           {150, 102, lever(8192)},
                           {150, 153, lever(12288)},
                           {150, 199, lever(15982)},
                           // The left half between them, the gap at x = 100, and outside.
                           {50, 50, {}},
                           {50, 100, {}},
                           {0, 149, {}},
                           {99, 149, {}},
                           {100, 25, {}},
                           {100, 175, {}},
                           {150, 200, {}},
                           {201, 100, {}},
                           {-1, 10, {}},
                           {50, -1, {}},
                       });
}

TEST_F(FlapIndicator, LeverScalesByTheBackgroundTheHostLoaded) {
  LOADED_IMAGE* image = background()->loaded_image;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size.height, 204);
  // Changing the loaded image shows that the height is read at the click: y = 1 now comes to
  // 163.83 and gives 164 instead of 81. The click area keeps its 200 pixels, so y = 150 still
  // reaches the lever and is held to 16383.
  image->size.height = 100;
  expect_clicks(gauge, {{150, 0, lever(0)},
                        {150, 1, lever(164)},
                        {150, 50, lever(8192)},
                        {150, 100, lever(16383)},
                        {150, 150, lever(16383)}});
  // With no height there is nothing to divide by: y = 0 stays at 0 and y = 1 already lies past the
  // end of the scale.
  image->size.height = 0;
  expect_clicks(gauge, {{150, 0, lever(0)}, {150, 1, lever(16383)}});
  image->size.height = 204;
}

// Runs without the fixture, so that module_init, query and module_deinit belong to the sequence
// too.
TEST(FlapIndicatorLifecycle, EveryRoutineWithTheGaugesSteps) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("merrowdial"));
  const uint64_t root = address_bits(gauge.root());
  const uint64_t header = address_bits(&gauge.header());
  const RESOURCE_HANDLE handle = gauge.library().resource_handle();
  const auto* background = reinterpret_cast<const ELEMENT_STATIC_IMAGE*>(gauge.root());

  gauge.module_init();
  gauge.query();
  gauge.install(handle);
  ASSERT_NE(background->loaded_image, nullptr);
  const uint64_t size = address_bits(&background->loaded_image->size);
  ASSERT_EQ(gauge.mouse_list().size(), 6u);
  const uint64_t mouse_list = address_bits(gauge.mouse_list().front());
  gauge.initialize();
  const std::vector<Call> calls = module_calls(host);
  ASSERT_GE(calls.size(), 3u);
  // The light variable: the module's own, outside every element.
  const uint64_t light = calls[2].args.at(0);
  EXPECT_EQ(reinterpret_cast<const MODULE_VAR*>(static_cast<uintptr_t>(light))->token, 10u);
  for (const gaugehost::ElementState& s : gauge.elements()) {
    const uint64_t element = address_bits(s.element);
    const uint64_t end = element + (s.element->kind == ELEMENT_KIND_NEEDLE ? sizeof(ELEMENT_NEEDLE)
                                    : s.element->kind == ELEMENT_KIND_ICON ? sizeof(ELEMENT_ICON)
                                                                           : sizeof(ELEMENT_STATIC_IMAGE));
    EXPECT_FALSE(light >= element && light < end) << "the light variable lies inside an element";
  }

  host.set_var(HOST_VAR_FLAP_POSITION, 4000.0);
  gauge.update();
  gauge.generate(0xFFFFFFFF);
  gauge.draw();
  gauge.kill();
  gauge.module_deinit();
  // module_init and module_deinit call nothing in the host, so they leave no entry. The second
  // lookup_var comes from the lit face's callback during element_list_update. At the end the mouse
  // list is unregistered before the elements are killed.
  const std::vector<Call> expected = {
      {"element_list_query", {root}},
      {"element_list_install", {root, handle}},
      {"lookup_var", {light}},
      {"mouse_list_install", {mouse_list, header, size}},
      {"mouse_list_register", {mouse_list, header}},
      {"element_list_initialize", {root}},
      {"element_list_update", {root}},
      {"lookup_var", {light}},
      {"element_list_generate", {root, 0xFFFFFFFF}},
      {"element_list_plot", {root}},
      {"mouse_list_unregister", {mouse_list, header}},
      {"element_list_kill", {root}},
  };
  EXPECT_EQ(module_calls(host), expected);
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
