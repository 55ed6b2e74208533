// What the host reads from every module's exported records: the linkage, one
// gauge header then null, a root variable of one pointer, next lists of two
// words, and the 32-bit layout the host expects.
#include <gtest/gtest.h>

#include "host/runtime/gauge.h"
#include "tests/support/module_paths.h"

namespace {

std::vector<std::string> modules() {
  std::vector<std::string> names;
  std::string list = GAUGE_MODULE_NAMES;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    names.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

class ModuleRecords : public ::testing::TestWithParam<std::string> {};

TEST_P(ModuleRecords, LinkageLeadsToOneHeaderAndATreeOfTwoWordNextLists) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::module_path(GetParam()));
  const LINKAGE& linkage = gauge.linkage();
  EXPECT_EQ(linkage.id, 0x13u);
  EXPECT_NE(linkage.init, nullptr);
  EXPECT_NE(linkage.deinit, nullptr);
  EXPECT_EQ(linkage.reserved[0] | linkage.reserved[1] | linkage.reserved[2], 0u);
  ASSERT_NE(linkage.gauges[0], nullptr);
  EXPECT_EQ(linkage.gauges[1], nullptr);
  EXPECT_EQ(gauge.import_table().panels_id, 0x0Fu);
  EXPECT_EQ(gauge.import_table().end_id, 0u);
  EXPECT_EQ(gauge.import_table().end, nullptr);

  const GAUGEHDR& header = gauge.header();
  EXPECT_EQ(header.version, 610u);
  EXPECT_EQ(header.reserved, 0u);
  for (BYTE b : header.host_work) EXPECT_EQ(b, 0);

  // Walk the tree: every next list holds one child then null.
  ELEMENT_HEADER* element = *header.root;
  EXPECT_EQ(element->kind, ELEMENT_KIND_STATIC_IMAGE);
  int count = 0;
  while (element != nullptr && count < 16) {
    ++count;
    EXPECT_EQ(element->gauge_header, &header);
    EXPECT_EQ(element->image_flags & IMAGE_HIDDEN, 0u);
    EXPECT_EQ(element->second_flags, 0u);
    EXPECT_EQ(element->reserved, 0u);
    if (element->next_list == nullptr) break;
    EXPECT_NE(element->next_list[0], nullptr);
    EXPECT_EQ(element->next_list[1], nullptr);
    element = element->next_list[0];
  }
  EXPECT_LT(count, 16);
}

INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleRecords, ::testing::ValuesIn(modules()));

}  // namespace
