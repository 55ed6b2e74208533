// The gate every request of `gaugehost serve` passes: where its head ends,
// each bound at its edge, and the framing rules that leave a request one
// reading. Plain text in, a verdict out.
#include <gtest/gtest.h>

#include <string>

#include "host/serve/limits.h"
#include "host/serve/request_head.h"

namespace {

using gaugehost::serve::check_head;
using gaugehost::serve::find_head_end;
using gaugehost::serve::HeadEnd;
using gaugehost::serve::HeadScan;
using gaugehost::serve::MAX_BODY_BYTES;
using gaugehost::serve::MAX_HEAD_BYTES;
using gaugehost::serve::MAX_REQUEST_LINE_BYTES;

// It carries its own CRLF, so it can follow a request line directly, and one more "\r\n" after it
// closes the head. Being a std::string, it also lets the literals beside it be joined with +.
const std::string HOST_LINE = "Host: 127.0.0.1:8400\r\n";

// Each head goes to check_head as a finished text, so what is tested here is the verdict on its
// content. Finding where a head ends is left to the next test.
TEST(ServeRequestHead, FramingLeavesOneReadingOrIsRefused) {
  struct Case {
    const char* what;
    std::string head;  // without the empty line that ends it
    // 0 for a head that is accepted, otherwise the HTTP status it is refused with.
    int status;
    // The body length the verdict must announce. It stays 0 for a refused head, even where the
    // head named a length.
    uint64_t body;
  };
  // Both lengths are built from the constant, so the cases stay on the edge if the bound is
  // changed.
  const std::string big = std::to_string(MAX_BODY_BYTES);
  const std::string past = std::to_string(MAX_BODY_BYTES + 1);
  // Near neighbours pin down which status wins. Digits too large for 64 bits are still a 413, not
  // a malformed length; chunked alone is 411 on a POST but 400 on a GET, and 400 beside a
  // Content-Length in either order. A repeated length is refused even when both agree.
  const Case cases[] = {
      {"a plain GET", "GET /api/state HTTP/1.1\r\n" + HOST_LINE, 0, 0},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n", 0, 0},
      {"a POST with its length", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 12\r\n", 0, 12},
      {"a POST with no length has no body", "POST /api/set?1=2 HTTP/1.1\r\n" + HOST_LINE, 0, 0},
      {"a body at its bound", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: " + big + "\r\n", 0,
       MAX_BODY_BYTES},
      {"a length in any case, padded", "POST / HTTP/1.1\r\n" + HOST_LINE + "content-LENGTH:  7 \r\n", 0, 7},
      {"a GET saying Content-Length: 0", "GET / HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 0\r\n", 0, 0},
      {"a body one past its bound",
       "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: " + past + "\r\n", 413, 0},
      {"a body of 100 MB", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 104857600\r\n", 413,
       0},
      {"a length past 64 bits",
       "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 99999999999999999999999999\r\n", 413, 0},
      {"chunked", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Transfer-Encoding: chunked\r\n", 411, 0},
      {"chunked and a length",
       "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400,
       0},
      {"a length and chunked",
       "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400,
       0},
      {"two different lengths",
       "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 0\r\nContent-Length: 40\r\n", 400, 0},
      {"two equal lengths",
       "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 4\r\nContent-Length: 4\r\n", 400, 0},
      {"a list of lengths", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 0, 40\r\n", 400, 0},
      {"a signed length", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: +4\r\n", 400, 0},
      {"an empty length", "POST /api/set HTTP/1.1\r\n" + HOST_LINE + "Content-Length: \r\n", 400, 0},
      {"a GET with a body", "GET /api/state HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 40\r\n", 400, 0},
      {"a HEAD with a body", "HEAD / HTTP/1.1\r\n" + HOST_LINE + "Content-Length: 1\r\n", 400, 0},
      {"a chunked GET", "GET / HTTP/1.1\r\n" + HOST_LINE + "Transfer-Encoding: chunked\r\n", 400, 0},
      {"no Host", "GET / HTTP/1.1\r\n", 400, 0},
      {"two Hosts", "GET / HTTP/1.1\r\n" + HOST_LINE + HOST_LINE, 400, 0},
      {"a space before the colon", "POST / HTTP/1.1\r\n" + HOST_LINE + "Content-Length : 40\r\n", 400, 0},
      {"a folded header", "GET / HTTP/1.1\r\n" + HOST_LINE + "X-A: 1\r\n continued\r\n", 400, 0},
      {"a header with no colon", "GET / HTTP/1.1\r\n" + HOST_LINE + "Garbage\r\n", 400, 0},
      {"a control character in a value", "GET / HTTP/1.1\r\n" + HOST_LINE + "X-A: a\x01z\r\n", 400, 0},
      {"a tab in a value", "GET / HTTP/1.1\r\n" + HOST_LINE + "X-A: a\tz\r\n", 0, 0},
      {"another method", "PUT /api/set HTTP/1.1\r\n" + HOST_LINE, 405, 0},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n" + HOST_LINE, 505, 0},
      {"no version", "GET /\r\n" + HOST_LINE, 400, 0},
      {"a path not from the root", "GET http://example.com/ HTTP/1.1\r\n" + HOST_LINE, 400, 0},
      {"two spaces", "GET  / HTTP/1.1\r\n" + HOST_LINE, 400, 0},
      {"a trailing space", "GET / HTTP/1.1 \r\n" + HOST_LINE, 400, 0},
  };
  for (const Case& c : cases) {
    const auto verdict = check_head(c.head);
    EXPECT_EQ(verdict.status, c.status) << c.what << ": " << verdict.why;
    EXPECT_EQ(verdict.body, c.body) << c.what;
    // A reason is given exactly when there is a refusal: an accepted head with a reason fails
    // here, and so does a refusal without one.
    EXPECT_EQ(verdict.status == 0, verdict.why.empty()) << c.what;
  }
}

// Where a head ends, and each bound as the bytes arrive: the last byte
// taken and the first refused, whether they come at once or one by one.
TEST(ServeRequestHead, EachBoundHoldsAsBytesArrive) {
  const size_t line = MAX_REQUEST_LINE_BYTES;
  // "GET /" is 5 bytes and " HTTP/1.1" is 9, so line - 14 letters fill the request line to its
  // bound. The CRLF is not counted.
  const std::string path_at_bound = "GET /" + std::string(line - 14, 'a') + " HTTP/1.1";
  // The cases at the bound and one past it mean nothing if the sum above is off, so the test stops
  // here.
  ASSERT_EQ(path_at_bound.size(), line);
  // "X-A: " takes 5 bytes. A header line is held to the same bound as the request line, again
  // without its CRLF.
  const std::string header_at_bound = "X-A: " + std::string(line - 5, 'b');
  std::string many_lines;  // short header lines up to the head's bound
  // Each filler line is 37 bytes, so the loop ends between 80 and 44 bytes short of the head's
  // bound. The request line with its CRLF (16) and the closing CRLF (2) still fit, while the
  // filler taken twice runs past the bound.
  while (many_lines.size() + 40 < MAX_HEAD_BYTES - 40)
    many_lines += "X-Filler: 0123456789012345678901234\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;  // 0: the head is whole, or still coming
    bool whole;  // the head's end found
  };
  // The cases one past a line's bound have no CRLF: the refusal must come from the length alone,
  // without waiting for the line to end. The first case has a second request behind the head,
  // which must not be counted into it.
  const Case cases[] = {
      {"a whole head", "GET / HTTP/1.1\r\n" + HOST_LINE + "\r\nGET / HTTP/1.1\r\n", 0, true},
      {"a head still coming", "GET / HTTP/1.1\r\n" + HOST_LINE, 0, false},
      {"a request line at its bound", path_at_bound + "\r\n" + HOST_LINE + "\r\n", 0, true},
      {"a request line one past it", path_at_bound + "a", 414, false},
      {"a request line that never ends", std::string(3 * line, 'G'), 414, false},
      {"a header line at its bound", "GET / HTTP/1.1\r\n" + header_at_bound + "\r\n\r\n", 0, true},
      {"a header line one past it", "GET / HTTP/1.1\r\n" + header_at_bound + "b", 431, false},
      {"short lines up to the head's bound", "GET / HTTP/1.1\r\n" + many_lines + "\r\n", 0, true},
      {"short lines past the head's bound", "GET / HTTP/1.1\r\n" + many_lines + many_lines, 431, false},
      {"a line ending in LF alone", "GET / HTTP/1.1\n", 400, false},
      {"a CR alone", "GET / HTTP/1.1\r" + HOST_LINE, 400, false},
      {"an empty line first", "\r\nGET / HTTP/1.1\r\n", 400, false},
  };
  for (const Case& c : cases) {
    for (const bool drip : {false, true}) {
      // Made anew for each pass, because the same scan is handed to call after call while the
      // bytes drip in; one left from the other pass would start this one midway.
      HeadScan scan;
      HeadEnd end;
      if (drip) {
        // Each call gets the whole prefix so far, not just the new byte. The loop stops at the
        // first end or refusal, so a later call cannot hide it; a head still coming runs through
        // all its bytes.
        for (size_t n = 1; n <= c.bytes.size() && end.length == 0 && end.refusal.status == 0; ++n)
          end = find_head_end(std::string_view(c.bytes).substr(0, n), scan);
      } else {
        end = find_head_end(c.bytes, scan);
      }
      EXPECT_EQ(end.refusal.status, c.status) << c.what << (drip ? ", dripped" : "");
      // A length of 0 means no end was found, which holds for a refusal as well as for a head
      // still coming.
      EXPECT_EQ(end.length != 0, c.whole) << c.what << (drip ? ", dripped" : "");
      if (c.whole) {
        // The length includes the empty line. In the first case the head is 16 + 22 + 2 = 40
        // bytes, so bytes 36 to 39 must be the two CRLFs.
        EXPECT_EQ(c.bytes.substr(end.length - 4, 4), "\r\n\r\n") << c.what;
        EXPECT_LE(end.length, MAX_HEAD_BYTES) << c.what;
      }
    }
  }
}

TEST(ServeRequestHead, ARefusalIsOneWholeAnswerThatCloses) {
  const std::string answer = gaugehost::serve::refusal_answer(431, "a header line is too long");
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 Request Header Fields Too Large\r\n", 0), 0u) << answer;
  for (const char* header : {"Connection: close\r\n", "X-Content-Type-Options: nosniff\r\n",
                             "X-Frame-Options: DENY\r\n", "Cache-Control: no-store\r\n",
                             "Referrer-Policy: no-referrer\r\n", "Content-Type: application/json\r\n"})
    EXPECT_NE(answer.find(header), std::string::npos) << header;
  const std::string body = "{\"error\":\"a header line is too long\"}";
  // The length is counted from the expected body, here 37 bytes, so a reason of another length
  // needs no number changed.
  EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  // Taken from the end of the answer: the empty line must stand right before the body, and nothing
  // may follow it. With the length above, the client knows exactly where the answer stops.
  EXPECT_EQ(answer.substr(answer.size() - body.size() - 4), "\r\n\r\n" + body);
}

}  // namespace
