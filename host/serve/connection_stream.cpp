/*
 * Feeds the HTTP library from a buffer that outlives single requests, and bounds each wait for
 * bytes by a deadline. For each request the caller runs begin, read_head and expect_body in that
 * order; read_head only looks at the buffered head, and read then hands out those same bytes. The
 * end of the body or the first write, whichever comes first, reports the request as read in full.
 */
#include "host/serve/connection_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/serve/limits.h"

namespace gaugehost::serve {

namespace {

// The longest one wait sleeps before it looks whether the connection is gone:
// putting a connection out also shuts its socket, which ends the wait at once
// where the platform wakes a waiting select for it.
constexpr auto WAKE = std::chrono::milliseconds(250);
// What one read takes from the socket at most.
constexpr size_t READ_BYTES = 4096;

}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, Timeouts timeouts, std::function<bool()> gone,
                                   std::function<void()> read_in_full)
    : sock_(sock),
      timeouts_(timeouts),
      gone_(std::move(gone)),
      read_in_full_(std::move(read_in_full)),
      writer_(sock, 0, 0, timeouts.write_sec, timeouts.write_usec),
      buffer_(MAX_HEAD_BYTES + READ_BYTES) {}

// Buffered bytes stay, as they may already belong to this request. Until expect_body sets a
// length, body_unread reports true, so a request that fails in its head counts as unread.
void ConnectionStream::begin(Clock::time_point deadline) {
  deadline_ = deadline;
  body_left_.reset();
  read_ = false;
  status_ = 0;
}

ssize_t ConnectionStream::fill() {
  if (start_ == end_) start_ = end_ = 0;
  // Unread bytes move to the front once less than a full read fits behind them. If they fill the
  // whole buffer, the move frees nothing, room is 0 and the read fails.
  if (buffer_.size() - end_ < READ_BYTES) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  const size_t room = std::min(READ_BYTES, buffer_.size() - end_);
  if (room == 0) return -1;
  if (!wait_readable(read_until())) return -1;
  const ssize_t n = httplib::detail::read_socket(sock_, buffer_.data() + end_, room, CPPHTTPLIB_RECV_FLAGS);
  if (n > 0) end_ += static_cast<size_t>(n);
  return n;
}

std::optional<HeadVerdict> ConnectionStream::read_head() {
  HeadScan scan;
  for (;;) {
    // The view is made anew each turn, since fill may have moved the bytes.
    const HeadEnd end = find_head_end(std::string_view(buffer_.data() + start_, end_ - start_), scan);
    if (end.refusal.status != 0) return end.refusal;
    // The head without the empty line that ends it.
    if (end.length != 0) return check_head(std::string_view(buffer_.data() + start_, end.length - 2));
    if (fill() <= 0) return std::nullopt;
  }
}

void ConnectionStream::expect_body(uint64_t body, Clock::time_point deadline) {
  deadline_ = deadline;
  body_left_ = body;
  // An empty body brings no read that could count down to zero, so it is done here.
  if (body == 0) read_done();
}

void ConnectionStream::read_done() {
  // The last body byte and the start of the answer both come here; only the first may call back.
  if (read_) return;
  read_ = true;
  read_in_full_();
}

bool ConnectionStream::wait_readable(Clock::time_point until) const {
  for (;;) {
    if (gone_()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    // With 600 ms left the waits are 250, 250 and 100 ms, with gone_ asked before each.
    const auto slice = std::min<std::chrono::microseconds>(left, WAKE).count();
    const auto ready = httplib::detail::select_read(sock_, static_cast<time_t>(slice / 1000000),
                                                    static_cast<time_t>(slice % 1000000));
    // A socket that was shut down also turns readable, so gone_ is asked again before the bytes
    // count as a request's.
    if (ready > 0) return !gone_();
    if (ready < 0) return false;
  }
}

ConnectionStream::Clock::time_point ConnectionStream::read_until() const {
  return std::min(deadline_, Clock::now() + timeouts_.read);
}

// Bytes sent right behind the last request count at once. The wait uses `until` alone, because
// deadline_ is still the previous request's.
bool ConnectionStream::wait_request(Clock::time_point until) { return start_ < end_ || wait_readable(until); }

bool ConnectionStream::is_readable() const { return start_ < end_ || wait_readable(read_until()); }

bool ConnectionStream::is_writable() const { return writer_.is_writable(); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (start_ == end_) {
    const ssize_t n = fill();
    if (n <= 0) return n;
  }
  const size_t n = std::min(size, end_ - start_);
  std::memcpy(ptr, buffer_.data() + start_, n);
  start_ += n;
  // Head bytes pass before a length is set and are not counted. The min keeps the unsigned count
  // from wrapping when a read takes more than the body has left.
  if (body_left_) {
    *body_left_ -= std::min<uint64_t>(*body_left_, n);
    if (*body_left_ == 0) read_done();
  }
  return static_cast<ssize_t>(n);
}

// In "HTTP/1.1 404 Not Found" the code starts at offset 9. An interim status below 200 is replaced
// by the next status line; after a final one, body bytes that look like a status line change
// nothing.
ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  read_done();
  // An answer starts with its status line.
  if (status_ < 200 && size >= 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0) status_ = std::atoi(ptr + 9);
  return writer_.write(ptr, size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  writer_.get_remote_ip_and_port(ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  writer_.get_local_ip_and_port(ip, port);
}

socket_t ConnectionStream::socket() const { return sock_; }

}  // namespace gaugehost::serve
