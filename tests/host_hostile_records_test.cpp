// A module may change its own records while it runs. Every pointer the host
// reads from them is checked again before it is followed: a wild one is
// reported as a problem naming the module, and nothing is called through it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "frame/records/host_variables.h"
#include "host/base/error.h"
#include "host/module/library.h"
#include "host/render/renderer.h"
#include "host/runtime/gauge.h"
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

struct RecordChange {
  const char* name;
  std::function<void(gaugehost::Gauge&)> change;  // what the module writes into its records
  std::function<void(gaugehost::Gauge&)> then;    // what the host does next
  const char* problem;                            // what it must report
};

// The host treats a mouse list as read-only; this fixture keeps its list in
// writable data, so the test can change it as a misbehaving module would.
MOUSERECT* writable_area(gaugehost::Gauge& g) { return const_cast<MOUSERECT*>(g.mouse_list().at(1)); }

TEST(HostileRecords, PointersChangedAtRunTimeAreReportedNotFollowed) {
  const RecordChange changes[] = {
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
  for (const RecordChange& c : changes) {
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

// A mouse area the module broke is not used while it is broken, and is
// again once the module puts it back as it was.
TEST(HostileRecords, AMouseAreaPutBackAsItWasAnswersAgain) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  gauge.install();
  gauge.update();
  const MOUSERECT area = *gauge.mouse_list().at(1);
  EXPECT_EQ(gauge.click(5, 5), std::optional<size_t>(1));
  writable_area(gauge)->function = wild<MOUSE_FUNCTION>();
  EXPECT_EQ(gauge.click(5, 5), std::nullopt);
  *writable_area(gauge) = area;
  EXPECT_EQ(gauge.click(5, 5), std::optional<size_t>(1));
  gauge.kill();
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
      // Written over the list's end: the host read that far, and compares it.
      {"next list end", [](gaugehost::Gauge& g) { needle_of(g)->header.next_list[1] = g.root(); },
       "needle at (16, 8) changed its next list's entry 2 at run time"},
      {"failure list end", [](gaugehost::Gauge& g) { needle_of(g)->header.failure_list[1].key = 5; },
       "needle at (16, 8) changed its failure list's record 2 at run time"},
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
    needle_of(gauge)->header.next_list[1] = nullptr;
    needle_of(gauge)->header.failure_list[1] = FAILURE_RECORD{};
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

// The file name the host gives a fixture in its messages.
std::string module_of(const std::string& fixture) {
  return std::filesystem::path(gaugetest::fixture_path(fixture)).filename().string();
}

// Loads a gauge, expecting the load refused with `message`, whole.
void expect_refused(const std::string& fixture, const std::string& message) {
  gaugehost::Host host;
  try {
    gaugehost::Gauge gauge(host, gaugetest::fixture_path(fixture));
    ADD_FAILURE() << fixture << " was loaded; expected: " << message;
  } catch (const gaugehost::HostError& error) {
    EXPECT_EQ(error.what(), module_of(fixture) + ": " + message);
  }
}

// The fixture's records as its exported Linkage leads to them, in an image
// held loaded: what a test writes there, a gauge loaded from the same file
// reads.
struct HeldModule {
  std::unique_ptr<gaugehost::ModuleLibrary> library;
  ELEMENT_HEADER* root = nullptr;

  explicit HeldModule(const std::string& fixture)
      : library(gaugehost::ModuleLibrary::open(gaugetest::fixture_path(fixture))) {
    const auto* linkage = static_cast<const LINKAGE*>(library->symbol("Linkage"));
    root = *linkage->gauges[0]->root;
  }
};

// The name is read to its zero, at most 256 characters: 256 are taken, and
// the same name one longer is refused.
TEST(HostileRecords, AGaugeNameIsTakenTo256CharactersAndNoFurther) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_name_long"));
  char* name = const_cast<char*>(gauge.header().name);
  ASSERT_EQ(std::strlen(name), gaugehost::limits::MAX_NAME_LENGTH);
  name[gaugehost::limits::MAX_NAME_LENGTH] = 'x';  // over its zero, onto the spare one
  try {
    gaugehost::Gauge longer(host, gaugetest::fixture_path("hostile_name_long"));
    ADD_FAILURE() << "a name of 257 characters was taken";
  } catch (const gaugehost::HostError& error) {
    EXPECT_EQ(error.what(),
              module_of("hostile_name_long") + ": the gauge name is not terminated within 256 characters");
  }
  name[gaugehost::limits::MAX_NAME_LENGTH] = '\0';
}

// Each list's end is looked for among its first places: at the last of them
// it is found, one place further the list is refused as unended.
TEST(HostileRecords, ANextListEndsWithinItsFirst64Entries) {
  HeldModule held("hostile_next_unended");
  ELEMENT_HEADER** next = held.root->next_list;
  ELEMENT_HEADER* const entry = next[0];
  next[63] = nullptr;
  {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_next_unended"));
    EXPECT_TRUE(gauge.records().faults.empty());
    EXPECT_EQ(gauge.records().elements.front().children.size(), 63u);
  }
  next[63] = entry;
  next[64] = nullptr;
  expect_refused("hostile_next_unended",
                 "static image at (0, 0): its next list has no null end within 64 entries");
  next[64] = entry;
}

TEST(HostileRecords, AFailureListEndsWithinItsFirst64Records) {
  HeldModule held("hostile_failure_unended");
  FAILURE_RECORD* failures = held.root->next_list[0]->failure_list;
  const FAILURE_RECORD record = failures[0];
  failures[63] = FAILURE_RECORD{};
  {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_failure_unended"));
    ASSERT_EQ(gauge.records().elements.size(), 3u);
    EXPECT_EQ(gauge.records().elements[1].failures.size(), 63u);
  }
  failures[63] = record;
  failures[64] = FAILURE_RECORD{};
  expect_refused("hostile_failure_unended",
                 "needle at (16, 8): its failure list has no end record within 64 records");
  failures[64] = record;
}

// The list the module handed the host at mouse_list_install, from the trace.
MOUSERECT* installed_mouse_list(const gaugehost::Host& host) {
  for (const gaugehost::TraceEntry& entry : host.trace())
    if (entry.name == "mouse_list_install")
      return reinterpret_cast<MOUSERECT*>(static_cast<uintptr_t>(entry.args.at(0)));
  return nullptr;
}

TEST(HostileRecords, AMouseListEndsWithinItsFirst256Records) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_mouse_unended"));
  gauge.install();
  MOUSERECT* list = installed_mouse_list(host);
  ASSERT_NE(list, nullptr);
  const MOUSERECT child = list[1];
  list[254].type = MOUSE_END_OF_PARENT;
  list[255].type = MOUSE_END_OF_LIST;
  gaugehost::MouseModel mouse = gauge.reader().read_mouse_list(list);
  EXPECT_TRUE(mouse.faults.empty()) << mouse.faults.front();
  EXPECT_TRUE(mouse.problems.empty()) << mouse.problems.front();
  EXPECT_EQ(mouse.areas.size(), 256u);

  list[254] = child;
  list[255] = child;
  list[256].type = MOUSE_END_OF_LIST;
  mouse = gauge.reader().read_mouse_list(list);
  EXPECT_EQ(mouse.faults, std::vector<std::string>{module_of("hostile_mouse_unended") +
                                                   ": mouse list has no end record within 256 records"});
  EXPECT_TRUE(mouse.areas.empty());
  list[256] = child;
  gauge.kill();
}

// A mouse list is parents holding child areas: each way out of that shape
// is said, naming the record, and nothing else is.
TEST(HostileRecords, AMouseListOutOfShapeIsSaidByRecord) {
  constexpr UINT32 P = MOUSE_PARENT, C = MOUSE_CHILD, EP = MOUSE_END_OF_PARENT, E = MOUSE_END_OF_LIST;
  struct Shape {
    const char* name;
    UINT32 types[4];
    std::vector<std::string> problems;  // each after "<module>: "
  };
  const Shape shapes[] = {
      {"sound", {P, C, EP, E}, {}},
      {"a child after its parent closed",
       {P, EP, C, E},
       {"mouse record 3 is a child area outside every parent"}},
      {"a child first",
       {C, E, E, E},
       {"mouse record 1 is a child area outside every parent",
        "the mouse list does not start with a parent area"}},
      {"a parent left open", {P, C, E, E}, {"mouse record 3 ends the list with 1 parent(s) open"}},
      {"two parents left open", {P, P, C, E}, {"mouse record 4 ends the list with 2 parent(s) open"}},
      {"a parent closed twice", {P, EP, EP, E}, {"mouse record 3 closes a parent that is not open"}},
      {"an unknown type", {P, 7, EP, E}, {"mouse record 2 has unknown type 7"}},
  };
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  gauge.install();
  MOUSERECT* list = const_cast<MOUSERECT*>(gauge.mouse_list().at(0));
  MOUSE_RECORD_TYPE kept[4];
  for (size_t i = 0; i < 4; ++i) kept[i] = list[i].type;
  for (const Shape& shape : shapes) {
    for (size_t i = 0; i < 4; ++i) list[i].type = static_cast<MOUSE_RECORD_TYPE>(shape.types[i]);
    const gaugehost::MouseModel mouse = gauge.reader().read_mouse_list(list);
    std::vector<std::string> expected;
    for (const std::string& problem : shape.problems)
      expected.push_back(module_of("hostile_sound") + ": " + problem);
    EXPECT_EQ(mouse.problems, expected) << shape.name;
    EXPECT_TRUE(mouse.faults.empty()) << shape.name;
  }
  for (size_t i = 0; i < 4; ++i) list[i].type = kept[i];
  gauge.kill();
}

// An element named in a second next list is walked once and said to occur
// twice; one that leads back to an element it hangs from is a cycle.
TEST(HostileRecords, AnElementReachedTwiceOrLeadingBackIsSaidForWhatItIs) {
  struct Entry {
    const char* name;
    std::function<ELEMENT_HEADER*(gaugehost::Gauge&)> second;  // the needle's next list's entry 2
    const char* problem;                                       // after "<module>: "
  };
  const Entry entries[] = {
      {"the string again", [](gaugehost::Gauge& g) { return &string_of(g)->header; },
       "string at (1, 1) occurs twice in the element tree"},
      {"the root", [](gaugehost::Gauge& g) { return g.root(); },
       "needle at (16, 8): next list entry 2 leads back to static image at (0, 0), a cycle"},
      {"the needle itself", [](gaugehost::Gauge& g) { return &needle_of(g)->header; },
       "needle at (16, 8): next list entry 2 leads back to needle at (16, 8), a cycle"},
  };
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  ELEMENT_HEADER** next = needle_of(gauge)->header.next_list;
  for (const Entry& e : entries) {
    next[1] = e.second(gauge);  // onto the spare null: the list still ends
    const gaugehost::TreeModel tree = gauge.reader().read_tree(gauge.root());
    EXPECT_EQ(tree.problems, std::vector<std::string>{module_of("hostile_sound") + ": " + e.problem})
        << e.name;
    EXPECT_TRUE(tree.faults.empty()) << e.name;
    EXPECT_EQ(tree.elements.size(), 3u) << e.name;
    next[1] = nullptr;
  }
}

// A bitmap is found by a 16-bit resource number; a string has none.
TEST(HostileRecords, BitmapIdsAreResourceNumbersFrom1To65535) {
  struct Id {
    bool string;  // the string's id, else the background's
    SINT32 id;
    const char* said;  // a fault, or for a string a problem, after "<module>: "; null: taken
  };
  const Id ids[] = {
      {false, 1, nullptr},
      {false, 65535, nullptr},
      {false, 0, "static image at (0, 0): bitmap id 0 is no resource number (1 to 65535)"},
      {false, 65536, "static image at (0, 0): bitmap id 65536 is no resource number (1 to 65535)"},
      {true, -1, nullptr},
      {true, 0, "string at (1, 1): a string with bitmap id 0"},
  };
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  for (const Id& c : ids) {
    ELEMENT_HEADER* element = c.string ? &string_of(gauge)->header : gauge.root();
    const SINT32 kept = element->bitmap_id;
    element->bitmap_id = c.id;
    gaugehost::ElementModel model;
    const gaugehost::RecordFindings found = gauge.reader().read_element(element, model);
    element->bitmap_id = kept;
    const std::vector<std::string> said =
        c.said ? std::vector<std::string>{module_of("hostile_sound") + ": " + c.said}
               : std::vector<std::string>{};
    EXPECT_EQ(c.string ? found.problems : found.faults, said) << c.id;
    EXPECT_TRUE((c.string ? found.faults : found.problems).empty()) << c.id;
  }
}

// A needle's scale table is taken to 64 points.
TEST(HostileRecords, AScaleTableIsTakenTo64Points) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_scale_long"));
  EXPECT_EQ(gauge.records().problems,
            std::vector<std::string>{module_of("hostile_scale_long") +
                                     ": needle at (16, 8): its scale table of 65 points, more than 64"});
  ELEMENT_NEEDLE* needle = needle_of(gauge);
  needle->scale_count = 64;
  gaugehost::ElementModel model;
  const gaugehost::RecordFindings found = gauge.reader().read_element(&needle->header, model);
  needle->scale_count = 65;
  EXPECT_TRUE(found.problems.empty()) << found.problems.front();
  EXPECT_TRUE(found.faults.empty()) << found.faults.front();
  EXPECT_EQ(model.scale.size(), 64u);
}

// A string's text may be up to 1024 characters long; a longer maximum is
// said at install.
TEST(HostileRecords, AStringsMaximumLengthIsTakenTo1024) {
  for (const UINT32 length : {1024u, 1025u}) {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
    ELEMENT_STRING* string = string_of(gauge);
    const UINT32 kept = string->max_length;
    string->max_length = length;
    gauge.install();
    string->max_length = kept;
    if (length == 1024u) {
      EXPECT_TRUE(host.problems().empty()) << host.problems().front();
    } else {
      EXPECT_EQ(host.problems(), std::vector<std::string>{module_of("hostile_sound") +
                                                          ": string at (1, 1): maximum length 1025"});
    }
    gauge.kill();
  }
}

// The service table is the one thing the host offers; a module asking for
// another is refused before any of its code runs.
TEST(HostileRecords, AModuleAskingForAnotherServiceTableIsRefused) {
  const std::string path = gaugetest::fixture_path("hostile_sound");
  // Held loaded, so that the gauge below loads the module as written here.
  const std::unique_ptr<gaugehost::ModuleLibrary> held = gaugehost::ModuleLibrary::open(path);
  auto* imports = static_cast<IMPORT_TABLE*>(held->symbol("ImportTable"));
  ASSERT_NE(imports, nullptr);
  imports->panels_id = IMPORT_ID_PANELS + 1;
  std::string refusal;
  try {
    gaugehost::Host host;
    gaugehost::Gauge gauge(host, path);
  } catch (const gaugehost::HostError& error) {
    refusal = error.what();
  }
  imports->panels_id = IMPORT_ID_PANELS;
  EXPECT_EQ(refusal, module_of("hostile_sound") + ": ImportTable asks for table 0x10, expected 0xf");
}

// The tree fixture's 300 element records, the root first, and its 640 next
// list entries: a tree is shaped in them in place.
class Forest {
 public:
  explicit Forest(gaugehost::Gauge& gauge)
      : node_(reinterpret_cast<ELEMENT_STATIC_IMAGE*>(gauge.root())),
        slot_(node_[0].header.next_list),
        root_(node_[0].header) {}
  ~Forest() { clear(); }

  // Every node a bare copy of the root, every entry null.
  void clear() {
    for (size_t i = 0; i < 300; ++i) {
      node_[i].header = root_;
      node_[i].header.next_list = nullptr;
    }
    node_[0].header.next_list = slot_;
    std::fill(slot_, slot_ + 640, nullptr);
  }
  // Gives node `parent` the next list of nodes first..first+count-1, from entry `at` on.
  void hang(size_t parent, size_t first, size_t count, size_t at) {
    node_[parent].header.next_list = slot_ + at;
    for (size_t i = 0; i < count; ++i) slot_[at + i] = &node_[first + i].header;
    slot_[at + count] = nullptr;
  }

 private:
  ELEMENT_STATIC_IMAGE* node_;
  ELEMENT_HEADER** slot_;
  ELEMENT_HEADER root_;
};

// The tree is walked to 32 levels below the root and 256 elements; one
// level or one element more and it is refused.
TEST(HostileRecords, AnElementTreeIsTakenTo32LevelsAnd256Elements) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_tree"));
  Forest forest(gauge);
  const std::vector<std::string> refused{module_of("hostile_tree") +
                                         ": element tree deeper than 32 or larger than 256 elements"};
  // A chain: each node hangs from the one before.
  for (const size_t length : {33u, 34u}) {
    forest.clear();
    for (size_t i = 0; i + 1 < length; ++i) forest.hang(i, i + 1, 1, 2 * i);
    const gaugehost::TreeModel tree = gauge.reader().read_tree(gauge.root());
    if (length == 33) {
      EXPECT_TRUE(tree.faults.empty()) << tree.faults.front();
      ASSERT_EQ(tree.elements.size(), 33u);
      EXPECT_EQ(tree.elements.back().depth, 32);
    } else {
      EXPECT_EQ(tree.faults, refused) << "a chain of " << length;
    }
  }
  // Two levels: the root holds four nodes, and they hold the rest.
  for (const size_t elements : {256u, 257u}) {
    forest.clear();
    forest.hang(0, 1, 4, 0);
    size_t next = 5;
    for (size_t k = 1; k <= 4; ++k) {
      const size_t count = std::min<size_t>(63, elements - next);
      forest.hang(k, next, count, 8 + 64 * k);
      next += count;
    }
    ASSERT_EQ(next, elements);
    const gaugehost::TreeModel tree = gauge.reader().read_tree(gauge.root());
    if (elements == 256) {
      EXPECT_TRUE(tree.faults.empty()) << tree.faults.front();
      EXPECT_EQ(tree.elements.size(), 256u);
    } else {
      EXPECT_EQ(tree.faults, refused) << elements << " elements";
    }
  }
}

TEST(HostileRecords, VariableServicesWriteOnlyIntoAModule) {
  gaugehost::Host host;
  gaugehost::Gauge gauge(host, gaugetest::fixture_path("hostile_sound"));
  host.set_var(HOST_VAR_HEADING, 12.5);
  MODULE_VAR hosts_own{.token = HOST_VAR_HEADING};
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
