// The gate every request passes before the HTTP library reads it: its line
// and headers, read whole by the connection (connection_stream.h) within
// their bounds, are held to strict HTTP/1.1 framing here. A request the
// gate lets through has one plain reading, the same for the library as for
// us, and a body of a known length within the route's bound; one it
// refuses is answered here and its connection closed, so that nothing the
// client sent after it is ever read as a request. Plain text in, a verdict
// out: each rule can be checked without a socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gaugehost::serve {

// What the gate makes of a request's head: `status` 0 lets it through, with
// the body length its headers give (0 when they give none); otherwise the
// answer is `status`, with `why` the one line to tell the client.
struct HeadVerdict {
  int status = 0;
  std::string why;
  uint64_t body = 0;
};

// `head`: the request line and header lines, each ending in CRLF, without
// the empty line that ends them.
HeadVerdict check_head(std::string_view head);

// Where a head ends in `bytes`, the start of a request: the length of the
// head with the empty line that ends it, 0 while more bytes must come, or
// a refusal (a line or the head beyond its bound, a line not ending in
// CRLF). `scanned` keeps how far earlier calls got, so that bytes arriving
// one at a time are each looked at once.
struct HeadScan {
  size_t scanned = 0;
  size_t line_start = 0;
};
struct HeadEnd {
  size_t length = 0;
  HeadVerdict refusal;
};
HeadEnd find_head_end(std::string_view bytes, HeadScan& scan);

// The whole answer to a request the gate refuses: the status, the headers
// every answer carries, `Connection: close` and `{"error": why}`.
std::string refusal_answer(int status, const std::string& why);

}  // namespace gaugehost::serve
