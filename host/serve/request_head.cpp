/*
 * Decides from a request's head alone whether to go on, and with how long a body. find_head_end is
 * called as bytes arrive and keeps its place in a HeadScan; once it has found the end, check_head
 * judges the request line and headers, and refusal_answer turns a refusal into the full reply. A
 * status of 0 means accepted. Anything two readers could understand differently, such as a lone CR
 * or a repeated length, is refused rather than repaired.
 */
#include "host/serve/request_head.h"

#include <cstring>

#include "host/serve/access.h"
#include "host/serve/json.h"
#include "host/serve/limits.h"

namespace gaugehost::serve {

namespace {

HeadVerdict refuse(int status, std::string why) { return HeadVerdict{status, std::move(why), 0}; }

// The characters of a method or a header name (a token).
bool token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the string's closing NUL, so '\0' has to be ruled out first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Control characters but the tab, which a header value may hold.
bool control_char(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; as
  // unsigned they pass.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only `a` is folded to lower case, so `b` must already be given in lower case.
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Error";
  }
}

// The request line: METHOD SP /target SP HTTP/1.x, nothing more or less.
HeadVerdict check_request_line(std::string_view line, std::string_view& method, bool& http11) {
  const size_t first = line.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which leaves "/a" and a version from 7 on. A
  // third space ends up in the version and fails its length check.
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return refuse(400, "the request line is not METHOD /PATH HTTP/1.1");
  method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (method.empty()) return refuse(400, "the request line names no method");
  for (const char c : method)
    if (!token_char(c)) return refuse(400, "the request line's method is not a word");
  if (target.empty() || target.front() != '/') return refuse(400, "the request's path must start with '/'");
  // control_char lets the tab through for header values, so a path has to test for it as well.
  for (const char c : target)
    if (control_char(c) || c == '\t') return refuse(400, "the request's path holds a control character");
  // The shape is checked before the number: "HTTP/2.0" has the right shape and gets 505 below,
  // while "HTTP/11" is malformed and gets 400.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.')
    return refuse(400, "the request line does not end in HTTP/1.1");
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return refuse(505, "only HTTP/1.1 and HTTP/1.0 are spoken here");
  http11 = version == "HTTP/1.1";
  if (method != "GET" && method != "HEAD" && method != "POST")
    return refuse(405, "only GET, HEAD and POST are served here");
  return {};
}

}  // namespace

// `bytes` must be everything received so far from the request's start, not just the new part,
// since the scan holds offsets into it. A return with neither a length nor a refusal means more
// bytes are needed.
HeadEnd find_head_end(std::string_view bytes, HeadScan& scan) {
  HeadEnd end;
  for (size_t i = scan.scanned; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // A head of exactly MAX_HEAD_BYTES passes. Bytes after the blank line are not counted, as the
    // loop has returned by then.
    if (i + 1 > MAX_HEAD_BYTES) {
      end.refusal =
          refuse(431, "the request's headers are longer than " + std::to_string(MAX_HEAD_BYTES) + " bytes");
      return end;
    }
    // Looks back into the buffer, so a CR LF split between two reads is still seen. The bound
    // keeps it within the current line and off index -1.
    const bool after_cr = i > scan.line_start && bytes[i - 1] == '\r';
    if (c == '\n') {
      if (!after_cr) {
        end.refusal = refuse(400, "a line of the request does not end in CR LF");
        return end;
      }
      // The CR is the line's first byte, so the line is empty and ends the head. "GET / HTTP/1.1"
      // with its CR LF takes 16 bytes; a blank line at 16 and 17 then gives a length of 18.
      if (i - 1 == scan.line_start) {
        if (scan.line_start == 0) {
          end.refusal = refuse(400, "the request starts with an empty line");
          return end;
        }
        end.length = i + 1;
        scan.scanned = i + 1;
        return end;
      }
      scan.line_start = i + 1;
      continue;
    }
    if (after_cr) {
      end.refusal = refuse(400, "a line of the request holds a CR alone");
      return end;
    }
    // The bytes of a line before its CR LF, this one included.
    if (c != '\r' && i - scan.line_start >= MAX_REQUEST_LINE_BYTES) {
      // The CR is not counted, so a line of exactly the limit passes. Only the first line starts
      // at 0, which tells a long request line (414) from a long header (431).
      end.refusal = scan.line_start == 0 ? refuse(414, "the request line is longer than " +
                                                           std::to_string(MAX_REQUEST_LINE_BYTES) + " bytes")
                                         : refuse(431, "a header line is longer than " +
                                                           std::to_string(MAX_REQUEST_LINE_BYTES) + " bytes");
      return end;
    }
  }
  scan.scanned = bytes.size();
  return end;
}

// The head passed in keeps the CR LF of every line but not the blank line that ends it: an empty
// line is refused here, and stepping by next + 2 relies on each line having its CR LF.
HeadVerdict check_head(std::string_view head) {
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return refuse(400, "the request has no request line");
  std::string_view method;
  bool http11 = true;
  HeadVerdict verdict = check_request_line(head.substr(0, line_end), method, http11);
  if (verdict.status != 0) return verdict;

  int hosts = 0, lengths = 0;
  bool chunked = false;
  std::string_view length_text;
  for (size_t at = line_end + 2; at < head.size();) {
    const size_t next = head.find("\r\n", at);
    const std::string_view line = head.substr(at, next - at);
    at = next + 2;
    if (line.empty()) return refuse(400, "the request's headers hold an empty line");
    if (line.front() == ' ' || line.front() == '\t')
      return refuse(400, "a header line is folded onto the next; send each on a line of its own");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse(400, "a header line is not NAME: VALUE");
    const std::string_view name = line.substr(0, colon);
    // The name is not trimmed, so "Host : x" is refused for the space before its colon.
    for (const char c : name)
      if (!token_char(c)) return refuse(400, "a header's name holds a space or a character names may not");
    const std::string_view value = trim(line.substr(colon + 1));
    for (const char c : value)
      if (control_char(c)) return refuse(400, "a header's value holds a control character");
    if (same_name(name, "host")) {
      ++hosts;
    } else if (same_name(name, "content-length")) {
      ++lengths;
      length_text = value;
    } else if (same_name(name, "transfer-encoding")) {
      // Set by any Transfer-Encoding, whatever its value.
      chunked = true;
    }
  }

  // HTTP/1.0 may leave Host out, but neither version may repeat it.
  if (hosts > 1 || (http11 && hosts == 0)) return refuse(400, "a request names its Host once");
  if (chunked && lengths > 0)
    return refuse(400, "a request with both Transfer-Encoding and Content-Length has no one reading");
  if (lengths > 1) return refuse(400, "Content-Length is given more than once");
  const bool bodiless = method != "POST";
  if (chunked)
    return bodiless ? refuse(400, "a " + std::string(method) + " request carries no body")
                    : refuse(411, "a body must come with its Content-Length; chunked bodies are not taken");
  // A POST without a length is accepted as one without a body.
  if (lengths == 0) return {};
  // Without this an empty value would skip the loop and pass as 0.
  if (length_text.empty()) return refuse(400, "Content-Length is not a number");
  uint64_t length = 0;
  for (const char c : length_text) {
    if (c < '0' || c > '9') return refuse(400, "Content-Length is not a number");
    length = length * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so a long run of digits is refused as soon as it passes the limit
    // instead of growing on. "120" goes through 1, 12 and 120.
    if (length > MAX_BODY_BYTES)
      return bodiless
                 ? refuse(400, "a " + std::string(method) + " request carries no body")
                 : refuse(413, "a body of at most " + std::to_string(MAX_BODY_BYTES) + " bytes is taken");
  }
  // A GET or HEAD that states a length of 0 is still accepted.
  if (bodiless && length > 0) return refuse(400, "a " + std::string(method) + " request carries no body");
  verdict.body = length;
  return verdict;
}

std::string refusal_answer(int status, const std::string& why) {
  // Built first because Content-Length needs its size in bytes after the reason has been escaped.
  const std::string body = "{\"error\":" + json_string(why) + "}";
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& [name, value] : AccessPolicy::security_headers()) answer += name + ": " + value + "\r\n";
  answer += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
  return answer + body;
}

}  // namespace gaugehost::serve
