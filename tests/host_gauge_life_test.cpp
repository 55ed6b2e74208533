// A gauge's life as every command drives it: the routines of a frame step in
// their one order, the stages the life passes through, and a service called
// out of its stage reported in the one form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/gauge.h"
#include "host/runtime/gauge_life.h"
#include "tests/support/module_paths.h"

namespace {

// The gauge routines the host called from entry `from` of the trace on.
std::vector<std::string> routines(const gaugehost::Host& host, size_t from) {
  std::vector<std::string> names;
  for (size_t i = from; i < host.trace().size(); ++i) {
    const gaugehost::TraceEntry& e = host.trace()[i];
    if (e.direction == gaugehost::TraceEntry::Direction::HostToModule && e.name.rfind("gauge_", 0) == 0)
      names.push_back(e.name);
  }
  return names;
}

TEST(GaugeLife, AFrameStepCallsItsRoutinesInOneOrder) {
  struct Case {
    const char* name;
    gaugehost::FrameStep step;
    std::vector<std::string> routines;
  };
  const Case cases[] = {
      {"a frame", {}, {"gauge_update", "gauge_draw"}},
      {"three updates", {.updates = 3}, {"gauge_update", "gauge_update", "gauge_update", "gauge_draw"}},
      {"none", {.updates = 0}, {"gauge_draw"}},
      {"the check's cycle",
       {.compare_after_update = true, .generate = 7},
       {"gauge_update", "gauge_generate", "gauge_draw"}},
      {"the check's step after a click", {.compare_after_update = true, .draw = false}, {"gauge_update"}},
      {"after a click", {.compare_first = true}, {"gauge_update", "gauge_draw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::fixture_path("frame_fixture"));
    gaugehost::GaugeLife life(gauge);
    life.start();
    const size_t mark = host.trace().size();
    life.frame(c.step);
    EXPECT_EQ(routines(host, mark), c.routines);
    life.stop();
    EXPECT_TRUE(host.problems().empty()) << host.problems().front();
  }
}

TEST(GaugeLife, StartAndStopMoveTheGaugeThroughItsStages) {
  using gaugehost::Life;
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("frame_fixture"));
  gaugehost::GaugeLife life(gauge);
  EXPECT_EQ(gauge.life(), Life::loaded);
  life.start();
  EXPECT_EQ(gauge.life(), Life::started | Life::installed | Life::mouse_installed | Life::mouse_registered);
  EXPECT_TRUE(gauge.installed());
  life.stop();
  // The fixture unregisters its mouse list before it kills its tree.
  EXPECT_EQ(gauge.life(), Life::mouse_installed | Life::killed);
  EXPECT_FALSE(gauge.installed());
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

TEST(GaugeLife, AServiceOutOfItsStageIsReportedInOneForm) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("frame_fixture"));
  host.panels()->element_list_update(gauge.root());
  ASSERT_EQ(host.problems().size(), 1u);
  EXPECT_EQ(host.problems()[0],
            gauge.name() + ": element_list_update while the element tree is not installed");

  gaugehost::GaugeLife life(gauge);
  life.start();
  ASSERT_TRUE(gauge.mouse_registered());
  host.panels()->element_list_kill(gauge.root());
  ASSERT_EQ(host.problems().size(), 2u);
  EXPECT_EQ(host.problems()[1],
            gauge.name() + ": element_list_kill while the mouse list is still registered");
}

// A line of `check --trace`: who called whom, the words passed bit for bit,
// and what the host made of it only where it made something.
TEST(GaugeTrace, ALineSaysTheCallItsWordsAndANoteOnlyWhereThereIsOne) {
  using Direction = gaugehost::TraceEntry::Direction;
  const struct {
    gaugehost::TraceEntry entry;
    const char* text;
  } cases[] = {
      {{Direction::HostToModule, "gauge_update", {}, ""}, "host -> gauge_update()"},
      {{Direction::ModuleToHost, "lookup_var", {0x56, 0xFFFFFFFFu}, "heading"},
       "  module -> lookup_var(0x56, 0xffffffff)  heading"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.entry.text(), c.text);
}

// A module that hands a service an element list no loaded gauge holds is
// named by the service it called, whichever it was; nothing is followed.
TEST(GaugeServices, AListNoGaugeHoldsIsNamedByTheServiceCalled) {
  gaugehost::Host host;
  PANELS& table = *host.panels();
  ELEMENT_HEADER stray{};
  const std::pair<std::function<void()>, const char*> calls[] = {
      {[&] { table.element_list_query(&stray); }, "element_list_query"},
      {[&] { table.element_list_install(&stray, 0); }, "element_list_install"},
      {[&] { table.element_list_initialize(&stray); }, "element_list_initialize"},
      {[&] { table.element_list_update(&stray); }, "element_list_update"},
      {[&] { table.element_list_generate(&stray, 0); }, "element_list_generate"},
      {[&] { table.element_list_plot(&stray); }, "element_list_plot"},
      {[&] { table.element_list_kill(&stray); }, "element_list_kill"},
  };
  for (const auto& [call, service] : calls) {
    const size_t before = host.problems().size();
    call();
    ASSERT_EQ(host.problems().size(), before + 1) << service;
    EXPECT_EQ(host.problems().back().rfind(std::string(service) + " called with 0x", 0), 0u)
        << host.problems().back();
    EXPECT_NE(host.problems().back().find("which is no loaded gauge's element"), std::string::npos)
        << host.problems().back();
  }
}

// Killed, a gauge holds no elements the host would draw or read; installed
// again, it holds each once.
TEST(GaugeLife, KilledItHoldsNoElementsAndInstalledAgainEachOnce) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  gauge.install();
  const size_t installed = gauge.elements().size();
  EXPECT_GT(installed, 1u);
  gauge.kill();
  EXPECT_TRUE(gauge.elements().empty());
  gauge.install();
  EXPECT_EQ(gauge.elements().size(), installed);
  gauge.kill();
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
