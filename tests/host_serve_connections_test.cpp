// The connections of `gaugehost serve`: at most so many at once and from one
// address, newcomers taking the place of idle and slow ones but never of one
// being answered, and each request cut when it is not in by its deadline.
// Slow clients holding many connections must not keep the page waiting.
#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif
#include <gtest/gtest.h>
#include <httplib.h>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/connection_limits.h"
#include "host/serve/live_panel.h"
#include "host/serve/server.h"
#include "tests/support/module_paths.h"
#include "tests/support/served_panel.h"

namespace {

using gaugehost::serve::ConnectionPhase;
using gaugehost::serve::ConnectionPolicy;
using gaugehost::serve::ConnectionTable;
using gaugehost::serve::LivePanel;
using gaugehost::serve::PanelServer;
using gaugetest::StreamReader;
using Served = gaugetest::ServedPanel;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ServeConnections, ANewcomerOverABoundTakesThePlaceOfOneNotBeingAnswered) {
  struct Held {
    const char* address;
    ConnectionPhase phase;
  };
  constexpr auto reading = ConnectionPhase::reading;
  constexpr auto idle = ConnectionPhase::idle;
  constexpr auto answering = ConnectionPhase::answering;
  struct Case {
    const char* what;
    size_t most, most_per_address;
    std::vector<Held> held;  // admitted in this order
    const char* newcomer;
    bool admitted;
    int put_out;  // index into `held`, or -1
  };
  const Case cases[] = {
      {"room left", 4, 4, {{"a", reading}, {"a", idle}}, "a", true, -1},
      {"full: an idle one before an older reading one",
       3,
       3,
       {{"a", reading}, {"a", idle}, {"a", answering}},
       "b",
       true,
       1},
      {"full: the one reading the longest",
       3,
       3,
       {{"a", answering}, {"a", reading}, {"a", reading}},
       "a",
       true,
       1},
      {"full of answers, the page's stream among them",
       3,
       3,
       {{"a", answering}, {"a", answering}, {"b", answering}},
       "c",
       false,
       -1},
      {"its address full: one of its own, not an older one of another",
       8,
       2,
       {{"b", reading}, {"a", reading}, {"a", reading}},
       "a",
       true,
       1},
      {"its address full of answers: refused though another's could go",
       8,
       2,
       {{"b", reading}, {"a", answering}, {"a", answering}},
       "a",
       false,
       -1},
      {"full: the address holding the most gives first",
       4,
       4,
       {{"b", reading}, {"a", reading}, {"a", reading}, {"a", reading}},
       "c",
       true,
       1},
      {"full: an idle one before the address holding the most",
       4,
       4,
       {{"a", reading}, {"a", reading}, {"b", idle}, {"a", reading}},
       "c",
       true,
       2},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> closed;
    ConnectionTable table(c.most, c.most_per_address, [&](uint64_t handle) { closed.push_back(handle); });
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < c.held.size(); ++i) ids.push_back(table.admit(c.held[i].address, 100 + i));
    for (size_t i = 0; i < c.held.size(); ++i) ASSERT_TRUE(table.enter(ids[i], c.held[i].phase)) << c.what;
    const uint64_t id = table.admit(c.newcomer, 999);
    EXPECT_EQ(id != 0, c.admitted) << c.what;
    if (c.put_out < 0) {
      EXPECT_TRUE(closed.empty()) << c.what;
    } else {
      EXPECT_EQ(closed, std::vector<uint64_t>{100 + static_cast<uint64_t>(c.put_out)}) << c.what;
      EXPECT_FALSE(table.held(ids[static_cast<size_t>(c.put_out)])) << c.what;
      EXPECT_FALSE(table.enter(ids[static_cast<size_t>(c.put_out)], ConnectionPhase::answering)) << c.what;
    }
    const size_t expected = c.held.size() + (c.admitted ? 1 : 0) - (c.put_out < 0 ? 0 : 1);
    EXPECT_EQ(table.size(), expected) << c.what;
    EXPECT_LE(table.size(), c.most) << c.what;
    EXPECT_LE(table.count(c.newcomer), c.most_per_address) << c.what;
  }
}

// A key for a server bound to every address, which wants one.
const std::string KEY = "3f9c0a7e51d24b86a0c9e17f2b6d4e08";

// What the process holds open: descriptors here, handles on Windows.
size_t open_handles() {
#if defined(_WIN32)
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
#else
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
#endif
}

// A server serves for hours: finding the address to show, serving a page and
// stopping leave nothing open behind them, each time.
TEST(ServeConnections, AServerLeavesNothingOpenBehindIt) {
  const auto cycle = [] {
    LivePanel panel(gaugehost::serve::plan_modules({}), {});
    PanelServer server(panel, "0.0.0.0", KEY);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(server.shown_host().empty());
    Served served;
    EXPECT_TRUE(served.client().Get("/api/state"));
    served.stop();
  };
  cycle();  // what the libraries open once, on first use
  const size_t before = open_handles();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(open_handles(), before);
}

#if !defined(_WIN32)
// Listening on every address, the address printed for other machines is one
// of this machine's own (the one its route out leaves from), and only where it
// has none but the loopback, its name.
TEST(ServeConnections, AServerOnEveryAddressShowsOneOfThisMachinesOwn) {
  std::set<std::string> own;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) own.insert(text);
  }
  freeifaddrs(list);
  LivePanel panel(gaugehost::serve::plan_modules({}), {});
  const PanelServer server(panel, "0.0.0.0", KEY);
  const std::string shown = server.shown_host();
  if (own.empty()) {
    EXPECT_EQ(shown, PanelServer::machine_name());
  } else {
    EXPECT_TRUE(own.contains(shown)) << shown;
  }
}
#endif

TEST(ServeConnections, ALeavingConnectionMakesRoom) {
  ConnectionTable table(2, 2, [](uint64_t) { FAIL() << "nothing is put out while there is room"; });
  const uint64_t first = table.admit("a", 1);
  ASSERT_TRUE(table.enter(first, ConnectionPhase::answering));
  ASSERT_TRUE(table.enter(table.admit("a", 2), ConnectionPhase::answering));
  EXPECT_EQ(table.admit("a", 3), 0u);
  table.leave(first);
  EXPECT_EQ(table.count("a"), 1u);
  EXPECT_NE(table.admit("a", 3), 0u);
  EXPECT_EQ(table.count("b"), 0u);
}

// The longest in its phase is counted from when it entered that phase, not
// from when it was admitted; entering the phase it is in keeps its place.
TEST(ServeConnections, APlaceInAPhaseCountsFromWhenItWasEntered) {
  std::vector<uint64_t> closed;
  ConnectionTable table(2, 2, [&](uint64_t handle) { closed.push_back(handle); });
  const uint64_t first = table.admit("a", 1);
  const uint64_t second = table.admit("a", 2);
  ASSERT_TRUE(table.enter(second, ConnectionPhase::idle));
  ASSERT_TRUE(table.enter(first, ConnectionPhase::idle));
  ASSERT_NE(table.admit("a", 3), 0u);
  EXPECT_EQ(closed, std::vector<uint64_t>{2}) << "idle the longest: the second, idle before the first";

  closed.clear();
  ConnectionTable again(2, 2, [&](uint64_t handle) { closed.push_back(handle); });
  const uint64_t older = again.admit("a", 1);
  again.admit("a", 2);
  ASSERT_TRUE(again.enter(older, ConnectionPhase::reading));
  ASSERT_NE(again.admit("a", 3), 0u);
  EXPECT_EQ(closed, std::vector<uint64_t>{1}) << "still reading since it was admitted";
}

// A connection of our own, sending what a test wants when it wants.
class Raw {
 public:
  explicit Raw(int port) : sock_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(sock_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~Raw() { httplib::detail::close_socket(sock_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) const {
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    return httplib::detail::send_socket(sock_, text.data(), text.size(), flags) ==
           static_cast<ssize_t>(text.size());
  }
  // Reads what comes for `within`: false when the server ended the
  // connection before.
  bool open_for(milliseconds within) {
    const auto until = Clock::now() + within;
    while (!ended_) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      if (httplib::detail::select_read(sock_, static_cast<time_t>(left / 1000000),
                                       static_cast<time_t>(left % 1000000)) <= 0)
        continue;
      char buffer[4096];
      const ssize_t n = httplib::detail::read_socket(sock_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ended_ = true;
      } else {
        received_.append(buffer, static_cast<size_t>(n));
      }
    }
    return !ended_;
  }
  const std::string& received() const { return received_; }
  bool ended() const { return ended_; }

 private:
  socket_t sock_;
  bool connected_ = false;
  bool ended_ = false;
  std::string received_;
};

std::string request_line(int port, const std::string& first) {
  return first + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The attack seen in the field: many connections sending a request line,
// then a header line a second. They hold more connections than one address
// may, and more than the server had threads before it bounded them.
TEST(ServeConnections, ThePageIsAnsweredWhileSlowClientsHoldManyConnections) {
  Served served;
  StreamReader stream(served);
  ASSERT_TRUE(stream.opened(std::chrono::seconds(30)));

  constexpr int DRIPPERS = 40;
  std::vector<std::unique_ptr<Raw>> drippers;
  for (int i = 0; i < DRIPPERS; ++i) {
    drippers.push_back(std::make_unique<Raw>(served.port()));
    ASSERT_TRUE(drippers.back()->connected());
    drippers.back()->send(request_line(served.port(), "GET /api/state"));
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    for (int line = 0; !done; ++line) {
      for (auto& d : drippers) d->send("X-Line-" + std::to_string(line) + ": 1\r\n");
      for (int t = 0; t < 10 && !done; ++t) std::this_thread::sleep_for(milliseconds(100));
    }
  });
  std::this_thread::sleep_for(milliseconds(500));

  struct Ask {
    const char* what;
    std::function<httplib::Result(httplib::Client&)> ask;
  };
  const Ask asks[] = {
      {"the state", [](httplib::Client& c) { return c.Get("/api/state"); }},
      {"a set",
       [](httplib::Client& c) {
         return c.Post("/api/set?4294967295=1", httplib::Headers{{"X-Gaugehost", "1"}}, "", "text/plain");
       }},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Ask& a : asks) {
      httplib::Client client = served.client();
      const auto start = Clock::now();
      const httplib::Result result = a.ask(client);
      const double took = seconds_since(start);
      // No ASSERT here: the drip thread must be joined whatever happens.
      EXPECT_TRUE(result) << a.what << " in round " << round;
      if (!result) continue;
      EXPECT_EQ(result->status, 200) << a.what << " in round " << round;
      EXPECT_LT(took, 1.0) << a.what << " in round " << round;
    }
    std::this_thread::sleep_for(milliseconds(500));
  }
  done = true;
  drip.join();
  EXPECT_FALSE(stream.ended()) << "the page's stream keeps its place";
  served.stop();
}

// However a client spaces its bytes, its request is cut when it is not in
// by its deadline; the per-read timeout alone (5 s) would never cut these.
TEST(ServeConnections, AClientThatDripsIsCutAtItsDeadline) {
  ConnectionPolicy policy;
  policy.header_deadline = milliseconds(1000);
  policy.body_deadline = milliseconds(2000);
  Served served(policy);
  struct Case {
    const char* what;
    std::string head;  // sent at once
    double deadline;   // seconds from the connection
  };
  const Case cases[] = {
      {"silent", "", 1.0},
      {"headers a byte at a time", request_line(served.port(), "GET /api/state"), 1.0},
      {"a body a byte at a time",
       request_line(served.port(), "POST /api/set?4294967295=1") +
           "X-Gaugehost: 1\r\nContent-Type: text/plain\r\nContent-Length: 1000\r\n\r\n",
       2.0},
  };
  for (const Case& c : cases) {
    Raw raw(served.port());
    const auto start = Clock::now();
    ASSERT_TRUE(raw.connected()) << c.what;
    raw.send(c.head);
    while (raw.open_for(milliseconds(200)) && seconds_since(start) < c.deadline + 5)
      if (!c.head.empty()) raw.send("x");
    const double ended = seconds_since(start);
    EXPECT_GE(ended, c.deadline * 0.9) << c.what;
    EXPECT_LT(ended, c.deadline + 1.5) << c.what;
  }
  // A prompt request goes on being answered.
  EXPECT_EQ(served.client().Get("/api/state")->status, 200);
}

// One address holds so many connections; its next one takes the place of
// its idle one first, then of the one that has been reading the longest,
// and never of the page's stream.
TEST(ServeConnections, ANewcomerOverItsAddressBoundPutsOutIdleThenSlowOnes) {
  ConnectionPolicy policy;
  policy.most_per_address = 4;
  policy.header_deadline = std::chrono::seconds(20);
  policy.idle = std::chrono::seconds(20);
  Served served(policy);
  StreamReader stream(served);
  ASSERT_TRUE(stream.opened(std::chrono::seconds(30)));

  Raw kept(served.port());
  kept.send(request_line(served.port(), "GET /api/state") + "\r\n");
  ASSERT_TRUE(kept.open_for(milliseconds(500)));
  ASSERT_NE(kept.received().find("200 OK"), std::string::npos) << "answered, then kept idle";
  Raw older(served.port());
  std::this_thread::sleep_for(milliseconds(200));
  Raw younger(served.port());
  std::this_thread::sleep_for(milliseconds(200));
  // The address now holds four: the stream, the idle one and two reading.
  const auto newcomer_answered = [&] {
    const auto result = served.client().Get("/api/state");
    return result && result->status == 200;
  };
  EXPECT_TRUE(newcomer_answered());
  EXPECT_FALSE(kept.open_for(milliseconds(500))) << "the idle one goes first";
  EXPECT_TRUE(older.open_for(milliseconds(100)));

  Raw youngest(served.port());
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(newcomer_answered());
  EXPECT_FALSE(older.open_for(milliseconds(500))) << "then the one reading the longest";
  EXPECT_TRUE(younger.open_for(milliseconds(100)));
  EXPECT_TRUE(youngest.open_for(milliseconds(100)));
  EXPECT_FALSE(stream.ended()) << "the page's stream keeps its place";
  served.stop();
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Requests as an attacker writes them, each with a request of its own behind
// it (as its body, or sent after it), which sets a token of its own: each
// gets its one answer, which says it closes, with the headers every answer
// carries; the connection ends; the request behind it never runs.
TEST(ServeConnections, ARefusedRequestStaysRefused) {
  Served served;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(served.port()) + "\r\n";
  const auto behind = [&](uint32_t token) {
    return "POST /api/set?" + std::to_string(token) + "=88 HTTP/1.1\r\n" + host +
           "X-Gaugehost: 1\r\nContent-Length: 0\r\n\r\n";
  };
  const auto length = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
  };
  struct Case {
    const char* what;
    std::function<std::string(const std::string& hidden)> request;
    int status;
  };
  const Case cases[] = {
      {"a cross-site set carrying a set as its body",
       [&](const std::string& hidden) {
         return "POST /api/set HTTP/1.1\r\n" + host +
                "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\nContent-Type: text/plain\r\n" +
                length(hidden) + "\r\n" + hidden;
       },
       403},
      {"a form's set without the page's header",
       [&](const std::string& hidden) {
         return "POST /api/restart?module=0 HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\n" +
                length(hidden) + "\r\n" + hidden;
       },
       403},
      {"a chunked body",
       [&](const std::string& hidden) {
         return "POST /api/set?1=1 HTTP/1.1\r\n" + host +
                "X-Gaugehost: 1\r\nTransfer-Encoding: chunked\r\n\r\n" + "0\r\n\r\n" + hidden;
       },
       411},
      {"Transfer-Encoding beside Content-Length",
       [&](const std::string& hidden) {
         return "POST /api/set?1=1 HTTP/1.1\r\n" + host +
                "X-Gaugehost: 1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n" + hidden;
       },
       400},
      {"two lengths",
       [&](const std::string& hidden) {
         return "POST /api/set?1=1 HTTP/1.1\r\n" + host + "X-Gaugehost: 1\r\nContent-Length: 0\r\n" +
                length(hidden) + "\r\n" + hidden;
       },
       400},
      {"a list of lengths",
       [&](const std::string& hidden) {
         return "POST /api/set?1=1 HTTP/1.1\r\n" + host + "X-Gaugehost: 1\r\nContent-Length: 0, " +
                std::to_string(hidden.size()) + "\r\n\r\n" + hidden;
       },
       400},
      {"a GET with a body",
       [&](const std::string& hidden) {
         return "GET /api/state HTTP/1.1\r\n" + host + length(hidden) + "\r\n" + hidden;
       },
       400},
      {"a route that is not there",
       [&](const std::string& hidden) { return "GET /nothing HTTP/1.1\r\n" + host + "\r\n" + hidden; }, 404},
      {"a set the route refuses",
       [&](const std::string& hidden) {
         return "POST /api/set?359=twelve HTTP/1.1\r\n" + host +
                "X-Gaugehost: 1\r\nContent-Length: 0\r\n\r\n" + hidden;
       },
       400},
      {"a line ending in LF alone",
       [&](const std::string& hidden) { return "GET /api/state HTTP/1.1\n" + host + "\r\n" + hidden; }, 400},
      {"a body of 100 MB",
       [&](const std::string& hidden) {
         return "POST /api/set?1=1 HTTP/1.1\r\n" + host +
                "X-Gaugehost: 1\r\nContent-Length: 104857600\r\n\r\n" + hidden;
       },
       413},
      {"a range that cannot be read",
       [&](const std::string& hidden) {
         return "GET /api/state HTTP/1.1\r\n" + host + "Range: bytes=z\r\n\r\n" + hidden;
       },
       416},
      {"another method",
       [&](const std::string& hidden) {
         return "PUT /api/set?1=1 HTTP/1.1\r\n" + host + "X-Gaugehost: 1\r\nContent-Length: 0\r\n\r\n" +
                hidden;
       },
       405},
  };
  std::vector<uint32_t> tokens;
  for (const Case& c : cases) {
    const auto token = static_cast<uint32_t>(3000 + tokens.size());
    tokens.push_back(token);
    Raw raw(served.port());
    ASSERT_TRUE(raw.connected()) << c.what;
    raw.send(c.request(behind(token)));
    EXPECT_FALSE(raw.open_for(milliseconds(3000))) << c.what << ": the connection stays open";
    const std::string& got = raw.received();
    EXPECT_EQ(got.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what << ":\n" << got;
    EXPECT_EQ(count_of(got, "HTTP/1.1 "), 1u) << c.what << ":\n" << got;
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << c.what << ":\n" << got;
    EXPECT_NE(got.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << c.what << ":\n" << got;
  }
  // The requests behind them would have set their tokens by now; a set
  // made in the open goes through, so the tokens can be seen.
  Raw open(served.port());
  open.send(behind(2999));
  open.open_for(milliseconds(1000));
  ASSERT_TRUE(served.holds(2999)) << open.received();
  for (size_t i = 0; i < tokens.size(); ++i) EXPECT_FALSE(served.holds(tokens[i])) << cases[i].what;
}

// A request whose head gives no length has no body: answered at once, not
// when the client gives up. Requests sent one behind another on a kept
// connection are each answered.
// A body has its own deadline from the end of the head: an upload that is
// slow but within it is answered, though it ends after the head's deadline.
TEST(ServeConnections, ASlowBodyWithinItsOwnDeadlineIsAnswered) {
  ConnectionPolicy policy;
  policy.header_deadline = milliseconds(1000);
  policy.body_deadline = milliseconds(2500);
  Served served(policy);
  Raw raw(served.port());
  const auto start = Clock::now();
  ASSERT_TRUE(raw.connected());
  raw.send(request_line(served.port(), "POST /api/set?2998=1") +
           "X-Gaugehost: 1\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nab");
  for (const char* part : {"cd", "ef"}) {
    raw.open_for(milliseconds(700));
    raw.send(part);
  }
  const double sent = seconds_since(start);
  while (raw.received().find("\r\n\r\n") == std::string::npos && raw.open_for(milliseconds(50)) &&
         seconds_since(start) < 5) {
  }
  EXPECT_GT(sent, 1.3) << "the body ended after the head's deadline";
  EXPECT_EQ(raw.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw.received();
  EXPECT_TRUE(served.holds(2998));
}

TEST(ServeConnections, ARequestWithoutALengthIsAnsweredAtOnce) {
  Served served;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(served.port()) + "\r\n";
  Raw raw(served.port());
  const auto start = Clock::now();
  raw.send("POST /api/set?4000=3 HTTP/1.1\r\n" + host + "X-Gaugehost: 1\r\n\r\n" +
           "GET /api/state HTTP/1.1\r\n" + host + "\r\n");
  while (count_of(raw.received(), "HTTP/1.1 200 OK") < 2 && raw.open_for(milliseconds(50)) &&
         seconds_since(start) < 5) {
  }
  EXPECT_LT(seconds_since(start), 1.0) << raw.received();
  EXPECT_EQ(count_of(raw.received(), "HTTP/1.1 200 OK"), 2u) << raw.received();
  EXPECT_TRUE(raw.open_for(milliseconds(100))) << "kept for the next request";
  EXPECT_TRUE(served.holds(4000));
}

// A line or a head that never ends is refused once it passes its bound, as
// its bytes arrive: not buffered until the deadline, whatever the client
// sends. Each client stops as soon as it is answered, and the server has
// read at most the bound and a socket's buffer of it by then.
TEST(ServeConnections, ALineOrHeadThatNeverEndsIsCutAtItsBound) {
  Served served;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(served.port()) + "\r\n";
  struct Case {
    const char* what;
    std::string start;
    std::string piece;  // sent again and again
    int status;
  };
  const Case cases[] = {
      {"a request line", "GET /", std::string(1024, 'a'), 414},
      {"a header line", "GET / HTTP/1.1\r\n" + host + "X-Long: ", std::string(1024, 'b'), 431},
      {"header lines", "GET / HTTP/1.1\r\n" + host, "X-Many: " + std::string(1014, 'c') + "\r\n", 431},
  };
  for (const Case& c : cases) {
    Raw raw(served.port());
    const auto start = Clock::now();
    raw.send(c.start);
    size_t sent = c.start.size();
    // 16 MiB unless answered before.
    while (sent < (16u << 20) && raw.received().empty() && !raw.ended()) {
      if (!raw.send(c.piece)) break;
      sent += c.piece.size();
      if (sent % (8 * 1024) < c.piece.size()) raw.open_for(milliseconds(5));
    }
    raw.open_for(milliseconds(1000));
    EXPECT_EQ(raw.received().rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what;
    EXPECT_LT(sent, 4u << 20) << c.what << ": sent before the answer";
    EXPECT_LT(seconds_since(start), 2.0) << c.what << ": long before the deadline";
  }
}

}  // namespace
