// The server of `gaugehost serve`: its routes, what it refuses, and a module
// that crashes or hangs in its worker while the rest of the panel goes on.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/live_panel.h"
#include "host/serve/server.h"
#include "tests/support/module_paths.h"

namespace {

using gaugehost::serve::LivePanel;
using gaugehost::serve::PanelServer;

// A live panel of the given modules behind a server on a free port.
class Served {
 public:
  explicit Served(const std::vector<std::string>& modules, int timeout_seconds = 20) {
    gaugehost::serve::WorkerCommand command;
    command.program = gaugetest::gaugehost_path();
    command.args = {"serve", "--worker"};
    command.request_timeout = std::chrono::seconds(timeout_seconds);
    panel_ = std::make_unique<LivePanel>(gaugehost::serve::plan_modules(modules), command);
    server_ = std::make_unique<PanelServer>(*panel_, "127.0.0.1");
    port_ = server_->bind(0);
    panel_->start();
    thread_ = std::thread([this] { server_->run(); });
  }
  ~Served() {
    server_->stop();
    thread_.join();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<LivePanel> panel_;
  std::unique_ptr<PanelServer> server_;
  std::thread thread_;
  int port_ = -1;
};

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
      {"a click far out", "/api/click?module=0&x=99999999&y=1", "", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(status_of(post(c.path, c.body)), c.status) << c.what;
  EXPECT_EQ(status_of(four().client().Get("/api/pixels/module/9")), 404);
  EXPECT_EQ(status_of(four().client().Get("/../../etc/passwd")), 404);
}

TEST(ServeRoutes, SetsReachTheGaugesExactly) {
  struct Case {
    const char* value;
    const char* state_value;
    const char* text;
  };
  const Case cases[] = {
      {"12", "12", "[\"12\"]"},
      {"nan", "\"NaN\"", "[\"--\"]"},
      {"inf", "\"Infinity\"", "[\"99\"]"},
      {"-inf", "\"-Infinity\"", "[\"-9\"]"},
      {"1e300", "1e+300", "[\"99\"]"},
  };
  for (const Case& c : cases) {
    const auto result = post(std::string("/api/set?359=") + c.value);
    ASSERT_EQ(status_of(result), 200) << c.value;
    const std::string& state = result->body;
    EXPECT_NE(state.find(std::string("\"token\":359,")), std::string::npos);
    const size_t control = state.find("\"token\":359,");
    EXPECT_NE(state.find(std::string("\"value\":") + c.state_value, control), std::string::npos) << c.value;
    EXPECT_NE(state.find(std::string("\"texts\":") + c.text), std::string::npos) << c.value << "\n" << state;
  }
}

TEST(ServeRoutes, ClicksGoToTheModulesMouseAreas) {
  const auto state = four().client().Get("/api/state");
  ASSERT_EQ(status_of(state), 200);
  // The navigator is the fourth module; its power, then its next button.
  ASSERT_EQ(status_of(post("/api/click?module=3&x=15&y=99")), 200);
  const auto next = post("/api/click?module=3&x=110&y=99");
  ASSERT_EQ(status_of(next), 200);
  EXPECT_NE(next->body.find("\"id\":65536"), std::string::npos) << "the navigator's key event is logged";
  EXPECT_NE(next->body.find("ALPS 3"), std::string::npos) << next->body.substr(0, 2000);
  const auto trace = four().client().Get("/api/trace?module=3");
  ASSERT_EQ(status_of(trace), 200);
  EXPECT_NE(trace->body.find("mouse"), std::string::npos);
}

TEST(ServeRoutes, ServesThePageAndPictures) {
  const auto index = four().client().Get("/");
  ASSERT_EQ(status_of(index), 200);
  EXPECT_NE(index->body.find("/app.js"), std::string::npos);
  EXPECT_NE(index->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  const auto pixels = four().client().Get("/api/pixels/module/2");
  ASSERT_EQ(status_of(pixels), 200);
  ASSERT_GE(pixels->body.size(), 8u);
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(pixels->body[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(pixels->body[at + 1])) << 8;
  };
  EXPECT_EQ(pixels->body.size(), 8u + size_t{word(0)} * word(4) * 4);
}

// The crash and the hang are the modules', in their workers: each marks its
// own gauge failed, and the other gauges go on answering.
TEST(ServeRoutes, AModuleThatCrashesOrHangsFailsAloneAndTheServerGoesOn) {
  Served served({gaugetest::fixture_path("broken_crash"), gaugetest::fixture_path("hostile_callback_loop"),
                 gaugetest::module_path("rockets")},
                2);
  const auto state = served.client().Get("/api/state");
  ASSERT_EQ(status_of(state), 200);
  const std::string& body = state->body;
  const size_t crash = body.find("\"index\":0"), loop = body.find("\"index\":1"),
               rockets = body.find("\"index\":2");
  ASSERT_NE(rockets, std::string::npos);
  EXPECT_NE(body.substr(crash, loop - crash).find("crashed"), std::string::npos) << body.substr(crash, 400);
  EXPECT_NE(body.substr(loop, rockets - loop).find("did not answer within"), std::string::npos)
      << body.substr(loop, 400);
  EXPECT_NE(body.substr(rockets).find("\"failed\":null"), std::string::npos);
  const auto set =
      served.client().Post("/api/set?359=7", httplib::Headers{{"X-Gaugehost", "1"}}, "", "text/plain");
  ASSERT_EQ(status_of(set), 200);
  EXPECT_NE(set->body.find("[\"07\"]"), std::string::npos) << set->body.substr(0, 1500);
}

}  // namespace
