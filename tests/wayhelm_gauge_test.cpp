// The navigator through our host: its records as the host reads them, the
// display dark until the power button, the buttons stepping and wrapping the
// selection with one event each before they act, and the arrow and distance
// for real positions. In the Windows build this drives the real wayhelm.gau.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#include <float.h>
#endif

#include "frame/records/host_variables.h"
#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"
#include "tests/support/trace_view.h"

namespace {

constexpr UINT32 BUTTON_EVENT = 0x10000;
const PIXPOINT POWER{15, 99}, PREVIOUS{80, 99}, NEXT{110, 99}, GLOBE{46, 99}, DISPLAY{60, 40};

class Navigator : public ::testing::Test {
 protected:
  void SetUp() override {
    gauge.module_init();
    gauge.install();
    gauge.initialize();
  }
  void TearDown() override {
    gauge.kill();
    EXPECT_TRUE(host.problems().empty()) << host.problems().front();
  }

  ELEMENT_HEADER* element(size_t index) const { return gauge.state_at(index).element; }
  ELEMENT_STRING* distance_string() const { return reinterpret_cast<ELEMENT_STRING*>(element(1)); }
  ELEMENT_STRING* name_string() const { return reinterpret_cast<ELEMENT_STRING*>(element(2)); }
  const std::string& distance_text() const { return gauge.state_at(1).text; }
  const std::string& name_text() const { return gauge.state_at(2).text; }
  double bearing() const { return gauge.state_at(3).group_value[2]; }
  double selection() const { return name_string()->source[0].value.f; }
  bool hidden(size_t index) const { return (element(index)->image_flags & IMAGE_HIDDEN) != 0; }
  bool display_shown() const { return !hidden(1) && !hidden(2) && !hidden(3); }
  bool display_dark() const { return hidden(1) && hidden(2) && hidden(3); }

  void press(PIXPOINT where, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(gauge.click(where.x, where.y).has_value());
  }
  void select(int index) {
    press(NEXT, (index - static_cast<int>(selection()) + 102) % 102);
    ASSERT_EQ(selection(), index);
  }
  void fly(double latitude, double longitude, double heading) {
    host.set_var(HOST_VAR_LATITUDE, latitude);
    host.set_var(HOST_VAR_LONGITUDE, longitude);
    host.set_var(HOST_VAR_HEADING, heading);
    gauge.update();
  }

  gaugehost::Host host;
  gaugehost::Gauge gauge{host, gaugetest::module_path("wayhelm")};
};

TEST_F(Navigator, StartsDarkWithTheFirstNameAlreadyWritten) {
  EXPECT_EQ(selection(), 0.0);
  gauge.update();
  EXPECT_TRUE(display_dark());
  EXPECT_EQ(name_text(), "ABBEVILLE");
  EXPECT_FALSE(hidden(0)) << "the face is always drawn";
}

TEST_F(Navigator, PowerButtonTogglesTheDisplay) {
  press(POWER);
  gauge.update();
  EXPECT_TRUE(display_shown());
  press(POWER);
  gauge.update();
  EXPECT_TRUE(display_dark());
  press(POWER);
  gauge.update();
  EXPECT_TRUE(display_shown());
}

TEST_F(Navigator, ButtonsStepAndWrapTheSelection) {
  press(PREVIOUS);
  gauge.update();
  EXPECT_EQ(selection(), 101.0);
  EXPECT_EQ(name_text(), "YK LIQUOR");
  press(NEXT);
  gauge.update();
  EXPECT_EQ(selection(), 0.0);
  EXPECT_EQ(name_text(), "ABBEVILLE");
  select(77);
  gauge.update();
  EXPECT_EQ(name_text(), "POOH     ") << "always nine characters";
  press(NEXT, 102);
  EXPECT_EQ(selection(), 77.0);
  press(PREVIOUS, 102);
  EXPECT_EQ(selection(), 77.0);
}

TEST_F(Navigator, SteppingWhileDarkShowsTheNewEntryWhenSwitchedOn) {
  const double entry20_latitude = 5665559, entry20_longitude = 23605750.0 * 65536;
  fly(entry20_latitude, entry20_longitude, 0);
  select(20);
  gauge.update();
  EXPECT_TRUE(display_dark());
  press(POWER);
  gauge.update();
  EXPECT_TRUE(display_shown());
  EXPECT_EQ(name_text(), "CALAIS   ");
  EXPECT_EQ(distance_text(), " 0.0");
  EXPECT_EQ(bearing(), 90.0) << "at the waypoint the arrow reads 90 less the heading";
}

// Each press sends exactly one event 0x10000 with value 0, before its effect:
// the host's key-event service looks at the gauge's state when it is called.
struct Seen {
  double selection;
  bool name_hidden;
};
std::vector<Seen> seen_at_event;
ELEMENT_STRING* watched_name = nullptr;

void GAUGE_CALL watching_trigger_key_event(UINT32 id, UINT32 value) {
  // The name callback re-reads the power state into the hidden bit.
  watched_name->callback(0.0);
  seen_at_event.push_back(
      {watched_name->source[0].value.f, (watched_name->header.image_flags & IMAGE_HIDDEN) != 0});
  gaugehost::Host::current().send_event(id, value, true);
}

TEST_F(Navigator, EachPressSendsOneEventBeforeItActs) {
  gauge.update();  // gives the name string its buffer
  static PANELS watching;
  watching = *host.panels();
  watching.trigger_key_event = watching_trigger_key_event;
  gauge.import_table().panels = &watching;
  watched_name = name_string();
  seen_at_event.clear();

  press(NEXT);
  press(NEXT);
  press(PREVIOUS);
  press(POWER);
  gauge.import_table().panels = host.panels();

  ASSERT_EQ(host.events().size(), 4u);
  for (const gaugehost::KeyEvent& e : host.events()) {
    EXPECT_EQ(e.id, BUTTON_EVENT);
    EXPECT_EQ(e.value, 0u);
    EXPECT_TRUE(e.from_module);
  }
  ASSERT_EQ(seen_at_event.size(), 4u);
  EXPECT_EQ(seen_at_event[0].selection, 0.0);
  EXPECT_EQ(seen_at_event[1].selection, 1.0);
  EXPECT_EQ(seen_at_event[2].selection, 2.0);
  EXPECT_TRUE(seen_at_event[3].name_hidden) << "the power was still off when the event went";
}

TEST_F(Navigator, TheGlobeAndTheDisplaySendNothing) {
  EXPECT_EQ(gauge.click(GLOBE.x, GLOBE.y), std::nullopt);
  EXPECT_EQ(gauge.click(DISPLAY.x, DISPLAY.y), std::nullopt);
  EXPECT_TRUE(host.events().empty());
  EXPECT_EQ(selection(), 0.0);
}

TEST_F(Navigator, BearingLooksUpPositionAndHeadingInOrderAndDistanceCallsNothing) {
  const size_t mark = host.trace().size();
  gauge.update();
  std::vector<std::string> notes;
  for (size_t i = mark; i < host.trace().size(); ++i)
    if (host.trace()[i].name == "lookup_var" || host.trace()[i].name == "initialize_var")
      notes.push_back(host.trace()[i].name + " " + host.trace()[i].note);
  EXPECT_EQ(notes,
            (std::vector<std::string>{"lookup_var token 71", "lookup_var token 72", "lookup_var token 86"}));
}

struct Flight {
  int selection;
  double latitude, longitude, heading;
  double bearing;
  const char* distance;  // null where only the direction is defined exactly
};

// Host longitude units for a number of degrees east.
constexpr double degrees_east(double degrees) { return degrees * 281474976710656.0 / 360; }

// Positions whose results the navigator's arithmetic defines exactly.
const Flight FLIGHTS[] = {
    // From entry 74 to entry 44, both south of the equator.
    {44, -1000545, 1898153506.0 * 65536, 0, 110, "  67"},
    // 50 N 1 E to a western waypoint beyond the half turn: reflected, then west.
    {45, 10001750.0 * 50 / 90, degrees_east(1), 0, 257, "7700"},
    // At the waypoint itself, heading 30.
    {0, 5574463, 21229599.0 * 65536, 30, 60, " 0.0"},
    // Across the 180th meridian on the waypoint's own latitude: from 181 E the
    // waypoint at 160 E lies due west, from 179 E the one at 160 W due east.
    {44, -1045430, degrees_east(181), 0, 271, nullptr},
    {71, 2428542, degrees_east(179), 0, 90, nullptr},
};

TEST_F(Navigator, ArrowAndDistanceForRealPositions) {
  press(POWER);
  for (const Flight& f : FLIGHTS) {
    select(f.selection);
    fly(f.latitude, f.longitude, f.heading);
    EXPECT_EQ(bearing(), f.bearing) << "selection " << f.selection;
    if (f.distance != nullptr) {
      EXPECT_EQ(distance_text(), f.distance) << "selection " << f.selection;
    }
  }
  EXPECT_TRUE(display_shown());
}

TEST_F(Navigator, HostileValuesKeepTheTextsInTheirBuffers) {
  const double inf = std::numeric_limits<double>::infinity();
  press(POWER);
  for (double v : {std::nan(""), inf, -inf, 1e300, -1e300})
    for (int which = 0; which < 3; ++which) {
      fly(which == 0 ? v : 5574463, which == 1 ? v : 0.0, which == 2 ? v : 0.0);
      EXPECT_LE(distance_text().size(), 4u);
      EXPECT_TRUE(std::isfinite(bearing()));
    }
}

#if defined(_WIN32)
// The host process may run the x87 with 64-bit mantissas; the module's
// results must not change with it.
TEST_F(Navigator, ResultsDoNotDependOnTheHostsX87Precision) {
  press(POWER);
  std::vector<std::string> results[2];
  const unsigned precisions[2] = {_PC_53, _PC_64};
  const unsigned saved = _controlfp(0, 0);
  for (int p = 0; p < 2; ++p) {
    _controlfp(precisions[p], _MCW_PC);
    for (int selection : {0, 9, 44, 45, 51, 71, 74, 101})
      for (double heading : {0.0, 90.0, 350.0, 359.99}) {
        select(selection);
        fly(5203009 + selection * 977.5, (selection * 3.3e9 - 1.7e14) * 3, heading);
        results[p].push_back(distance_text() + " " + std::to_string(bearing()));
      }
  }
  _controlfp(saved, _MCW_PC);
  EXPECT_EQ(results[0], results[1]);
}
#endif

}  // namespace
