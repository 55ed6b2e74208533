// The C runtime declares rand_s only when asked, before its first header.
#if defined(_WIN32) && !defined(_CRT_RAND_S)
#define _CRT_RAND_S
#endif
#include "host/serve/access.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/base/error.h"

#if !defined(_WIN32)
#include <sys/random.h>
#endif

namespace gaugehost::serve {

namespace {

constexpr size_t SECRET_BYTES = 16;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether `given` is `secret`, taking a time that depends on the length of
// `given` alone: a guess timed byte by byte would learn nothing.
bool same_secret(const std::string& given, const std::string& secret) {
  if (secret.empty()) return false;
  volatile unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i)
    differ = differ | static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
  return differ == 0;
}

bool cookie_safe(const std::string& text) {
  for (const char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

std::string trimmed(const std::string& text, size_t begin, size_t end) {
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool decimal_octet(const std::string& text) {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

void fill_random(unsigned char* bytes, size_t size) {
#if defined(_WIN32)
  // rand_s lives in msvcrt, which the host imports anyway; a library of
  // its own for this would only add to what the program needs to start.
  for (size_t at = 0; at < size; at += sizeof(unsigned int)) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) throw HostError("the system gave no random numbers for the key");
    std::memcpy(bytes + at, &value, std::min(sizeof value, size - at));
  }
#else
  size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw HostError(std::string("the system gave no random numbers for the key: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(n);
  }
#endif
}

}  // namespace

AccessPolicy::AccessPolicy(std::string bound_host, int port, std::string secret, std::string machine_name)
    : bound_host_(lower(std::move(bound_host))),
      port_(port),
      secret_(std::move(secret)),
      machine_name_(lower(std::move(machine_name))) {
  if (!cookie_safe(secret_)) throw HostError("the key may hold only letters, digits, '-' and '_'");
  // A Host header names an IPv6 address in brackets; without them its last
  // group would read as a port.
  if (bound_host_.find(':') != std::string::npos && bound_host_.front() != '[') {
    bound_host_.insert(bound_host_.begin(), '[');
    bound_host_.push_back(']');
  }
}

bool AccessPolicy::is_loopback(const std::string& host) {
  const std::string h = lower(host);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  // A dotted quad in 127.0.0.0/8; "127.example" is a name like any other.
  std::vector<std::string> parts(1);
  for (const char c : h) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const std::string& part : parts)
    if (!decimal_octet(part)) return false;
  return true;
}

bool AccessPolicy::is_unspecified(const std::string& host) {
  return host == "0.0.0.0" || host == "::" || host == "[::]";
}

std::string AccessPolicy::make_secret() {
  unsigned char bytes[SECRET_BYTES];
  fill_random(bytes, sizeof bytes);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

bool AccessPolicy::allowed_host(const std::string& header, const std::string& local_address) const {
  const std::string h = lower(header);
  const std::string port = std::to_string(port_);
  // Listening on every address, a request may name the address it came in
  // on, which a page of another site cannot make its own name resolve to
  // and keep its own Host; or the machine's name.
  std::string local;
  if (is_unspecified(bound_host_) && !local_address.empty()) {
    local = lower(local_address);
    // An IPv4 client of an IPv6 socket is seen as ::ffff:a.b.c.d.
    if (local.rfind("::ffff:", 0) == 0 && local.find('.') != std::string::npos) local.erase(0, 7);
    if (local.find(':') != std::string::npos) local = "[" + local + "]";
  }
  const std::string machine = is_unspecified(bound_host_) ? machine_name_ : "";
  for (const std::string_view name :
       {std::string_view("127.0.0.1"), std::string_view("localhost"), std::string_view("[::1]"),
        std::string_view(bound_host_), std::string_view(local), std::string_view(machine)}) {
    if (name.empty() || h.compare(0, name.size(), name) != 0) continue;
    const std::string_view rest = std::string_view(h).substr(name.size());
    if ((rest.size() == port.size() + 1 && rest[0] == ':' && rest.substr(1) == port) ||
        (port_ == 80 && rest.empty()))
      return true;
  }
  return false;
}

bool AccessPolicy::allowed_origin(const std::string& header, const std::string& local_address) const {
  if (header.empty()) return true;
  const std::string o = lower(header);
  return o.rfind("http://", 0) == 0 && allowed_host(o.substr(7), local_address);
}

const char* AccessPolicy::content_security_policy() {
  return "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

const std::vector<std::pair<std::string, std::string>>& AccessPolicy::security_headers() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"}};
  return headers;
}

std::string AccessPolicy::cookie_name() const { return "gaugehost_key_" + std::to_string(port_); }

bool AccessPolicy::holds_cookie(const std::string& header) const {
  bool held = false;
  size_t begin = 0;
  while (begin <= header.size()) {
    size_t end = header.find(';', begin);
    if (end == std::string::npos) end = header.size();
    const std::string pair = trimmed(header, begin, end);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && trimmed(pair, 0, equals) == cookie_name() &&
        same_secret(trimmed(pair, equals + 1, pair.size()), secret_))
      held = true;
    begin = end + 1;
  }
  return held;
}

Verdict AccessPolicy::answer(int status, std::string why) {
  Verdict verdict;
  verdict.status = status;
  verdict.why = std::move(why);
  verdict.headers = security_headers();
  return verdict;
}

Verdict AccessPolicy::check(const RequestFacts& r) const {
  // A page of another site must not drive the tool, neither by naming this
  // server under its own name (DNS rebinding) nor by sending the browser
  // here from its own page.
  if (!allowed_host(r.host, r.local_address))
    return answer(403, "this server answers only to its own address");
  if (!allowed_origin(r.origin, r.local_address)) return answer(403, "requests from other sites are refused");
  // A link to the panel followed from elsewhere opens the page in a tab of
  // its own; nothing it fetches afterwards is cross-site, while a frame, an
  // image or a script of another page still is.
  const bool page_navigation =
      r.method == "GET" && r.path == "/" && r.fetch_mode == "navigate" && r.fetch_dest == "document";
  if ((r.fetch_site == "cross-site" || r.fetch_site == "same-site") && !page_navigation)
    return answer(403, "requests from other sites are refused");
  // What changes the panel comes from our page's script, which says so in a
  // header no plain form or link of another page can send.
  if (r.method == "POST" && r.page_header != "1")
    return answer(403, "a change must come from the panel page");

  if (!secret_.empty()) {
    // The key goes into a cookie and out of the address bar at once, so that
    // it stays out of the history, bookmarks and shared screens.
    if (r.method == "GET" && r.path == "/" && !r.key.empty()) {
      if (!same_secret(r.key, secret_))
        return answer(403, "the key is wrong: open the address with its key that gaugehost printed");
      Verdict moved = answer(303, "");
      moved.headers.emplace_back("Location", "/");
      moved.headers.emplace_back("Set-Cookie",
                                 cookie_name() + "=" + secret_ + "; HttpOnly; SameSite=Strict; Path=/");
      return moved;
    }
    // The page itself holds no data: a browser without the cookie may load
    // it, and its requests then fail here until the key is given.
    if (!page_navigation && !holds_cookie(r.cookie))
      return answer(403, "open the address with its key that gaugehost printed");
  }

  Verdict passed = answer(0, "");
  passed.pass = true;
  return passed;
}

}  // namespace gaugehost::serve
