// Who may use the panel server: each rule of the access policy, on a server
// reachable only from this machine and on one bound to the network with a key.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/base/error.h"
#include "host/serve/access.h"

namespace {

using gaugehost::serve::AccessPolicy;
using gaugehost::serve::RequestFacts;
using gaugehost::serve::Verdict;

// Its 32 characters match the length make_secret gives, and the case with the key cut short relies
// on that: substr(0, 31) drops just the last one. With a longer value here the cut would go
// deeper, and with one of 31 characters or fewer it would cut nothing, so the case would send the
// right key.
const std::string SECRET = "3fc41b1185650f851b813e77311171c3";
// One cookie per server: two servers on one address keep a cookie each.
const std::string COOKIE_NAME = "gaugehost_key_8400";
// Built from the two strings above, so it must stay below them: objects at namespace scope in one
// file are initialized in the order they are defined. The port inside the name has to agree with
// the 8400 the keyed policies are built with, or each row that counts on this cookie would be
// refused.
const std::string COOKIE = COOKIE_NAME + "=" + SECRET;

// A request as the panel's own page makes it, changed one fact at a time.
struct Request {
  // Facts that get() does not set stay empty, which the cases use for a header that was not sent
  // or a key that was not given.
  RequestFacts facts;
  // The comma operator does the assignment first and then yields *this, so calls can be chained on
  // the value get() returns. The reference points into that temporary, so a chain has to be copied
  // or used up within the same expression.
  Request& method(std::string v) { return facts.method = std::move(v), *this; }
  Request& host(std::string v) { return facts.host = std::move(v), *this; }
  // Left empty, it stands for a request without an Origin, which passes; once set, it has to match
  // this server in scheme, host and port.
  Request& origin(std::string v) { return facts.origin = std::move(v), *this; }
  Request& site(std::string v) { return facts.fetch_site = std::move(v), *this; }
  // Leaves the fetch site alone, so after get() it is still "same-origin". A case for a typed
  // address or a foreign link has to add site("none") or site("cross-site") itself.
  Request& navigation() {
    facts.fetch_mode = "navigate";
    facts.fetch_dest = "document";
    return *this;
  }
  // For combinations other than a page opened in a tab. A frame also says "navigate" but has
  // "iframe" as its destination, so a check of the mode alone could not tell the two apart.
  Request& mode(std::string v, std::string dest) {
    facts.fetch_mode = std::move(v);
    facts.fetch_dest = std::move(dest);
    return *this;
  }
  // Takes the whole Cookie header, not one pair, so a case can put other cookies, a missing space
  // or a second cookie of the same name around the right one.
  Request& cookie(std::string v) { return facts.cookie = std::move(v), *this; }
  Request& key(std::string v) { return facts.key = std::move(v), *this; }
  // For a POST the value counts, not just the presence: "1" passes while "0" and an empty string
  // are refused. A GET passes without it.
  Request& page_header(std::string v) { return facts.page_header = std::move(v), *this; }
  // The address on this machine that the connection came in on. The policies bound to every
  // address need it to judge the Host, so each of their cases sets it.
  Request& local(std::string v) { return facts.local_address = std::move(v), *this; }
};

// The default Host is the loopback one on port 8400. The policies bound to a network address
// accept it too, which is why many keyed cases leave it out; those for port 80 have to give their
// own.
Request get(std::string path, std::string host = "127.0.0.1:8400") {
  Request r;
  r.facts.method = "GET";
  r.facts.path = std::move(path);
  r.facts.host = std::move(host);
  r.facts.fetch_site = "same-origin";
  r.facts.fetch_mode = "cors";
  // The word "empty" is what browsers send as the destination of a script's fetch; it does not
  // mean a missing header, which a case writes as "".
  r.facts.fetch_dest = "empty";
  return r;
}

// Returns by value: the chain ends in a reference to the temporary from get(), and the copy is
// made before that temporary goes away. Returning Request& here would leave the caller with a
// dangling reference.
Request post(std::string path) { return get(std::move(path)).method("POST").page_header("1"); }

// Checked on passes, redirects and refusals alike, so a new way out of check() has to carry these
// four as well.
const std::vector<std::pair<std::string, std::string>> EVERY_ANSWER = {{"Cache-Control", "no-store"},
                                                                       {"X-Content-Type-Options", "nosniff"},
                                                                       {"X-Frame-Options", "DENY"},
                                                                       {"Referrer-Policy", "no-referrer"}};

// Compares name and value exactly, letter case included, and goes on past a header of the right
// name with another value, so a repeated name does not hide a match.
bool has_header(const Verdict& v, const std::string& name, const std::string& value) {
  for (const auto& header : v.headers)
    if (header.first == name && header.second == value) return true;
  return false;
}

// Also the status a passing verdict itself carries, since the loop compares v.status with it
// directly.
constexpr int PASS = 0;
// Every refusal has status 403, so these texts are what tells one rule from another. They are
// looked for inside the verdict's reason, which may say more around them; rewording a reason there
// means changing it here.
const char* const HOST = "answers only to its own address";
const char* const SITE = "requests from other sites are refused";
const char* const PAGE = "a change must come from the panel page";
const char* const NO_KEY = "open the address with its key that gaugehost printed";
const char* const WRONG_KEY = "the key is wrong";

TEST(ServeAccess, EachRuleOnLoopbackAndWithAKey) {
  const AccessPolicy loopback("127.0.0.1", 8400, "");
  // Port 80 is the default for http, so browsers leave it out of Host. Here both "localhost" and
  // "localhost:80" have to pass, while on 8400 a Host without a port is refused.
  const AccessPolicy port80("127.0.0.1", 80, "");
  const AccessPolicy keyed("192.168.1.20", 8400, SECRET);
  const AccessPolicy keyed_v6("fd00::20", 8400, SECRET);
  // The same address as above, given with brackets. Both spellings must lead to the same policy,
  // which wants the brackets in Host, because without them the port cannot be told from the
  // address.
  const AccessPolicy keyed_v6_bracketed("[fd00::20]", 8400, SECRET);
  // The machine's name does not count when the server is bound to one address: "panelbox:8400" is
  // refused here and accepted by the policy below, whatever its letter case.
  const AccessPolicy named("192.168.1.20", 8400, SECRET, "PanelBox");
  const AccessPolicy anywhere("0.0.0.0", 8400, SECRET, "PanelBox");
  // An IPv4 client of an IPv6 socket shows up with a local address that starts with "::ffff:",
  // while its Host holds the plain IPv4 form; the two have to be taken as equal.
  const AccessPolicy anywhere_v6("::", 8400, SECRET, "PanelBox");
  struct Case {
    const char* what;
    // A reference, so the rows share the policies above, which have to be declared before the
    // table and outlive it.
    const AccessPolicy& policy;
    // Held by value: the builder calls give a reference to a temporary, and this copy is what
    // remains when the row is complete.
    Request request;
    int status;
    const char* why;
  };
  // Most rows differ from a passing request in one respect, so the expected reason points at one
  // rule. The right cookie excuses nothing else: with it a foreign Origin still gets SITE, and a
  // POST without the page's header gets PAGE. A wrong key in the address is refused even beside
  // the right cookie, and the right key counts on the page but not on the API.
  const Case cases[] = {
      // Host names this server.
      {"own address", loopback, get("/api/state"), PASS, ""},
      {"localhost, any case", loopback, get("/api/state", "LocalHost:8400"), PASS, ""},
      {"[::1]", loopback, get("/api/state", "[::1]:8400"), PASS, ""},
      {"a rebound name", loopback, get("/api/state", "attacker.example:8400"), 403, HOST},
      {"another port", loopback, get("/api/state", "127.0.0.1:8401"), 403, HOST},
      {"no port off port 80", loopback, get("/api/state", "127.0.0.1"), 403, HOST},
      {"no Host at all", loopback, get("/api/state", ""), 403, HOST},
      {"a port prefix", loopback, get("/api/state", "127.0.0.1:84000"), 403, HOST},
      {"no port on port 80", port80, get("/api/state", "localhost"), PASS, ""},
      {"port 80 written", port80, get("/api/state", "localhost:80"), PASS, ""},
      {"bound address", keyed, get("/api/state", "192.168.1.20:8400").cookie(COOKIE), PASS, ""},
      {"the machine's name, bound to one address", named, get("/api/state", "panelbox:8400").cookie(COOKIE),
       403, HOST},
      // Listening on every address: the address the request came in on, or
      // the machine's name.
      {"every address: the one it came in on", anywhere,
       get("/api/state", "192.168.1.20:8400").local("192.168.1.20").cookie(COOKIE), PASS, ""},
      {"every address: another of this machine's", anywhere,
       get("/api/state", "192.168.1.20:8400").local("10.0.0.5").cookie(COOKIE), 403, HOST},
      {"every address: the machine's name", anywhere,
       get("/api/state", "panelbox:8400").local("10.0.0.5").cookie(COOKIE), PASS, ""},
      {"every address: a rebound name", anywhere,
       get("/api/state", "attacker.example:8400").local("10.0.0.5").cookie(COOKIE), 403, HOST},
      {"every address: its own page", anywhere,
       get("/api/state", "10.0.0.5:8400").origin("http://10.0.0.5:8400").local("10.0.0.5").cookie(COOKIE),
       PASS, ""},
      {"every address: another machine's page", anywhere,
       get("/api/state", "10.0.0.5:8400").origin("http://10.0.0.6:8400").local("10.0.0.5").cookie(COOKIE),
       403, SITE},
      {"every IPv6 address: an IPv4 client", anywhere_v6,
       get("/api/state", "192.168.1.20:8400").local("::ffff:192.168.1.20").cookie(COOKIE), PASS, ""},
      {"every IPv6 address: an IPv6 client", anywhere_v6,
       get("/api/state", "[fd00::20]:8400").local("fd00::20").cookie(COOKIE), PASS, ""},
      {"every IPv6 address: unbracketed", anywhere_v6,
       get("/api/state", "fd00::20:8400").local("fd00::20").cookie(COOKIE), 403, HOST},
      {"bound address, another port", keyed, get("/api/state", "192.168.1.20:80").cookie(COOKIE), 403, HOST},
      {"a rebound name with the key", keyed, get("/api/state", "attacker.example:8400").cookie(COOKIE), 403,
       HOST},
      {"bound IPv6 address", keyed_v6, get("/api/state", "[FD00::20]:8400").cookie(COOKIE), PASS, ""},
      {"bound IPv6 address given bracketed", keyed_v6_bracketed,
       get("/api/state", "[fd00::20]:8400").cookie(COOKIE), PASS, ""},
      {"bound IPv6 address unbracketed", keyed_v6, get("/api/state", "fd00::20:8400").cookie(COOKIE), 403,
       HOST},
      // Origin, when sent, is this server's page over http.
      {"own page", loopback, get("/api/state").origin("http://127.0.0.1:8400"), PASS, ""},
      {"foreign origin", loopback, get("/api/state").origin("http://attacker.example"), 403, SITE},
      {"null origin", loopback, get("/api/state").origin("null"), 403, SITE},
      {"https origin", loopback, get("/api/state").origin("https://127.0.0.1:8400"), 403, SITE},
      {"origin on another port", loopback, get("/api/state").origin("http://127.0.0.1:8401"), 403, SITE},
      {"foreign origin with the key", keyed,
       get("/api/state").origin("http://attacker.example").cookie(COOKIE), 403, SITE},
      // Other sites: refused, but for a link that opens the page.
      {"cross-site fetch", loopback, get("/api/state").site("cross-site"), 403, SITE},
      // Sec-Fetch-Site with our own Host: only our own page's requests, or
      // none a browser made for another page, pass.
      {"same-origin fetch", loopback, get("/api/state").site("same-origin"), PASS, ""},
      {"same-site fetch", loopback, get("/api/state").site("same-site"), 403, SITE},
      {"same-site fetch from our own Origin", loopback,
       get("/api/state").site("same-site").origin("http://127.0.0.1:8400"), 403, SITE},
      {"same-site fetch with the key", keyed,
       get("/api/state", "192.168.1.20:8400").site("same-site").cookie(COOKIE), 403, SITE},
      {"same-site POST from a script", loopback, post("/api/set").site("same-site"), 403, SITE},
      {"same-site link to the API", loopback, get("/api/state").site("same-site").navigation(), 403, SITE},
      {"no fetch site: the address typed", loopback, get("/api/state").site("none"), PASS, ""},
      {"no Sec-Fetch-Site at all", loopback, get("/api/state").site(""), PASS, ""},
      {"same-origin POST from the page", loopback, post("/api/set").site("same-origin"), PASS, ""},
      {"typed address", loopback, get("/").site("none").navigation(), PASS, ""},
      {"cross-site link to the page", loopback, get("/").site("cross-site").navigation(), PASS, ""},
      {"same-site link to the page", loopback, get("/").site("same-site").navigation(), PASS, ""},
      {"cross-site link to the API", loopback, get("/api/state").site("cross-site").navigation(), 403, SITE},
      {"cross-site link to a script", loopback, get("/app.js").site("cross-site").navigation(), 403, SITE},
      {"the page in a foreign frame", loopback, get("/").site("cross-site").mode("navigate", "iframe"), 403,
       SITE},
      {"the page as a foreign image", loopback, get("/").site("cross-site").mode("no-cors", "image"), 403,
       SITE},
      {"a foreign form posting to the page", loopback, post("/").site("cross-site").navigation(), 403, SITE},
      {"cross-site fetch with the key", keyed, get("/api/state").site("cross-site").cookie(COOKIE), 403,
       SITE},
      // A change carries the page's header.
      {"POST from the page", loopback, post("/api/set"), PASS, ""},
      {"POST without the header", loopback, post("/api/set").page_header(""), 403, PAGE},
      {"POST with another value", loopback, post("/api/set").page_header("0"), 403, PAGE},
      {"POST with the key but no header", keyed, post("/api/set").page_header("").cookie(COOKIE), 403, PAGE},
      {"POST with header and key", keyed, post("/api/set").cookie(COOKIE), PASS, ""},
      {"POST with header, no key", keyed, post("/api/set"), 403, NO_KEY},
      // The key: given once in the address, then carried by the cookie.
      {"the right key", keyed, get("/").navigation().site("none").key(SECRET), 303, ""},
      {"the right key from a link", keyed, get("/").navigation().site("cross-site").key(SECRET), 303, ""},
      {"a wrong key", keyed, get("/").navigation().site("none").key("0123456789abcdef0123456789abcdef"), 403,
       WRONG_KEY},
      {"the key cut short", keyed, get("/").navigation().key(SECRET.substr(0, 31)), 403, WRONG_KEY},
      {"the key and more", keyed, get("/").navigation().key(SECRET + "0"), 403, WRONG_KEY},
      {"a wrong key with the cookie", keyed, get("/").navigation().key("nope").cookie(COOKIE), 403,
       WRONG_KEY},
      {"the key on the API, no cookie", keyed, get("/api/state").key(SECRET), 403, NO_KEY},
      {"a key wanted by no one", loopback, get("/").navigation().key("anything"), PASS, ""},
      {"cookie right", keyed, get("/api/state").cookie(COOKIE), PASS, ""},
      {"cookie wrong", keyed, get("/api/state").cookie(COOKIE_NAME + "=" + std::string(32, '0')), 403,
       NO_KEY},
      {"cookie empty", keyed, get("/api/state").cookie(COOKIE_NAME + "="), 403, NO_KEY},
      {"cookie missing", keyed, get("/api/state"), 403, NO_KEY},
      {"the cookie of a server on another port", keyed,
       get("/api/state").cookie("gaugehost_key_8401=" + SECRET), 403, NO_KEY},
      {"cookie among others", keyed, get("/api/state").cookie("theme=dark; " + COOKIE + "; lang=en"), PASS,
       ""},
      {"cookie last, no space", keyed, get("/api/state").cookie("theme=dark;" + COOKIE), PASS, ""},
      {"a stale cookie before the right one", keyed,
       get("/api/state").cookie(COOKIE_NAME + "=old; " + COOKIE), PASS, ""},
      {"the secret under another name", keyed, get("/api/state").cookie("x" + COOKIE), 403, NO_KEY},
      {"the secret as another cookie's value", keyed, get("/api/state").cookie("other=" + SECRET), 403,
       NO_KEY},
      {"the page's script without the cookie", keyed, get("/app.js").mode("no-cors", "script"), 403, NO_KEY},
      {"the page's script with the cookie", keyed, get("/app.js").mode("no-cors", "script").cookie(COOKIE),
       PASS, ""},
      {"the page without the cookie, opened", keyed, get("/").site("none").navigation(), PASS, ""},
      {"the page without the cookie, from a link", keyed, get("/").site("cross-site").navigation(), PASS, ""},
      {"the page without the cookie, fetched", keyed, get("/"), 403, NO_KEY},
      {"the page without the cookie, no fetch headers", keyed, get("/").site("").mode("", ""), 403, NO_KEY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = c.policy.check(c.request.facts);
    // A redirect is not a pass: the row with status 303 expects pass to be false, as the answer is
    // then the verdict itself and not the page.
    EXPECT_EQ(v.pass, c.status == PASS);
    EXPECT_EQ(v.status, c.status);
    // The reason is compared for refusals alone; passes and redirects have "" in the table.
    if (c.status == 403) {
      EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
    }
    // A refusal never repeats what was sent as a key.
    if (!c.request.facts.key.empty()) {
      // The guard on an empty key is needed because find("") succeeds at position 0 in any string,
      // which would fail every row that sends no key.
      EXPECT_EQ(v.why.find(c.request.facts.key), std::string::npos) << v.why;
    }
    for (const auto& [name, value] : EVERY_ANSWER) EXPECT_TRUE(has_header(v, name, value)) << name;
    // Only the right key sets the cookie.
    EXPECT_EQ(has_header(v, "Set-Cookie", COOKIE + "; HttpOnly; SameSite=Strict; Path=/"), c.status == 303);
  }
}

TEST(ServeAccess, TheRightKeyMovesIntoTheCookieAndOutOfTheAddress) {
  const AccessPolicy keyed("192.168.1.20", 8400, SECRET);
  const Verdict v = keyed.check(get("/", "192.168.1.20:8400").site("none").navigation().key(SECRET).facts);
  EXPECT_FALSE(v.pass);
  EXPECT_EQ(v.status, 303);
  // The target has no key in it, so the browser's next request, and the address it shows, are
  // without the secret.
  EXPECT_TRUE(has_header(v, "Location", "/"));
  // Path=/ sends the cookie with the API and script requests too, and HttpOnly hides it from
  // scripts. With SameSite=Strict a browser leaves it out when a link on another site is followed,
  // so such a visitor arrives without it; the table above still lets the page itself open in that
  // state.
  EXPECT_TRUE(
      has_header(v, "Set-Cookie", COOKIE_NAME + "=" + SECRET + "; HttpOnly; SameSite=Strict; Path=/"));
  // What the cookie then brings back opens everything.
  EXPECT_TRUE(keyed.check(get("/api/state", "192.168.1.20:8400").cookie(COOKIE).facts).pass);
}

TEST(ServeAccess, AKeyThatCannotBeACookieIsRefused) {
  // A semicolon ends a cookie's value, so the rest of this key would be read as an attribute and
  // the stored secret would be just "abc". The constructor throws, so no policy with such a key
  // comes to exist.
  EXPECT_THROW(AccessPolicy("0.0.0.0", 8400, "abc; Path=/x"), gaugehost::HostError);
  EXPECT_THROW(AccessPolicy("0.0.0.0", 8400, "a b"), gaugehost::HostError);
  // Ties the generator to the constructor's check: a change to the alphabet of make_secret() that
  // a cookie cannot hold would fail here.
  EXPECT_NO_THROW(AccessPolicy("0.0.0.0", 8400, AccessPolicy::make_secret()));
}

TEST(ServeAccess, LoopbackAddresses) {
  // The whole 127 block counts, but only as four numbers in range: with 256 as the last one the
  // text is no address. Names that merely begin like a loopback address, or like "localhost", are
  // refused, since they could resolve to anywhere.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"LOCALHOST", true},
      {"::1", true},
      {"[::1]", true},
      {"0.0.0.0", false},
      {"::", false},
      {"192.168.1.20", false},
      {"127.example", false},
      {"127.0.0.1.example", false},
      {"127.0.0.256", false},
      {"", false},
      {"localhost.example", false},
      {"128.0.0.1", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(AccessPolicy::is_loopback(host), loopback) << host;
}

TEST(ServeAccess, PageCannotBeFramedNorSubmitAnywhere) {
  const std::string csp = AccessPolicy::content_security_policy();
  // Each rule is looked for as exact text, so the order of the sources within it matters. The last
  // three have to be written out because default-src does not cover base-uri, form-action or
  // frame-ancestors.
  for (const char* rule :
       {"default-src 'self'", "img-src 'self' blob: data:", "style-src 'self'", "script-src 'self'",
        "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"})
    EXPECT_NE(csp.find(rule), std::string::npos) << rule;
  // One search rules out both 'unsafe-inline' and 'unsafe-eval', so the page has to keep its
  // scripts and styles in files of their own.
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
}

TEST(ServeAccess, SecretsAreLongAndNeverRepeat) {
  std::set<std::string> seen;
  std::set<char> digits;
  // 200 secrets of 32 digits give the 6400 digits counted at the end. The chance that a given
  // digit is missing from them is (15/16)^6400, about 1 in 10^179, so a failure there points at
  // the generator and not at bad luck.
  for (int i = 0; i < 200; ++i) {
    const std::string secret = AccessPolicy::make_secret();
    ASSERT_EQ(secret.size(), 32u) << secret;  // 128 bits in hex
    for (const char c : secret) {
      ASSERT_NE(std::string("0123456789abcdef").find(c), std::string::npos) << secret;
      digits.insert(c);
    }
    // insert() reports false in second when the value was already in the set. 200 secrets form
    // 19900 pairs, which against 2^128 values makes a chance repeat negligible.
    EXPECT_TRUE(seen.insert(secret).second) << secret;
  }
  // 6400 digits drawn at random cover all sixteen.
  EXPECT_EQ(digits.size(), 16u);
}

}  // namespace
