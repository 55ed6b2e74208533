// A module may change its own records while it runs. Every pointer the host
// reads from them is checked again before it is followed: a wild one is
// reported as a problem naming the module, and nothing is called through it.
#include <gtest/gtest.h>

#include <functional>

#include "host/gauge.h"
#include "host/render/renderer.h"
#include "tests/support/module_paths.h"

namespace {

// An address in no module, as the fixtures use.
const uintptr_t WILD = 0xDEAD0000u;

template <typename T>
T wild() {
  return reinterpret_cast<T>(WILD);
}

// The sound fixture's tree: background, needle, string.
ELEMENT_NEEDLE* needle_of(gaugehost::Gauge& gauge) {
  return reinterpret_cast<ELEMENT_NEEDLE*>(gauge.root()->next_list[0]);
}
ELEMENT_STRING* string_of(gaugehost::Gauge& gauge) {
  return reinterpret_cast<ELEMENT_STRING*>(needle_of(gauge)->header.next_list[0]);
}

struct Change {
  const char* name;
  std::function<void(gaugehost::Gauge&)> change;  // what the module writes into its records
  std::function<void(gaugehost::Gauge&)> then;    // what the host does next
  const char* problem;                            // what it must report
};

// The host treats a mouse list as read-only; this fixture keeps its list in
// writable data, so the test can change it as a misbehaving module would.
MOUSERECT* writable_area(gaugehost::Gauge& g) { return const_cast<MOUSERECT*>(g.mouse_list().at(1)); }

TEST(HostileRecords, PointersChangedAtRunTimeAreReportedNotFollowed) {
  const Change changes[] = {
      {"needle callback", [](gaugehost::Gauge& g) { needle_of(g)->callback = wild<ELEMENT_CALLBACK>(); },
       [](gaugehost::Gauge& g) { g.update(); }, "needle callback is 0xdead0000, not a routine of the module"},
      {"text callback", [](gaugehost::Gauge& g) { string_of(g)->callback = wild<TEXT_CALLBACK>(); },
       [](gaugehost::Gauge& g) { g.update(); }, "text callback is 0xdead0000, not a routine of the module"},
      {"gauge routine", [](gaugehost::Gauge& g) { g.header().update = wild<GAUGE_ROUTINE>(); },
       [](gaugehost::Gauge& g) { g.update(); }, "gauge_update is 0xdead0000, not a routine of the module"},
      {"mouse function", [](gaugehost::Gauge& g) { writable_area(g)->function = wild<MOUSE_FUNCTION>(); },
       [](gaugehost::Gauge& g) { g.click(5, 5); },
       "mouse record 2's mouse function is 0xdead0000, not a routine of the module"},
      {"next list", [](gaugehost::Gauge& g) { needle_of(g)->header.next_list = wild<ELEMENT_HEADER**>(); },
       [](gaugehost::Gauge& g) {
         g.kill();
         g.install();
       },
       "its next list at 0xdead0000 runs outside the module"},
  };
  for (const Change& c : changes) {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
    gauge.install();
    gauge.update();
    ASSERT_TRUE(host.problems().empty()) << c.name << ": " << host.problems().front();
    // Kept to be put back: the module stays loaded while the test runs.
    const ELEMENT_NEEDLE needle = *needle_of(gauge);
    const ELEMENT_STRING string = *string_of(gauge);
    const GAUGEHDR header = gauge.header();
    const MOUSERECT area = *gauge.mouse_list().at(1);

    c.change(gauge);
    c.then(gauge);
    ASSERT_FALSE(host.problems().empty()) << c.name;
    EXPECT_NE(host.problems().back().find("hostile_sound"), std::string::npos) << host.problems().back();
    EXPECT_NE(host.problems().back().find(c.problem), std::string::npos)
        << c.name << ": " << host.problems().back();

    *needle_of(gauge) = needle;
    *string_of(gauge) = string;
    gauge.header() = header;
    *writable_area(gauge) = area;
    gauge.kill();
  }
}

// What a module may change at run time, and what it may not: each change of
// the second kind is a problem naming the record and the field once the host
// compares the records with what it validated.
TEST(HostileRecords, ChangesBeyondWhatAModuleMayMakeNameTheRecordAndField) {
  struct RunTimeChange {
    const char* name;
    std::function<void(gaugehost::Gauge&)> change;
    const char* problem;  // null: a change the module may make
  };
  const RunTimeChange changes[] = {
      {"hidden bit", [](gaugehost::Gauge& g) { needle_of(g)->header.image_flags |= IMAGE_HIDDEN; }, nullptr},
      {"token-0 value", [](gaugehost::Gauge& g) { string_of(g)->source[1].value.f = 44.0; }, nullptr},
      {"other image flags", [](gaugehost::Gauge& g) { needle_of(g)->header.image_flags |= 0x4000; },
       "needle at (16, 8) changed its image flags beyond the hidden bit at run time"},
      {"position", [](gaugehost::Gauge& g) { string_of(g)->header.position.x = 7; },
       "string at (1, 1) changed its position at run time"},
      {"token", [](gaugehost::Gauge& g) { needle_of(g)->source.token = 87; },
       "needle at (16, 8) changed its source variable's token at run time"},
      {"maximum length", [](gaugehost::Gauge& g) { string_of(g)->max_length = 200; },
       "string at (1, 1) changed its maximum length at run time"},
      {"scale point", [](gaugehost::Gauge& g) { needle_of(g)->scale[1].value = 60.0; },
       "needle at (16, 8) changed its scale table's point 2 at run time"},
      {"next list entry", [](gaugehost::Gauge& g) { needle_of(g)->header.next_list[0] = nullptr; },
       "needle at (16, 8) changed its next list's entry 1 at run time"},
      {"failure record", [](gaugehost::Gauge& g) { needle_of(g)->header.failure_list[0].action = 3; },
       "needle at (16, 8) changed its failure list's record 1 at run time"},
      {"mouse area", [](gaugehost::Gauge& g) { writable_area(g)->box.width = 3; },
       "mouse record 2 changed its box at run time"},
  };
  for (const RunTimeChange& c : changes) {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
    gauge.install();
    gauge.update();
    gauge.revalidate();
    ASSERT_TRUE(host.problems().empty()) << c.name << ": " << host.problems().front();
    const ELEMENT_NEEDLE needle = *needle_of(gauge);
    const ELEMENT_STRING string = *string_of(gauge);
    const NONLINEARITY scale = needle_of(gauge)->scale[1];
    const FAILURE_RECORD failure = needle_of(gauge)->header.failure_list[0];
    ELEMENT_HEADER* const child = needle_of(gauge)->header.next_list[0];
    const MOUSERECT area = *gauge.mouse_list().at(1);

    c.change(gauge);
    gauge.update();
    gauge.revalidate();
    if (c.problem == nullptr) {
      EXPECT_TRUE(host.problems().empty()) << c.name << ": " << host.problems().front();
    } else {
      ASSERT_FALSE(host.problems().empty()) << c.name;
      EXPECT_NE(host.problems().front().find(c.problem), std::string::npos)
          << c.name << ": " << host.problems().front();
    }

    needle_of(gauge)->scale[1] = scale;
    needle_of(gauge)->header.failure_list[0] = failure;
    needle_of(gauge)->header.next_list[0] = child;
    *needle_of(gauge) = needle;
    *string_of(gauge) = string;
    *writable_area(gauge) = area;
    gauge.kill();
  }
}

// A fault that recurs at every update is one problem, with its count.
TEST(HostileRecords, ARecurringFaultIsOneProblemWithItsCount) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  gauge.install();
  const ELEMENT_NEEDLE needle = *needle_of(gauge);
  needle_of(gauge)->header.kind = ELEMENT_KIND_ICON;
  for (int i = 0; i < 5; ++i) {
    gauge.update();
    gauge.revalidate();
  }
  ASSERT_EQ(host.problems().size(), 1u) << host.problems().back();
  EXPECT_EQ(host.occurrences(0), 5u);
  EXPECT_NE(host.problem_lines().at(0).find("hostile_sound"), std::string::npos);
  EXPECT_NE(host.problem_lines().at(0).find(": needle at (16, 8) changed its kind at run time (5 times)"),
            std::string::npos)
      << host.problem_lines().at(0);
  *needle_of(gauge) = needle;
  gauge.kill();
}

// The renderer draws a needle from the scale table the host copied, so a
// table pointer changed after it was validated is never followed.
TEST(HostileRecords, TheNeedleIsDrawnFromTheValidatedScale) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  gauge.install();
  gauge.update();
  NONLINEARITY* const table = needle_of(gauge)->scale;
  const gaugehost::ElementState& drawn = gauge.elements().at(1);
  ASSERT_EQ(drawn.model.scale.size(), 3u);
  needle_of(gauge)->scale = wild<NONLINEARITY*>();
  EXPECT_EQ(drawn.model.scale[2].value, 100.0);
  const gaugehost::render::Image picture = gaugehost::render::render(gauge);
  EXPECT_EQ(picture.width, 33);
  gauge.revalidate();
  EXPECT_FALSE(drawn.model.usable) << "a needle whose new table cannot be read is not drawn";
  needle_of(gauge)->scale = table;
  gauge.revalidate();
  EXPECT_TRUE(drawn.model.usable);
  gauge.kill();
}

TEST(HostileRecords, CutTreeKeepsWhatCouldBeRead) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  ELEMENT_HEADER** next = needle_of(gauge)->header.next_list;
  needle_of(gauge)->header.next_list = wild<ELEMENT_HEADER**>();
  gauge.install();
  ASSERT_EQ(gauge.elements().size(), 2u) << "the background and the needle, not the string beyond";
  EXPECT_EQ(gauge.elements()[1].element->kind, ELEMENT_KIND_NEEDLE);
  needle_of(gauge)->header.next_list = next;
  gauge.kill();
}

TEST(HostileRecords, VariableServicesWriteOnlyIntoAModule) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  host.set_var(86, 12.5);
  MODULE_VAR hosts_own{.token = 86};
  for (MODULE_VAR* var : {wild<MODULE_VAR*>(), static_cast<MODULE_VAR*>(nullptr), &hosts_own}) {
    host.clear_log();
    host.panels()->lookup_var(var);
    host.panels()->initialize_var(var);
    ASSERT_EQ(host.problems().size(), 2u);
    EXPECT_NE(host.problems()[0].find("lookup_var was given"), std::string::npos) << host.problems()[0];
    EXPECT_NE(host.problems()[1].find("lies in no loaded module"), std::string::npos) << host.problems()[1];
  }
  EXPECT_EQ(hosts_own.value.f, 0.0) << "the host wrote into memory that is not the module's";
  // A variable in the module's read-only data is not written either.
  gaugehost::Gauge readonly(host, gaugetest::fixture_path("hostile_readonly_scale"));
  auto* constant = reinterpret_cast<MODULE_VAR*>(
      &reinterpret_cast<ELEMENT_NEEDLE*>(readonly.root()->next_list[0])->scale[1]);
  ASSERT_NE(constant->token, 0u) << "a variable the host would fill";
  host.clear_log();
  host.panels()->lookup_var(constant);
  ASSERT_EQ(host.problems().size(), 1u);
  EXPECT_NE(host.problems()[0].find("lies in read-only data of a module"), std::string::npos)
      << host.problems()[0];
  // The module's own variable is served as before.
  host.clear_log();
  host.panels()->lookup_var(&needle_of(gauge)->source);
  EXPECT_EQ(needle_of(gauge)->source.value.f, 12.5);
  EXPECT_TRUE(host.problems().empty());
}

}  // namespace
