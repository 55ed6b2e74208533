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

#include "host/gauge.h"
#include "tests/support/module_paths.h"
#include "tests/support/record_expect.h"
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
    host.set_var(71, latitude);
    host.set_var(72, longitude);
    host.set_var(86, heading);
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
  const char* distance;
};

// Positions whose results the navigator's arithmetic defines exactly.
const Flight FLIGHTS[] = {
    // From entry 74 to entry 44, both south of the equator.
    {44, -1000545, 1898153506.0 * 65536, 0, 110, "  67"},
    // 50 N 1 E to a western waypoint beyond the half turn: reflected, then west.
    {45, 10001750.0 * 50 / 90, 281474976710656.0 / 360, 0, 257, "7700"},
    // At the waypoint itself, heading 30.
    {0, 5574463, 21229599.0 * 65536, 30, 60, " 0.0"},
    // Across the 180th meridian, east and west of it.
    {44, 5574463, 181 * 281474976710656.0 / 360, 0, 0, nullptr},
    {71, 2428542, 179 * 281474976710656.0 / 360, 0, 0, nullptr},
};

TEST_F(Navigator, ArrowAndDistanceForRealPositions) {
  press(POWER);
  for (const Flight& f : FLIGHTS) {
    select(f.selection);
    fly(f.latitude, f.longitude, f.heading);
    if (f.distance == nullptr) continue;
    EXPECT_EQ(bearing(), f.bearing) << "selection " << f.selection;
    EXPECT_EQ(distance_text(), f.distance) << "selection " << f.selection;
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

TEST(NavigatorRecords, AsTheHostReadsThem) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("wayhelm"));
  EXPECT_STREQ(gauge.header().name, "wayhelm");
  EXPECT_EQ(gauge.header().default_size_mm, 100u);
  const ELEMENT_HEADER* background = gauge.root();
  EXPECT_EQ(background->bitmap_id, 4096);
  EXPECT_EQ(background->image_flags, 0u);

  const auto* distance = reinterpret_cast<const ELEMENT_STRING*>(background->next_list[0]);
  const auto* name = reinterpret_cast<const ELEMENT_STRING*>(distance->header.next_list[0]);
  const auto* sprite = reinterpret_cast<const ELEMENT_SPRITE*>(name->header.next_list[0]);
  struct StringRecord {
    const ELEMENT_STRING* record;
    SINT32 x, y, width, height;
    UINT32 tokens[3];
    UINT32 max_length;
  };
  for (const StringRecord& s : {StringRecord{distance, 59, 10, 58, 25, {71, 72, 1}, 4},
                                StringRecord{name, 5, 63, 112, 25, {0, 0, 1}, 9}}) {
    EXPECT_EQ(s.record->header.kind, ELEMENT_KIND_STRING);
    EXPECT_EQ(s.record->header.bitmap_id, -1);
    EXPECT_EQ(s.record->header.position.x, s.x);
    EXPECT_EQ(s.record->header.position.y, s.y);
    EXPECT_EQ(s.record->header.image_flags, 6u);
    EXPECT_EQ(s.record->header.failure_list, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.record->source[i].token, s.tokens[i]);
    EXPECT_EQ(s.record->box_size.x, s.width);
    EXPECT_EQ(s.record->box_size.y, s.height);
    EXPECT_EQ(s.record->text_colour, 0xCBCBCBu);
    EXPECT_EQ(s.record->background_colour, 0u);
    EXPECT_EQ(s.record->third_colour, 0x5C5C5Cu);
    EXPECT_STREQ(s.record->font_face, "Courier New Bold");
    EXPECT_EQ(s.record->font_weight, 400u);
    EXPECT_EQ(s.record->charset, 1u);
    EXPECT_EQ(s.record->format_flags, 0x25u);
    EXPECT_EQ(s.record->max_length, s.max_length);
  }
  EXPECT_EQ(name->source[0].value.f, 0.0);

  EXPECT_EQ(sprite->header.kind, ELEMENT_KIND_SPRITE);
  EXPECT_EQ(sprite->header.bitmap_id, 16384);
  EXPECT_EQ(sprite->header.position.x, 6);
  EXPECT_EQ(sprite->header.position.y, 10);
  EXPECT_EQ(sprite->header.offset.x, 32);
  EXPECT_EQ(sprite->header.offset.y, 36);
  EXPECT_EQ(sprite->header.image_flags, 7u);
  EXPECT_EQ(sprite->header.next_list, nullptr);
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(sprite->group[g].source.token, 0u);
    EXPECT_EQ(sprite->group[g].callback, nullptr);
    EXPECT_EQ(sprite->group[g].factor, 0.0);
  }
  EXPECT_EQ(sprite->group[2].source.token, 1u);
  EXPECT_NE(sprite->group[2].callback, nullptr);
  EXPECT_EQ(sprite->group[2].factor, -1.0);
  EXPECT_EQ(sprite->texture_factor[0], 3.5f);
  EXPECT_EQ(sprite->texture_factor[1], 3.5f);

  // The mouse list as installed.
  gauge.install();
  const gaugetest::MouseRecord areas[] = {
      {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
      {MOUSE_PARENT, {0, 0, 125, 109}, -1, 0, 0, 0, false},
      {MOUSE_CHILD, {4, 90, 22, 18}, 5, 0, 0x20000000, 0, true},
      {MOUSE_CHILD, {70, 92, 22, 15}, 2, 0, 0x20200000, 0, true},
      {MOUSE_CHILD, {99, 92, 22, 15}, 1, 0, 0x20200000, 0, true},
      {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
      {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false},
      {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, false},
  };
  gaugetest::expect_mouse_list(gauge, areas);
  gauge.kill();
}

}  // namespace
