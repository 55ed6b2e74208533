#include "host/serve/server.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif
#include <httplib.h>

#include "host/base/numbers.h"
#include "host/serve/connection_server.h"
#include "host/serve/json.h"
#include "host/serve/page_files.h"

namespace gaugehost::serve {

namespace {

using Clock = std::chrono::steady_clock;
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// How long a stream waits for a change before it sends a heartbeat, which
// also finds a page that went away.
constexpr auto HEARTBEAT = std::chrono::seconds(5);
// How long one turn of a stream waits, so that it sees the server stop.
constexpr auto STREAM_TURN = std::chrono::milliseconds(250);
// How long `set?wait=1` waits for the gauges to draw the values.
constexpr auto SET_WAIT = std::chrono::seconds(30);

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content("{\"error\":" + json_string(why) + "}", "application/json");
}

uint64_t unsigned_param(const httplib::Request& req, const char* name) {
  uint64_t value = 0;
  if (req.has_param(name)) {
    const std::string text = req.get_param_value(name);
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  return value;
}

// A whole number parameter within its bounds, or a RequestError.
long long number_param(const httplib::Request& req, const char* name, long long low, long long high) {
  if (!req.has_param(name)) throw RequestError(std::string("'") + name + "' is missing");
  const std::string text = req.get_param_value(name);
  const std::optional<long long> value = read_number<long long>(text);
  if (!value || *value < low || *value > high)
    throw RequestError(std::string("'") + name + "' is not a number from " + std::to_string(low) + " to " +
                       std::to_string(high));
  return *value;
}

// Each answer says how long the server took over it, for the page's
// latency figures and the browser's own tools.
Handler timed(const char* name, Handler handler) {
  return [name, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    const auto start = Clock::now();
    handler(req, res);
    char timing[96];
    snprintf(timing, sizeof timing, "%s;dur=%.3f", name,
             std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    res.set_header("Server-Timing", timing);
  };
}

RequestFacts facts_of(const httplib::Request& req) {
  RequestFacts f;
  f.method = req.method;
  f.path = req.path;
  f.host = req.get_header_value("Host");
  f.origin = req.get_header_value("Origin");
  f.fetch_site = req.get_header_value("Sec-Fetch-Site");
  f.fetch_mode = req.get_header_value("Sec-Fetch-Mode");
  f.fetch_dest = req.get_header_value("Sec-Fetch-Dest");
  f.cookie = req.get_header_value("Cookie");
  f.key = req.has_param("key") ? req.get_param_value("key") : "";
  f.page_header = req.get_header_value("X-Gaugehost");
  f.local_address = req.local_addr;
  return f;
}

}  // namespace

PanelServer::PanelServer(LivePanel& panel, std::string host, std::string secret, ConnectionPolicy connections)
    : panel_(panel),
      host_(std::move(host)),
      secret_(std::move(secret)),
      access_(std::make_unique<AccessPolicy>(host_, 0, secret_)),
      server_(std::make_unique<ConnectionServer>(connections)) {
  routes();
}

PanelServer::~PanelServer() = default;

void PanelServer::routes() {
  httplib::Server& s = *server_;
  // Small answers go out at once, not after the client's delayed ACK.
  s.set_tcp_nodelay(true);
  s.set_payload_max_length(MAX_BODY_BYTES);
  s.set_read_timeout(5, 0);
  // The page sends a set per slider move: one connection serves them all.
  s.set_keep_alive_max_count(1000);
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const Verdict verdict = access_->check(facts_of(req));
    for (const auto& [name, value] : verdict.headers) res.set_header(name, value);
    if (verdict.pass) return httplib::Server::HandlerResponse::Unhandled;
    if (verdict.status == 303) {
      res.status = 303;
    } else {
      refuse(res, verdict.status, verdict.why);
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every answer carries the security headers, the library's own refusals
  // too; a refused or failed request ends its connection (the connection
  // closes it: connection_server.cpp), and says so.
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    for (const auto& [name, value] : AccessPolicy::security_headers())
      if (!res.has_header(name)) res.set_header(name, value);
    if (res.status >= 400) {
      res.headers.erase("Keep-Alive");
      res.headers.erase("Connection");
      res.set_header("Connection", "close");
    }
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const RequestError& e) {
      refuse(res, 400, e.what());
    } catch (const std::exception& e) {
      refuse(res, 500, e.what());
    } catch (...) {
      refuse(res, 500, "unexpected failure");
    }
  });

  for (const PageFile& file : page_files())
    s.Get(file.route, [file](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy", AccessPolicy::content_security_policy());
      res.set_content(reinterpret_cast<const char*>(file.bytes), file.size,
                      std::string(file.type) + "; charset=utf-8");
    });

  s.Get("/api/state", timed("state", [this](const httplib::Request& req, httplib::Response& res) {
          res.set_content(panel_.state(unsigned_param(req, "since")), "application/json");
        }));
  // The page's one stream: the state and every new picture as they are
  // made, each as one message (see stream_message), and a heartbeat now and
  // then.
  s.Get("/api/stream", [this](const httplib::Request&, httplib::Response& res) {
    if (streams_.fetch_add(1) >= MAX_STREAMS) {
      streams_.fetch_sub(1);
      return refuse(res, 503, "too many live views are open; close one");
    }
    auto cursor = std::make_shared<StreamCursor>();
    auto quiet_since = std::make_shared<Clock::time_point>(Clock::now());
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, cursor, quiet_since](size_t, httplib::DataSink& sink) {
          if (panel_.stopping()) return false;
          std::string update = panel_.stream_update(*cursor);
          if (update.empty()) {
            panel_.wait_change(cursor->revision, STREAM_TURN);
            if (panel_.stopping()) return false;
            update = panel_.stream_update(*cursor);
          }
          if (update.empty() && Clock::now() - *quiet_since >= HEARTBEAT)
            update = stream_message(StreamKind::heartbeat, "");
          if (update.empty()) return sink.is_writable();
          *quiet_since = Clock::now();
          return sink.write(update.data(), update.size());
        },
        [this](bool) { streams_.fetch_sub(1); });
  });
  s.Post("/api/set", timed("set", [this](const httplib::Request& req, httplib::Response& res) {
           std::vector<std::pair<uint32_t, std::string>> values;
           for (const auto& [name, value] : req.params) {
             if (name == "mark" || name == "wait" || name == "since") continue;
             values.emplace_back(token_of(name), value);
           }
           if (values.empty()) throw RequestError("no value to set");
           if (values.size() > MAX_SETS_PER_REQUEST) throw RequestError("too many values at once");
           // A set returns at once; the pictures follow on the stream. A
           // script that wants them first says `wait=1`, and is answered
           // with the state they are drawn in.
           const bool wait = req.has_param("wait") && req.get_param_value("wait") == "1";
           const std::vector<std::string> warnings =
               panel_.set(values, unsigned_param(req, "mark"),
                          wait ? std::optional<std::chrono::milliseconds>(SET_WAIT) : std::nullopt);
           // Values outside their variable's range are set, and said to
           // be: a "warnings" list leads the answer.
           std::string answer = wait ? panel_.state(unsigned_param(req, "since")) : "{\"ok\":true}";
           if (!warnings.empty()) {
             std::string list = "[";
             for (const std::string& w : warnings) append_item(list, json_string(w));
             answer = "{\"warnings\":" + list + "]," + answer.substr(1);
           }
           res.set_content(answer, "application/json");
         }));
  s.Post("/api/click", timed("click", [this](const httplib::Request& req, httplib::Response& res) {
           const auto module = static_cast<size_t>(number_param(req, "module", 0, 1 << 20));
           const auto x = static_cast<int>(number_param(req, "x", -(1 << 20), 1 << 20));
           const auto y = static_cast<int>(number_param(req, "y", -(1 << 20), 1 << 20));
           panel_.click(module, x, y);
           res.set_content(panel_.state(unsigned_param(req, "since")), "application/json");
         }));
  s.Post("/api/restart", timed("restart", [this](const httplib::Request& req, httplib::Response& res) {
           const bool wait = req.has_param("wait") && req.get_param_value("wait") == "1";
           panel_.restart(static_cast<size_t>(number_param(req, "module", 0, 1 << 20)),
                          wait ? std::optional<std::chrono::milliseconds>(SET_WAIT) : std::nullopt);
           res.set_content("{\"ok\":true}", "application/json");
         }));
  s.Get("/api/trace", timed("trace", [this](const httplib::Request& req, httplib::Response& res) {
          res.set_content(panel_.trace(static_cast<size_t>(number_param(req, "module", 0, 1 << 20))),
                          "application/json");
        }));
  s.Get(R"(/api/pixels/module/(\d{1,6}))",
        timed("pixels", [this](const httplib::Request& req, httplib::Response& res) {
          const std::optional<std::string> pixels = panel_.module_pixels(std::stoul(req.matches[1].str()));
          if (!pixels) return refuse(res, 404, "no picture of that module");
          res.set_content(*pixels, "application/octet-stream");
        }));
  s.Get(R"(/api/pixels/window/(\d{1,6}))",
        timed("pixels", [this](const httplib::Request& req, httplib::Response& res) {
          const std::optional<std::string> pixels = panel_.backdrop_pixels(std::stoi(req.matches[1].str()));
          if (!pixels) return refuse(res, 404, "no bitmap of that window");
          res.set_content(*pixels, "application/octet-stream");
        }));
}

int PanelServer::bind(int port) {
  port_ = port == 0 ? server_->bind_to_any_port(host_) : (server_->bind_to_port(host_, port) ? port : -1);
  if (port_ >= 0) access_ = std::make_unique<AccessPolicy>(host_, port_, secret_, machine_name());
  return port_;
}

std::string PanelServer::machine_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string PanelServer::shown_host() const {
  // An IPv6 address in a URL is bracketed.
  const auto bracketed = [](const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  };
  if (!AccessPolicy::is_unspecified(host_)) return bracketed(host_);
  // Listening on every address: the one this machine reaches others from,
  // found by aiming a datagram socket outwards (nothing is sent), else its
  // name.
  const bool v6 = host_.find(':') != std::string::npos;
  std::string shown;
  const socket_t sock = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (sock != INVALID_SOCKET) {
    sockaddr_storage to{};
    socklen_t size = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&to);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(9);
      inet_pton(AF_INET6, "2001:db8::1", &a->sin6_addr);
      size = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&to);
      a->sin_family = AF_INET;
      a->sin_port = htons(9);
      inet_pton(AF_INET, "192.0.2.1", &a->sin_addr);
      size = sizeof *a;
    }
    sockaddr_storage own{};
    socklen_t own_size = sizeof own;
    char text[INET6_ADDRSTRLEN] = {};
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&to), size) == 0 &&
        getsockname(sock, reinterpret_cast<sockaddr*>(&own), &own_size) == 0 &&
        getnameinfo(reinterpret_cast<const sockaddr*>(&own), own_size, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) == 0)
      shown = text;
    httplib::detail::close_socket(sock);
  }
  if (shown.empty() || AccessPolicy::is_loopback(shown) || AccessPolicy::is_unspecified(shown))
    shown = machine_name();
  if (shown.empty()) shown = "127.0.0.1";
  return bracketed(shown);
}

void PanelServer::run() {
  {
    std::lock_guard<std::mutex> lock(run_mutex_);
    if (stopping_) return;
    starting_ = true;
  }
  server_->listen_after_bind();
  ended_ = true;
}

void PanelServer::stop() {
  bool starting = false;
  {
    std::lock_guard<std::mutex> lock(run_mutex_);
    stopping_ = true;
    starting = starting_;
  }
  panel_.stop_streams();
  // A stop between run's start and the library's listening would find
  // nothing to stop yet (a signal can come at any time): it waits for either.
  while (starting && !ended_ && !server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}

}  // namespace gaugehost::serve
