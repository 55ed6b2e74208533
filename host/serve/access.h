// Who may use the panel server: what every request must show before a route
// sees it. Kept apart from the server so that each rule can be checked with
// plain values, without a socket or a browser.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gaugehost::serve {

// What the policy looks at, taken from a request; "" where it is absent.
struct RequestFacts {
  std::string method, path;                        // "GET", "/api/state" (no query)
  std::string host, origin;                        // Host and Origin headers
  std::string fetch_site, fetch_mode, fetch_dest;  // Sec-Fetch-Site, -Mode, -Dest
  std::string cookie;                              // the Cookie header
  std::string key;                                 // the `key` query parameter
  std::string page_header;                         // X-Gaugehost
  std::string local_address;                       // where the connection came in, as the socket names it
};

// `pass`: the request goes on to its route, which adds `headers` to its
// answer (`status` is then 0). Otherwise the answer is `status` with
// `headers`: for a refusal, `why` is the one line to tell the user; a 303
// carries its Location and Set-Cookie in `headers`.
struct Verdict {
  bool pass = false;
  int status = 0;
  std::string why;
  std::vector<std::pair<std::string, std::string>> headers;
};

class AccessPolicy {
 public:
  // `bound_host`: the address the server listens on; `secret`: what a
  // request must carry in its cookie, or "" when the server is reachable
  // only from this machine. A secret that cannot be a cookie's value is a
  // HostError. `machine_name`: this machine's own name, which a request to
  // a server listening on every address (0.0.0.0, ::) may use.
  AccessPolicy(std::string bound_host, int port, std::string secret, std::string machine_name = "");

  // 127.x.x.x, ::1 (bracketed or not) and localhost, in any case.
  static bool is_loopback(const std::string& host);
  // 0.0.0.0 and ::, bracketed or not: listening on every address.
  static bool is_unspecified(const std::string& host);
  // 128 bits from the system's random source, as 32 lowercase hex digits;
  // a HostError when the system gives none.
  static std::string make_secret();

  Verdict check(const RequestFacts& request) const;

  // Whether a Host header names this server: the loopback names and the
  // bound address (an IPv6 one bracketed), with its port, which may be left
  // out on port 80. Listening on every address, also the address the
  // connection came in on (`local_address`) and the machine's name. Never
  // empty.
  bool allowed_host(const std::string& host_header, const std::string& local_address = "") const;
  // An absent Origin (a plain navigation sends none), or this server's own
  // page over http.
  bool allowed_origin(const std::string& origin_header, const std::string& local_address = "") const;

  // For the page's files.
  static const char* content_security_policy();
  // The headers every answer carries, refusals included.
  static const std::vector<std::pair<std::string, std::string>>& security_headers();
  // The cookie holding the secret: one per server, so that two servers on
  // one address (a cookie is kept per host, whatever the port) each keep
  // their own.
  std::string cookie_name() const;

 private:
  bool holds_cookie(const std::string& cookie_header) const;
  // A verdict with the headers every answer carries.
  static Verdict answer(int status, std::string why);

  std::string bound_host_;  // as a Host header names it: lowercase, IPv6 bracketed
  int port_;
  std::string secret_;
  std::string machine_name_;  // lowercase
};

}  // namespace gaugehost::serve
