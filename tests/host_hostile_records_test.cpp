// A module may change its own records while it runs. Every pointer the host
// reads from them is checked again before it is followed: a wild one is
// reported as a problem naming the module, and nothing is called through it.
#include <gtest/gtest.h>

#include <functional>

#include "host/gauge.h"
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
  // The module's own variable is served as before.
  host.clear_log();
  host.panels()->lookup_var(&needle_of(gauge)->source);
  EXPECT_EQ(needle_of(gauge)->source.value.f, 12.5);
  EXPECT_TRUE(host.problems().empty());
}

}  // namespace
