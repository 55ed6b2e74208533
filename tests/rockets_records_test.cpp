// The rocket counter's records as the host reads them from the module: the
// gauge header and its two elements, field by field, every host work space
// zero, and the bitmap the host loads for them.
#include <gtest/gtest.h>

#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"
#include "tests/support/record_expect.h"

namespace {

using gaugetest::ElementRecord;
using gaugetest::StringRecord;

// The black box, and the count drawn over it.
const ElementRecord ROCKETS_ELEMENTS[] = {
    {"rockets_background", ELEMENT_KIND_STATIC_IMAGE, 4096, {0, 0}, {0, 0}, 0x0, false, 60, 30, 8},
    {"rocket_count_string", ELEMENT_KIND_STRING, -1, {0, 0}, {0, 0}, 0x6, false, 0, 0, 0},
};

const StringRecord COUNT{"rocket_count_string", {359, 0, 1}, {60, 30}, 0xFFFFFF, 2};

TEST(RocketCounterRecords, AsLoaded) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("rockets"));
  const std::vector<ELEMENT_HEADER*> tree =
      gaugetest::expect_gauge_records(gauge, "string", 100, ROCKETS_ELEMENTS);
  ASSERT_EQ(tree.size(), std::size(ROCKETS_ELEMENTS));

  gaugetest::expect_string(*reinterpret_cast<const ELEMENT_STRING*>(tree[1]), COUNT);
}

TEST(RocketCounterRecords, NoMouseAreasAndTheBitmapAsInstalled) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path("rockets"));
  gauge.install();

  EXPECT_TRUE(gauge.mouse_list().empty());
  gaugetest::expect_loaded_bitmaps(gauge, ROCKETS_ELEMENTS);
  gauge.kill();
  EXPECT_TRUE(host.problems().empty()) << host.problems().front();
}

}  // namespace
