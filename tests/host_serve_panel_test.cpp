// What the live panel keeps for the page, at each of its bounds: the host
// variables it holds, what a module printed, the events and problems, the
// changed boxes a stream catches up from, and a picture's pixels. The panel
// is fed as its drivers feed it, without a worker.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame/records/host_variables.h"
#include "host/serve/json.h"
#include "host/serve/live_panel.h"
#include "host/serve/token_controls.h"
#include "host/serve/values.h"
#include "tests/support/module_paths.h"

namespace {

using namespace gaugehost::serve;

// A panel of `modules` module files that is never started: what it keeps
// comes from the calls its drivers would make.
struct Panel {
  explicit Panel(size_t modules = 1) : live(plan(modules), WorkerCommand{}) {}
  static PanelPlan plan(size_t modules) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < modules; ++i) paths.push_back("gauge" + std::to_string(i) + ".gau");
    return plan_modules(paths);
  }
  // The panel's state, read back.
  Json state(uint64_t since = 0) {
    const std::optional<Json> read = read_json(live.state(since), 16, 10'000'000);
    EXPECT_TRUE(read.has_value());
    return read ? *read : Json{};
  }
  const Json& module(const Json& state, size_t index) { return state.field("modules")->items.at(index); }
  LivePanel live;
};

// An error's text, or "" if `call` did not throw one.
template <class F>
std::string refusal(F call) {
  try {
    call();
  } catch (const RequestError& e) {
    return e.what();
  }
  return "";
}

FrameReport frame(int width, int height, draw::Box changed, char shade = 'p') {
  FrameReport f;
  f.width = width;
  f.height = height;
  f.changed = changed;
  f.pixels.assign(static_cast<size_t>(changed.width) * static_cast<size_t>(changed.height) * 4, shade);
  return f;
}

TEST(ServePanel, HoldsHostVariablesUpToItsBound) {
  Panel panel;
  std::vector<std::pair<uint32_t, std::string>> values;
  for (uint32_t t = 0; t < MAX_HELD_TOKENS - 1; ++t) values.emplace_back(1000 + t, "1");
  EXPECT_EQ(refusal([&] { panel.live.set(values, 0); }), "");
  EXPECT_EQ(refusal([&] { panel.live.set({{5000, "1"}}, 0); }), "") << "the last one held";
  EXPECT_EQ(refusal([&] { panel.live.set({{5000, "2"}, {1000, "3"}}, 0); }), "") << "values held already";
  EXPECT_EQ(refusal([&] { panel.live.set({{5001, "1"}}, 0); }), "at most 256 host variables are held");
  // A request that would pass the bound sets none of its values.
  EXPECT_EQ(refusal([&] {
              panel.live.set({{1000, "9"}, {5002, "1"}}, 0);
            }),
            "at most 256 host variables are held");
  EXPECT_EQ(panel.live.held_values().size(), MAX_HELD_TOKENS);
  for (const VarSetting& held : panel.live.held_values())
    if (held.token == 1000) {
      EXPECT_EQ(held.value, 3.0);
    }
}

TEST(ServePanel, TakesValuesWithinTheirRangesAndRefusesTheFirstBeyond) {
  struct Case {
    uint32_t token;
    std::string value;
    const char* refused;  // "" when taken
  };
  std::string longest(64, '0');  // 64 characters: 1e63
  longest[0] = '1';
  const Case cases[] = {
      {359, "12.5", ""},
      {359, "+7", ""},
      {359, "-inf", ""},
      {359, "Infinity", ""},
      {359, "NaN", ""},
      {359, longest, ""},
      {359, longest + "0", "' is not a number"},
      {359, "", "'' is not a number"},
      {359, "12x", "'12x' is not a number"},
      {0xFFFFFFFFu, "1", ""},
      {0, "1", "token 0 names no host variable"},
      // Token 1 is read as a signed 32-bit whole number.
      {1, "2147483647", ""},
      {1, "2147483648", "token 1 takes a 32-bit whole number"},
      {1, "-2147483648", ""},
      {1, "-2147483649", "token 1 takes a 32-bit whole number"},
      {1, "0.5", "token 1 takes a 32-bit whole number"},
      {1, "nan", "token 1 takes a 32-bit whole number"},
      {1, "inf", "token 1 takes a 32-bit whole number"},
  };
  for (const Case& c : cases) {
    Panel panel;
    const std::string why = refusal([&] { panel.live.set({{c.token, c.value}}, 0); });
    if (*c.refused == 0) {
      EXPECT_EQ(why, "") << c.token << "=" << c.value;
      ASSERT_EQ(panel.live.held_values().size(), 1u) << c.token << "=" << c.value;
    } else {
      EXPECT_NE(why.find(c.refused), std::string::npos) << c.token << "=" << c.value << ": " << why;
      EXPECT_TRUE(panel.live.held_values().empty());
    }
  }
  // A value's text is repeated in the refusal only to its first 64 bytes.
  Panel panel;
  const std::string why = refusal([&] { panel.live.set({{359, std::string(300, 'z')}}, 0); });
  std::string expected = "'";
  expected.append(64, 'z');
  expected += "' is not a number";
  EXPECT_EQ(why, expected);
}

// A request names a variable as the command line does, and its value is
// held in the host's own terms; one outside its range is held and warned of.
TEST(ServePanel, TakesVariablesByNameAndUnit) {
  Panel panel;
  const std::vector<std::string> warnings =
      panel.live.set({{token_of("Latitude"), "50.95deg"}, {token_of("rocket_count"), "150"}}, 0);
  std::map<uint32_t, double> held;
  for (const VarSetting& s : panel.live.held_values()) held[s.token] = s.value;
  EXPECT_EQ(held.size(), 2u);
  EXPECT_DOUBLE_EQ(held[HOST_VAR_LATITUDE], 50.95 * 60 * LATITUDE_METRES_PER_ARC_MINUTE);
  EXPECT_EQ(held[HOST_VAR_ROCKET_COUNT], 150);
  EXPECT_EQ(warnings,
            std::vector<std::string>{"rocket count (token 359): 150 lies outside its range, -20 to 120; "
                                     "the gauges are given it as it is"});
  EXPECT_EQ(token_of("86"), 86u);
  EXPECT_EQ(refusal([] { token_of("4294967296"); }), "'4294967296' is not a token");
  EXPECT_EQ(refusal([] { token_of("rockets"); }), "no host variable is named 'rockets'; near: rocket_count");
}

TEST(ServePanel, KeepsEachLineOfOutputTo256BytesAndTheWholeTo16KiB) {
  const std::string line_256 = std::string(256, 'a') + "\n";
  std::string whole;  // exactly OUTPUT_KEPT bytes, in lines of 256
  for (size_t i = 0; i < OUTPUT_KEPT / 256; ++i) {
    whole.append(255, static_cast<char>('A' + i % 26));
    whole += '\n';
  }
  ASSERT_EQ(whole.size(), OUTPUT_KEPT);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, uint64_t>> prints;  // text, bytes the worker dropped
    std::string kept;
    uint64_t dropped;
  };
  const Case cases[] = {
      {"a line of 256 bytes", {{line_256, 0}}, line_256, 0},
      {"a line of 257 bytes", {{std::string(257, 'a') + "\n", 0}}, line_256, 1},
      {"a line in pieces",
       {{std::string(200, 'a'), 0}, {std::string(56, 'a'), 0}, {"bb\nc", 0}},
       line_256 + "c",
       2},
      {"a line cut, then the next whole",
       {{std::string(300, 'a') + "\n" + line_256, 0}},
       line_256 + line_256,
       44},
      {"all that is kept", {{whole, 0}}, whole, 0},
      {"a byte more", {{whole, 0}, {"z", 0}}, whole.substr(1) + "z", 1},
      {"what the worker dropped", {{"z", 7}}, "z", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel panel;
    for (const auto& [text, dropped] : c.prints) panel.live.printed(0, text, dropped);
    const Json state = panel.state();
    const Json* output = panel.module(state, 0).field("output");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->field("text")->text, c.kept);
    EXPECT_EQ(output->field("dropped")->number, static_cast<double>(c.dropped));
  }
}

TEST(ServePanel, KeepsTheNewestEventsAndProblemsToTheirBounds) {
  for (const size_t events : {EVENTS_KEPT, EVENTS_KEPT + 1}) {
    Panel panel;
    FrameReport f = frame(2, 2, {0, 0, 2, 2});
    for (size_t i = 0; i < events; ++i) f.events.push_back({static_cast<uint32_t>(i), 0, true});
    panel.live.framed(0, f, 0, {});
    const Json state = panel.state();
    const std::vector<Json>& kept = state.field("events")->items;
    ASSERT_EQ(kept.size(), EVENTS_KEPT) << events;
    EXPECT_EQ(kept.front().field("id")->number, static_cast<double>(events - EVENTS_KEPT)) << events;
    EXPECT_EQ(kept.back().field("id")->number, static_cast<double>(events - 1)) << events;
  }
  for (const size_t frames : {PROBLEMS_KEPT, PROBLEMS_KEPT + 1}) {
    Panel panel;
    for (size_t i = 0; i < frames; ++i) {
      FrameReport f = frame(2, 2, {0, 0, 0, 0});
      f.problems = {"problem " + std::to_string(i)};
      panel.live.framed(0, f, 0, {});
    }
    const Json state = panel.state();
    const std::vector<Json>& kept = state.field("problems")->items;
    ASSERT_EQ(kept.size(), PROBLEMS_KEPT) << frames;
    EXPECT_EQ(kept.front().items.at(1).text, "problem " + std::to_string(frames - PROBLEMS_KEPT)) << frames;
    EXPECT_EQ(kept.back().items.at(1).text, "problem " + std::to_string(frames - 1)) << frames;
  }
}

// The numbers of the events in a text, in order: those of the state's
// list, or of a stream update's.
std::vector<int> event_seqs(const std::string& text) {
  std::vector<int> seqs;
  for (size_t at = text.find("{\"seq\":"); at != std::string::npos; at = text.find("{\"seq\":", at + 1))
    seqs.push_back(std::stoi(text.substr(at + 7)));
  return seqs;
}

// A page asks for the events after the last it has, by its number: that one
// is never sent again, by the state or by the stream.
TEST(ServePanel, SendsOnlyTheEventsAfterTheOneAPageHas) {
  Panel panel;
  panel.live.started(0, GaugeInfo{}, 1);
  FrameReport f = frame(2, 2, {0, 0, 2, 2});
  f.events = {{10, 0, true}, {11, 0, true}, {12, 0, true}};
  panel.live.framed(0, f, 0, {});
  const std::pair<uint64_t, std::vector<int>> cases[] = {
      {0, {1, 2, 3}}, {1, {2, 3}}, {2, {3}}, {3, {}}, {9, {}}};
  for (const auto& [since, seqs] : cases) EXPECT_EQ(event_seqs(panel.live.state(since)), seqs) << since;

  StreamCursor cursor;
  EXPECT_EQ(event_seqs(panel.live.stream_update(cursor)), (std::vector<int>{1, 2, 3}));
  f.events = {{13, 0, true}};
  panel.live.framed(0, f, 0, {});
  EXPECT_EQ(event_seqs(panel.live.stream_update(cursor)), std::vector<int>{4});
  panel.live.framed(0, frame(2, 2, {0, 0, 1, 1}), 0, {});
  EXPECT_EQ(event_seqs(panel.live.stream_update(cursor)), std::vector<int>{}) << "a frame without events";
}

// A stream waiting for a change wakes when the panel changes, or when the
// streams are stopped, not at the end of its wait.
TEST(ServePanel, AStreamsWaitEndsAtTheChangeOrTheStop) {
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds wait(5000);
  for (const bool stop : {false, true}) {
    Panel panel;
    panel.live.started(0, GaugeInfo{}, 1);
    StreamCursor cursor;
    panel.live.stream_update(cursor);
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (stop)
        panel.live.stop_streams();
      else
        panel.live.framed(0, frame(2, 2, {0, 0, 1, 1}), 0, {});
    });
    const Clock::time_point start = Clock::now();
    panel.live.wait_change(cursor.revision, wait);
    const Clock::duration waited = Clock::now() - start;
    other.join();
    EXPECT_LT(waited, wait / 2) << (stop ? "stopped" : "changed");
  }
}

// The raw picture of a module: a box changed at the picture's last pixel
// lands there; the module after the last has none.
TEST(ServePanel, AChangedBoxAtThePicturesEdgeLandsThere) {
  Panel panel(2);
  panel.live.framed(1, frame(4, 3, {0, 0, 4, 3}, 'a'), 0, {});
  panel.live.framed(1, frame(4, 3, {3, 2, 1, 1}, 'z'), 0, {});
  panel.live.framed(1, frame(4, 3, {0, 0, 1, 3}, 'f'), 0, {});
  const std::optional<std::string> pixels = panel.live.module_pixels(1);
  ASSERT_TRUE(pixels);
  std::string expected = std::string("\x04\0\0\0\x03\0\0\0", 8) + std::string(4 * 3 * 4, 'a');
  for (int y = 0; y < 3; ++y) expected.replace(8 + static_cast<size_t>(y) * 16, 4, 4, 'f');
  expected.replace(8 + 11 * 4, 4, 4, 'z');
  EXPECT_EQ(*pixels, expected);
  EXPECT_FALSE(panel.live.module_pixels(0)) << "no frame yet";
  EXPECT_FALSE(panel.live.module_pixels(2)) << "the module after the last";
}

// A stream that is behind is sent the boxes changed since its frame while
// they are known (the last CHANGES_KEPT), and the whole picture after that.
TEST(ServePanel, AStreamFurtherBehindThanTheChangesKeptGetsTheWholePicture) {
  struct Case {
    size_t frames_behind;
    const char* changed;
  };
  const Case cases[] = {
      {1, "[3,4,1,1]"},
      {CHANGES_KEPT, "[3,4,1,1]"},
      {CHANGES_KEPT + 1, "[0,0,10,8]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames_behind);
    Panel panel;
    panel.live.started(0, GaugeInfo{}, 1);
    panel.live.framed(0, frame(10, 8, {0, 0, 10, 8}), 0, {});
    StreamCursor cursor;
    ASSERT_NE(panel.live.stream_update(cursor).find("\"changed\":[0,0,10,8]"), std::string::npos);
    for (size_t i = 0; i < c.frames_behind; ++i) panel.live.framed(0, frame(10, 8, {3, 4, 1, 1}), 0, {});
    const std::string update = panel.live.stream_update(cursor);
    EXPECT_NE(update.find(std::string("\"changed\":") + c.changed), std::string::npos)
        << update.substr(0, 600);
  }
}

// Modules named alone go in a row, each slot as wide as its gauge draws but
// never narrower than one not drawn yet; a panel file's boxes stay where it
// puts them. The page is sent the layout as it stands.
TEST(ServePanel, LaysOutTheModulesInARowAndAPanelFilesBoxesWhereItSays) {
  const std::vector<gaugehost::LayoutSize> pictures{{0, 0}, {60, 40}, {200, 100}};
  LiveWindow row = Panel::plan(3).windows.at(0);
  ASSERT_EQ(row.placement, Placement::in_a_row);
  struct Want {
    int x, y, width, height;
  };
  const Want in_a_row[] = {{16, 16, 120, 90}, {152, 16, 60, 40}, {288, 16, 200, 100}};
  const WindowLayout laid = lay_out(row, pictures);
  ASSERT_EQ(laid.boxes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(laid.boxes[i].x, in_a_row[i].x) << i;
    EXPECT_EQ(laid.boxes[i].y, in_a_row[i].y) << i;
    EXPECT_EQ(laid.boxes[i].width, in_a_row[i].width) << i;
    EXPECT_EQ(laid.boxes[i].height, in_a_row[i].height) << i;
  }
  EXPECT_EQ(laid.size.width, 288 + 200 + 16);
  EXPECT_EQ(laid.size.height, 16 + 100 + 16);

  LiveWindow written = row;
  written.placement = Placement::as_written;
  written.boxes[2].x = 40;
  written.boxes[2].y = 30;
  written.boxes[2].width = 100;
  const WindowLayout as_written = lay_out(written, pictures);
  EXPECT_EQ(as_written.boxes[2].x, 40);
  EXPECT_EQ(as_written.boxes[2].y, 30);
  EXPECT_EQ(as_written.boxes[2].width, 100);
  EXPECT_EQ(as_written.boxes[2].height, 50);

  Panel panel(3);
  panel.live.framed(1, FrameReport{60, 40, {0, 0, 60, 40}, std::string(60 * 40 * 4, '\0')}, 0, {});
  const Json state = panel.state();
  const Json& window = state.field("windows")->items.at(0);
  EXPECT_EQ(window.field("width")->number, 16 + 120 + 16 + 120 + 16 + 120 + 16);
  const Json& second = window.field("boxes")->items.at(1);
  EXPECT_EQ(second.field("x")->number, 152);
  EXPECT_EQ(second.field("width")->number, 60);
  EXPECT_EQ(second.field("height")->number, 40);
}

// A panel file as its author writes it: each window with a bitmap has it
// as its backdrop, a window without one has its colour, and nothing is noted
// as missing.
TEST(ServePanel, PlansAPanelFilesWindowsWithTheirBitmaps) {
  const std::string modules_dir =
      std::filesystem::path(gaugetest::module_path("rockets")).parent_path().string();
  const PanelPlan plan = plan_panel(gaugetest::source_path("docs/example-panel/panel.cfg"), modules_dir);
  std::string notes;
  for (const std::string& note : plan.notes) notes += note + "\n";
  EXPECT_EQ(notes, "");
  EXPECT_EQ(plan.modules.size(), 4u);
  ASSERT_EQ(plan.windows.size(), 2u);
  const std::optional<Backdrop>& backdrop = plan.windows[0].backdrop;
  ASSERT_TRUE(backdrop.has_value()) << "panel.bmp";
  EXPECT_GT(backdrop->width * backdrop->height, 0);
  EXPECT_EQ(backdrop->pixels.size(), static_cast<size_t>(backdrop->width * backdrop->height) * 4);
  EXPECT_FALSE(plan.windows[1].backdrop.has_value());
  EXPECT_EQ(plan.windows[1].background, "#18181c");
}

}  // namespace

TEST(ServePanel, OffersEachHostVariableOfTheSharedTableByItsMeaningAndAnyOtherAsANumber) {
  struct Case {
    uint32_t token;
    TokenControl want;
  };
  const Case cases[] = {
      {1, {"token 1", "", -1000, 1000, 1, 1, false, true}},
      {10, {"panel light", "", 0, 1, 1, 1, true, false}},
      {71, {"latitude", "arc min", -5400, 5400, 0.1, 1852.1759259259259, false, false}},
      {72, {"longitude", "arc min", -10800, 21600, 0.1, 281474976710656.0 / 21600, false, false}},
      {86, {"heading / direction", "deg", 0, 360, 1, 1, false, false}},
      {329, {"flap position", "", 0, 16383, 1, 1, false, false}},
      {359, {"rocket count", "", -20, 120, 1, 1, false, false}},
      {7, {"token 7", "", -1000, 1000, 1, 1, false, false}},
      {0xFFFFFFFF, {"token 4294967295", "", -1000, 1000, 1, 1, false, false}},
  };
  for (const Case& c : cases) {
    const TokenControl got = token_control(c.token);
    EXPECT_EQ(got.label, c.want.label) << c.token;
    EXPECT_EQ(got.unit, c.want.unit) << c.token;
    EXPECT_EQ(got.min, c.want.min) << c.token;
    EXPECT_EQ(got.max, c.want.max) << c.token;
    EXPECT_EQ(got.step, c.want.step) << c.token;
    EXPECT_NEAR(got.per_unit, c.want.per_unit, 1e-12 * c.want.per_unit) << c.token;
    EXPECT_EQ(got.toggle, c.want.toggle) << c.token;
    EXPECT_EQ(got.whole, c.want.whole) << c.token;
  }

  // The page finds the position and the heading by name in the state, with
  // what the sliders show them in.
  Panel panel;
  const Json state = panel.state();
  const Json* variables = state.field("variables");
  ASSERT_NE(variables, nullptr) << panel.live.state(0);
  EXPECT_EQ(variables->fields.size(), std::size(HOST_VARIABLES));
  for (const HOST_VARIABLE& v : HOST_VARIABLES) {
    const Json* entry = variables->field(v.key);
    ASSERT_NE(entry, nullptr) << v.key;
    const TokenControl c = token_control(v.token);
    EXPECT_EQ(entry->field("token")->number, v.token) << v.key;
    EXPECT_EQ(entry->field("label")->text, c.label) << v.key;
    EXPECT_EQ(entry->field("unit")->text, c.unit) << v.key;
    EXPECT_EQ(entry->field("per_unit")->number, c.per_unit) << v.key;
  }
  for (const auto& [key, token] :
       {std::pair<const char*, double>{"latitude", 71}, {"longitude", 72}, {"heading", 86}})
    EXPECT_EQ(variables->field(key)->field("token")->number, token) << key;
  EXPECT_EQ(read_json(host_variables_json())->fields.size(), std::size(HOST_VARIABLES));
}
