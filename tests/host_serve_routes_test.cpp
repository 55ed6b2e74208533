// The server of `gaugehost serve`: its routes, what it refuses, its stream,
// and modules that crash, hang or print in their workers while the rest of
// the panel goes on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/json.h"
#include "host/serve/live_panel.h"
#include "host/serve/server.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/served_panel.h"

namespace {

using gaugehost::serve::Json;
using gaugehost::serve::LivePanel;
using gaugehost::serve::PanelServer;
using gaugetest::frame_head;
using gaugetest::read_stream;
using Message = gaugetest::StreamMessage;
using Served = gaugetest::ServedPanel;
using Clock = std::chrono::steady_clock;

Served& four() {
  static Served served({gaugetest::module_path("merrowdial"), gaugetest::module_path("ostrevane"),
                        gaugetest::module_path("rockets"), gaugetest::module_path("wayhelm")});
  return served;
}

int status_of(const httplib::Result& result) { return result ? result->status : -1; }

httplib::Result post(const std::string& path, const std::string& body = "") {
  return four().client().Post(path.c_str(), httplib::Headers{{"X-Gaugehost", "1"}}, body, "text/plain");
}

TEST(ServeRoutes, RefusesRequestsThatNameAnotherSite) {
  const std::string own = "127.0.0.1:" + std::to_string(four().port());
  struct Case {
    const char* what;
    std::string host;
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"its own address", own, "", 200},
      {"localhost", "localhost:" + std::to_string(four().port()), "", 200},
      {"its own page", own, "http://" + own, 200},
      {"a rebound name", "attacker.example:" + std::to_string(four().port()), "", 403},
      {"its address on another port", "127.0.0.1:1", "", 403},
      {"another site's page", own, "http://attacker.example", 403},
      {"a page on another port", own, "http://127.0.0.1:1", 403},
      {"an https origin", own, "https://" + own, 403},
      {"an opaque origin", own, "null", 403},
  };
  for (const Case& c : cases) {
    httplib::Headers headers{{"Host", c.host}};
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    EXPECT_EQ(status_of(four().client().Get("/api/state", headers)), c.status) << c.what;
  }
}

TEST(ServeRoutes, AChangeMustComeFromThePageScript) {
  // A form of another page can post but cannot add our header.
  const auto result = four().client().Post("/api/set?329=1", "", "application/x-www-form-urlencoded");
  EXPECT_EQ(status_of(result), 403);
}

TEST(ServeRoutes, RefusesOversizedAndMalformedRequests) {
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    int status;
  };
  std::string many = "/api/set?";
  for (int t = 1; t <= 65; ++t) many += std::to_string(t) + "=0&";
  const Case cases[] = {
      {"a body beyond the bound", "/api/set?359=1", std::string(gaugehost::serve::MAX_BODY_BYTES + 1, 'x'),
       413},
      {"a URL beyond the bound", "/api/set?359=" + std::string(9000, '1'), "", 414},
      {"too many values", many, "", 400},
      {"no value", "/api/set", "", 400},
      {"a value that is no number", "/api/set?359=twelve", "", 400},
      {"token 0", "/api/set?0=1", "", 400},
      {"a token that is no number", "/api/set?abc=1", "", 400},
      {"a fraction for a whole-number token", "/api/set?1=0.5", "", 400},
      {"a click without a module", "/api/click?x=1&y=1", "", 400},
      {"a click on no module", "/api/click?module=9&x=1&y=1", "", 400},
      {"a click on the module after the last", "/api/click?module=4&x=1&y=1", "", 400},
      {"a restart of the module after the last", "/api/restart?module=4", "", 400},
      {"a click far out", "/api/click?module=0&x=99999999&y=1", "", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(status_of(post(c.path, c.body)), c.status) << c.what;
  EXPECT_EQ(status_of(four().client().Get("/api/pixels/module/9")), 404);
  EXPECT_EQ(status_of(four().client().Get("/api/trace?module=4")), 400);
  EXPECT_EQ(status_of(four().client().Get("/../../etc/passwd")), 404);
}

// Each route that names a module takes the last of the four and answers
// 400 for the one after it; each number a request carries is taken at its
// bounds and refused one past them, saying which.
TEST(ServeRoutes, EachModuleIndexAndNumberAtItsEdge) {
  const std::string longest = "1" + std::string(63, '0');
  struct Case {
    const char* what;
    std::string method, path;
    int status;
    std::string says;  // in the answer's body
  };
  const Case cases[] = {
      {"a click on the last module", "POST", "/api/click?module=3&x=1&y=1", 200, "\"modules\":"},
      {"a click on the module after it", "POST", "/api/click?module=4&x=1&y=1", 400,
       "{\"error\":\"no module 4\"}"},
      {"a click on the greatest module named", "POST", "/api/click?module=1048576&x=1&y=1", 400,
       "{\"error\":\"no module 1048576\"}"},
      {"a click on a module past it", "POST", "/api/click?module=1048577&x=1&y=1", 400,
       "{\"error\":\"'module' is not a number from 0 to 1048576\"}"},
      {"a click on module -1", "POST", "/api/click?module=-1&x=1&y=1", 400,
       "'module' is not a number from 0 to 1048576"},
      {"a click at the far corner", "POST", "/api/click?module=2&x=1048576&y=-1048576", 200, "\"modules\":"},
      {"a click a pixel further right", "POST", "/api/click?module=2&x=1048577&y=0", 400,
       "{\"error\":\"'x' is not a number from -1048576 to 1048576\"}"},
      {"a click a pixel further up", "POST", "/api/click?module=2&x=0&y=-1048577", 400,
       "{\"error\":\"'y' is not a number from -1048576 to 1048576\"}"},
      {"a click at no number", "POST", "/api/click?module=2&x=1.5&y=0", 400,
       "'x' is not a number from -1048576 to 1048576"},
      {"a trace of the last module", "GET", "/api/trace?module=3", 200, "{\"trace\":\""},
      {"a trace of the module after it", "GET", "/api/trace?module=4", 400, "{\"error\":\"no module 4\"}"},
      {"a trace of no module", "GET", "/api/trace", 400, "{\"error\":\"'module' is missing\"}"},
      {"a restart of the last module", "POST", "/api/restart?module=3&wait=1", 200, "{\"ok\":true}"},
      {"a restart of the module after it", "POST", "/api/restart?module=4", 400,
       "{\"error\":\"no module 4\"}"},
      {"the last module's picture", "GET", "/api/pixels/module/3", 200, ""},
      {"the picture of the module after it", "GET", "/api/pixels/module/4", 404,
       "{\"error\":\"no picture of that module\"}"},
      {"the last token", "POST", "/api/set?4294967295=1", 200, "{\"ok\":true}"},
      {"a token past 32 bits", "POST", "/api/set?4294967296=1", 400,
       "{\"error\":\"'4294967296' is not a token\"}"},
      {"token 0", "POST", "/api/set?0=1", 400, "{\"error\":\"token 0 names no host variable\"}"},
      // Variables by name, values with a unit; a name none or several
      // variables answer to refused, naming those nearest.
      {"variables by name", "POST", "/api/set?rocket%20count=12&Heading=90deg&lat=3057arcmin", 200,
       "{\"ok\":true}"},
      {"a misspelt name", "POST", "/api/set?lattitude=1", 400,
       "{\"error\":\"no host variable is named 'lattitude'; near: latitude\"}"},
      {"a name of two", "POST", "/api/set?l=1", 400,
       "{\"error\":\"'l' names several host variables: latitude, longitude; say which\"}"},
      {"a unit a count has not", "POST", "/api/set?359=12deg", 400,
       "{\"error\":\"rocket count (token 359) has no unit: '12deg' wants a plain number\"}"},
      // Beyond its variable's range: set, and warned of.
      {"the greatest whole number", "POST", "/api/set?1=2147483647", 200,
       "{\"warnings\":[\"token 1: 2147483647 lies outside its range, -1000 to 1000; the gauges are given it "
       "as "
       "it is\"],\"ok\":true}"},
      {"a whole number past 32 bits", "POST", "/api/set?1=2147483648", 400,
       "{\"error\":\"token 1 takes a 32-bit whole number\"}"},
      {"a value of 64 characters", "POST", "/api/set?2000=" + longest, 200, "{\"ok\":true}"},
      // Refused, and repeated only to its first 64 characters.
      {"a value of 65", "POST", "/api/set?2000=" + longest + "0", 400,
       "{\"error\":\"'" + longest + "' is not a number\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const httplib::Result result = c.method == "GET" ? four().client().Get(c.path.c_str()) : post(c.path);
    ASSERT_TRUE(result) << "the connection was dropped";
    EXPECT_EQ(result->status, c.status);
    EXPECT_NE(result->body.find(c.says), std::string::npos) << result->body.substr(0, 300);
  }
  // As many values as a set may carry, and one more.
  std::string most = "/api/set?";
  for (int t = 0; t < 64; ++t) most += std::to_string(2100 + t) + "=1&";
  EXPECT_EQ(status_of(post(most)), 200);
  const auto refused = post(most + "2200=1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "{\"error\":\"too many values at once\"}");
}

// Four pages may watch at once; a fifth is refused until one closes.
TEST(ServeRoutes, AFifthLiveViewIsRefusedWhileFourAreOpen) {
  Served served({gaugetest::module_path("rockets")});
  std::atomic<int> opened{0};
  std::atomic<bool> close{false};
  std::vector<std::thread> views;
  for (int i = 0; i < gaugehost::serve::MAX_STREAMS; ++i)
    views.emplace_back([&] {
      bool counted = false;
      served.client().Get("/api/stream", [&](const char*, size_t) {
        if (!counted) ++opened;
        counted = true;
        return !close;
      });
    });
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (opened < gaugehost::serve::MAX_STREAMS && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(opened.load(), gaugehost::serve::MAX_STREAMS);
  // The fifth is answered at once, with no stream to hold it open (one
  // wrongly opened is let go of as soon as its status is seen).
  const auto open_stream = [&](std::string* body) {
    int status = 0;
    served.client().Get(
        "/api/stream",
        [&](const httplib::Response& response) {
          status = response.status;
          return status != 200;
        },
        [&](const char* data, size_t size) {
          if (body) body->append(data, size);
          return status != 200;
        });
    return status;
  };
  std::string refused;
  EXPECT_EQ(open_stream(&refused), 503);
  EXPECT_EQ(refused, "{\"error\":\"too many live views are open; close one\"}");
  close = true;
  for (std::thread& view : views) view.join();
  // Once they are closed (the server sees it at its next write), another opens.
  int status = 0;
  while (status != 200 && Clock::now() < until) {
    status = open_stream(nullptr);
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 200);
}

TEST(ServeRoutes, SetsReachTheGaugesExactly) {
  struct Case {
    const char* value;
    const char* state_value;  // as the state's JSON holds it
    const char* text;         // what the gauge that reads it shows
  };
  const Case cases[] = {
      {"12", "12", "12"},
      {"nan", "\"NaN\"", "--"},
      {"inf", "\"Infinity\"", "99"},
      {"-inf", "\"-Infinity\"", "-9"},
      {"1e300", "1e+300", "99"},
  };
  for (const Case& c : cases) {
    const auto result = post(std::string("/api/set?wait=1&359=") + c.value);
    ASSERT_EQ(status_of(result), 200) << c.value;
    const std::optional<Json> state = gaugehost::serve::read_json(result->body);
    ASSERT_TRUE(state && state->field("controls") && state->field("modules")) << result->body;
    const Json* held = nullptr;
    for (const Json& control : state->field("controls")->items)
      if (control.field("token") && control.field("token")->number == 359) held = control.field("value");
    ASSERT_NE(held, nullptr) << c.value;
    const Json want = gaugehost::serve::read_json(c.state_value).value();
    EXPECT_TRUE(held->kind == want.kind && held->number == want.number && held->text == want.text) << c.value;
    bool shown = false;
    for (const Json& module : state->field("modules")->items) {
      const Json* texts = module.field("texts");
      shown = shown || (texts && texts->items.size() == 1 && texts->items[0].text == c.text);
    }
    EXPECT_TRUE(shown) << c.value << "\n" << result->body;
  }
}

// The text the rocket counter shows, from a set's answer with `wait=1`.
std::string rockets_text(const httplib::Result& answer) {
  if (!answer || answer->status != 200) return "no answer";
  const std::optional<Json> state = gaugehost::serve::read_json(answer->body);
  if (!state || !state->field("modules")) return "no state";
  for (const Json& module : state->field("modules")->items) {
    const Json* texts = module.field("texts");
    if (texts && texts->items.size() == 1) return texts->items[0].text;
  }
  return "no text";
}

// Values not yet sent to a worker are merged newest first: of two values of
// one token waiting together, the gauge draws the later.
TEST(ServeRoutes, TheNewestOfValuesWaitingTogetherIsDrawn) {
  const std::string three = rockets_text(post("/api/set?wait=1&359=3"));
  const std::string eight = rockets_text(post("/api/set?wait=1&359=8"));
  ASSERT_NE(three, eight);
  EXPECT_EQ(rockets_text(post("/api/set?wait=1&359=3&359=8")), eight) << "after 8";
  EXPECT_EQ(rockets_text(post("/api/set?wait=1&359=3")), three);
  EXPECT_EQ(rockets_text(post("/api/set?wait=1&359=8&359=3")), three) << "after 3";
}

TEST(ServeRoutes, ClicksGoToTheModulesMouseAreas) {
  const auto state = four().client().Get("/api/state");
  ASSERT_EQ(status_of(state), 200);
  // The page is told the navigator's areas, parents and children, as its
  // records list them, without the list's end marks.
  const std::optional<Json> read = gaugehost::serve::read_json(state->body);
  ASSERT_TRUE(read && read->field("modules") && read->field("modules")->items.size() == 4);
  const Json* info = read->field("modules")->items[3].field("info");
  ASSERT_TRUE(info && info->field("areas"));
  std::vector<std::string> areas;
  for (const Json& a : info->field("areas")->items) {
    std::string area = a.field("child")->flag ? "child" : "parent";
    for (const char* name : {"x", "y", "width", "height", "cursor"})
      area += " " + std::to_string(static_cast<int>(a.field(name)->number));
    if (a.field("function")->flag) area += " function";
    areas.push_back(area);
  }
  EXPECT_EQ(areas, (std::vector<std::string>{"parent 0 0 0 0 -1", "parent 0 0 125 109 -1",
                                             "child 4 90 22 18 5 function", "child 70 92 22 15 2 function",
                                             "child 99 92 22 15 1 function"}));
  // The navigator is the fourth module; its power, then its next button.
  ASSERT_EQ(status_of(post("/api/click?module=3&x=15&y=99")), 200);
  const auto next = post("/api/click?module=3&x=110&y=99");
  ASSERT_EQ(status_of(next), 200);
  EXPECT_NE(next->body.find("\"id\":65536"), std::string::npos) << "the navigator's key event is logged";
  EXPECT_NE(next->body.find("ALPS 3"), std::string::npos) << next->body.substr(0, 2000);
  // Each click's event is logged once: a frame reports only what came after
  // the one before it.
  const std::optional<Json> before = gaugehost::serve::read_json(next->body);
  ASSERT_TRUE(before && before->field("seq"));
  const std::string since =
      "/api/state?since=" + std::to_string(static_cast<uint64_t>(before->field("seq")->number));
  for (size_t clicks = 1; clicks <= 2; ++clicks) {
    ASSERT_EQ(status_of(post("/api/click?module=3&x=110&y=99")), 200);
    const auto after = four().client().Get(since.c_str());
    ASSERT_EQ(status_of(after), 200);
    size_t logged = 0;
    for (size_t at = after->body.find("\"id\":65536"); at != std::string::npos;
         at = after->body.find("\"id\":65536", at + 1))
      ++logged;
    EXPECT_EQ(logged, clicks) << after->body.substr(0, 2000);
  }
  const auto trace = four().client().Get("/api/trace?module=3");
  ASSERT_EQ(status_of(trace), 200);
  EXPECT_NE(trace->body.find("mouse"), std::string::npos);
}

TEST(ServeRoutes, ServesThePageAndPictures) {
  const auto index = four().client().Get("/");
  ASSERT_EQ(status_of(index), 200);
  EXPECT_NE(index->body.find("/app.js"), std::string::npos);
  const std::string policy = index->get_header_value("Content-Security-Policy");
  for (const char* rule :
       {"default-src 'self'", "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"})
    EXPECT_NE(policy.find(rule), std::string::npos) << rule << " in " << policy;
  const auto pixels = four().client().Get("/api/pixels/module/2");
  ASSERT_EQ(status_of(pixels), 200);
  ASSERT_GE(pixels->body.size(), 8u);
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(pixels->body[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(pixels->body[at + 1])) << 8;
  };
  EXPECT_EQ(pixels->body.size(), 8u + size_t{word(0)} * word(4) * 4);
}

// A set is answered at once; the picture it makes follows on the stream,
// as the box that changed, carrying the set's mark.
TEST(ServeRoutes, ASetReturnsAtOnceAndItsPictureFollowsOnTheStream) {
  std::thread setter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto set = post("/api/set?329=4000&mark=77");
    ASSERT_EQ(status_of(set), 200);
    EXPECT_EQ(set->body, "{\"ok\":true}");
    EXPECT_NE(set->get_header_value("Server-Timing").find("set;dur="), std::string::npos);
  });
  const auto messages = read_stream(four(), [](const std::vector<Message>& got) {
    for (const Message& m : got)
      if (m.kind == 2 && frame_head(m).find("\"mark\":77") != std::string::npos) return true;
    return false;
  });
  setter.join();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].kind, 1) << "the stream opens with the state";
  int whole = 0;
  const Message* marked = nullptr;
  for (const Message& m : messages) {
    if (m.kind != 2) continue;
    if (frame_head(m).find("\"mark\":77") != std::string::npos)
      marked = &m;
    else
      ++whole;
  }
  EXPECT_GE(whole, 4) << "each gauge's whole picture first";
  ASSERT_NE(marked, nullptr);
  const std::string head = frame_head(*marked);
  EXPECT_NE(head.find("\"module\":0"), std::string::npos) << head;
  // The needle turned: less than the whole gauge changed, and the pixels
  // sent fill the box.
  int x = 0, y = 0, w = 0, h = 0, width = 0, height = 0;
  ASSERT_EQ(sscanf(head.c_str() + head.find("\"width\":"),
                   "\"width\":%d,\"height\":%d,\"changed\":[%d,%d,%d,%d]", &width, &height, &x, &y, &w, &h),
            6)
      << head;
  EXPECT_GT(w * h, 0);
  EXPECT_LT(w * h, width * height);
  EXPECT_EQ(marked->payload.size(), 4 + head.size() + static_cast<size_t>(w * h * 4));
}

// A module that prints, one that hangs and one that crashes, on one page:
// the working gauge goes on answering at once, the printing one works and
// its output reaches the page, bounded; the others fail alone.
TEST(ServeRoutes, ModulesThatPrintHangOrCrashFailAloneAndTheRestGoesOn) {
  Served served({gaugetest::fixture_path("broken_crash"), gaugetest::fixture_path("hostile_callback_loop"),
                 gaugetest::fixture_path("hostile_callback_print"), gaugetest::module_path("rockets")},
                30, std::chrono::seconds(1));
  ASSERT_TRUE(served.state_shows("\"texts\":[\"00\"]"));
  const auto started = Clock::now();
  const auto set = served.post("/api/set?359=7&wait=1");
  const double waited = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_EQ(status_of(set), 200);
  EXPECT_NE(set->body.find("[\"07\"]"), std::string::npos) << set->body.substr(0, 1500);
  EXPECT_LT(waited, 10.0) << "the set waited for the hanging module";
  ASSERT_TRUE(served.state_shows("crashed"));
  const std::string state = served.state();
  const size_t crash = state.find("\"index\":0"), loop = state.find("\"index\":1"),
               print = state.find("\"index\":2"), rockets = state.find("\"index\":3");
  ASSERT_NE(rockets, std::string::npos);
  EXPECT_NE(state.substr(crash, loop - crash).find("crashed"), std::string::npos) << state.substr(crash, 400);
  EXPECT_NE(state.substr(print, rockets - print).find("\"failed\":null"), std::string::npos)
      << state.substr(print, 400);
  // The module printed 64 KiB at every call: the page keeps the latest of it.
  ASSERT_TRUE(served.state_shows("hostile: printing"));
  const std::string printed = served.state();
  const size_t dropped = printed.find("\"dropped\":", printed.find("\"index\":2"));
  EXPECT_GT(std::stoull(printed.substr(dropped + 10)), 0u);
  EXPECT_LT(printed.size(), 200000u);
}

// The crash and the hang are each named; a failed module can be started
// again from the page.
TEST(ServeRoutes, AModuleThatCrashesOrHangsIsNamedAndCanBeRestarted) {
  Served served({gaugetest::fixture_path("broken_crash"), gaugetest::fixture_path("hostile_callback_loop"),
                 gaugetest::module_path("rockets")},
                2);
  const std::string body = served.state();
  const size_t crash = body.find("\"index\":0"), loop = body.find("\"index\":1"),
               rockets = body.find("\"index\":2");
  ASSERT_NE(rockets, std::string::npos);
  EXPECT_NE(body.substr(crash, loop - crash).find("crashed"), std::string::npos) << body.substr(crash, 400);
  EXPECT_NE(body.substr(loop, rockets - loop).find("did not answer within"), std::string::npos)
      << body.substr(loop, 400);
  EXPECT_NE(body.substr(rockets).find("\"failed\":null"), std::string::npos);
  ASSERT_EQ(status_of(served.post("/api/set?359=7&wait=1")), 200);
  ASSERT_EQ(status_of(served.post("/api/restart?module=2&wait=1")), 200);
  const std::string after = served.state();
  EXPECT_NE(after.find("\"build\":2"), std::string::npos) << after.substr(0, 2000);
  EXPECT_NE(after.find("[\"07\"]"), std::string::npos) << "the values are kept";
  ASSERT_EQ(status_of(served.post("/api/restart?module=0&wait=1")), 200);
  EXPECT_NE(served.state().find("crashed"), std::string::npos);
  // A load in progress shows until it ends: the hanging one takes its whole
  // reply deadline to fail again.
  EXPECT_EQ(served.state().find("\"loading\":true"), std::string::npos);
  ASSERT_EQ(status_of(served.post("/api/restart?module=1")), 200);
  EXPECT_TRUE(served.state_shows("\"loading\":true", 10)) << served.state().substr(0, 2000);
  ASSERT_EQ(status_of(served.post("/api/restart?module=1&wait=1")), 200);
  EXPECT_EQ(served.state().find("\"loading\":true"), std::string::npos) << served.state().substr(0, 2000);
  EXPECT_NE(served.state().find("did not answer within"), std::string::npos);
}

// A file rebuilt while it is served: one that does not load leaves the last
// good build running and says why; a good one is loaded with the values kept.
TEST(ServeRoutes, ARebuildThatFailsKeepsTheLastGoodModule) {
  gaugetest::ScratchDir dir("serve-rebuild");
  namespace fs = std::filesystem;
  const fs::path original = gaugetest::module_path("rockets");
  const fs::path served_file = dir.path() / original.filename();
  fs::copy_file(original, served_file);
  const fs::path bitmaps = fs::path(original).replace_extension(".bitmaps");
  if (fs::exists(bitmaps)) fs::copy(bitmaps, dir.path() / bitmaps.filename(), fs::copy_options::recursive);
  Served served({served_file.string()});
  ASSERT_EQ(status_of(served.post("/api/set?359=42&wait=1")), 200);
  const auto rewrite = [&](const std::string& bytes) {
    std::ofstream(served_file, std::ios::binary | std::ios::trunc) << bytes;
    // Another size and time, whatever the file system's clock grain.
    fs::last_write_time(served_file, fs::last_write_time(served_file) + std::chrono::seconds(5));
  };
  rewrite("not a module");
  ASSERT_TRUE(served.panel().reload_changed());
  ASSERT_TRUE(served.state_shows("the rebuilt file was not loaded"));
  // Named as served, not as the private copy the worker read.
  const std::string quoted = gaugehost::serve::json_string(served_file.string());
  EXPECT_NE(served.state().find(quoted.substr(1, quoted.size() - 2)), std::string::npos)
      << served.state().substr(0, 2000);
  EXPECT_EQ(served.state().find("gaugehost-module-"), std::string::npos) << served.state().substr(0, 2000);
  EXPECT_NE(served.state().find("[\"42\"]"), std::string::npos);
  EXPECT_NE(served.state().find("\"failed\":null"), std::string::npos);
  std::string good(static_cast<size_t>(fs::file_size(original)), '\0');
  std::ifstream(original, std::ios::binary).read(good.data(), static_cast<std::streamsize>(good.size()));
  rewrite(good);
  ASSERT_TRUE(served.panel().reload_changed());
  ASSERT_TRUE(served.state_shows("\"build\":2"));
  EXPECT_NE(served.state().find("[\"42\"]"), std::string::npos) << "the values are kept";
  EXPECT_NE(served.state().find("\"reload_note\":\"\""), std::string::npos);
}

// The records are checked again at every update, as the other commands do,
// and what is wrong reaches the page.
TEST(ServeRoutes, RecordsChangedAtRunTimeReachThePage) {
  Served served({gaugetest::fixture_path("hostile_scale_changed")});
  ASSERT_TRUE(served.state_shows("scale", 30)) << served.state().substr(0, 3000);
  EXPECT_NE(served.state().find("\"problems\":[[\"hostile_scale_changed"), std::string::npos)
      << served.state().substr(0, 3000);
}

TEST(ServeRoutes, TheHostVariablesHeldAreBounded) {
  Served served({gaugetest::module_path("rockets")});
  for (uint32_t batch = 0; batch < 4; ++batch) {
    std::string path = "/api/set?";
    for (uint32_t t = 0; t < 64; ++t) path += std::to_string(1000 + batch * 64 + t) + "=1&";
    ASSERT_EQ(status_of(served.post(path)), 200) << batch;
  }
  EXPECT_EQ(status_of(served.post("/api/set?1000=2")), 200) << "a value held already";
  EXPECT_EQ(status_of(served.post("/api/set?5000=1")), 400);
}

// Beyond the loopback address the panel wants the secret of its run: the
// printed address carries it once into a cookie, and nothing else is
// answered without it.
TEST(ServeRoutes, ASecretIsTakenIntoACookieAndWantedEverywhere) {
  const std::string secret = gaugehost::serve::AccessPolicy::make_secret();
  Served served({gaugetest::module_path("rockets")}, 20, std::chrono::minutes(2), secret);
  httplib::Client c = served.client();
  EXPECT_EQ(status_of(c.Get("/api/state")), 403);
  EXPECT_EQ(status_of(c.Get(("/?key=" + std::string(secret.size(), '0')).c_str())), 403);
  const auto taken = c.Get(("/?key=" + secret).c_str());
  ASSERT_EQ(status_of(taken), 303);
  EXPECT_EQ(taken->get_header_value("Location"), "/");
  EXPECT_EQ(taken->body, "") << "a way on, not a refusal";
  const std::string cookie = taken->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  const httplib::Headers with_cookie{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  EXPECT_EQ(status_of(c.Get("/api/state", with_cookie)), 200);
  EXPECT_EQ(status_of(c.Get("/app.js", with_cookie)), 200);
}

}  // namespace
