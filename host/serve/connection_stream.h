// One connection's bytes as the HTTP library reads them, against deadlines:
// a request's line and headers are due by one time, its body by another,
// however the client spaces its bytes (the library's own timeout is per
// read, which a client sending a byte now and then keeps resetting). Every
// wait also ends once the connection was put out to make room or the server
// stops. The buffer lives as long as the connection, so that a request sent
// right behind another is kept; it holds at most a request's head and a
// read more, however a client sends.
#pragma once

#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/serve/request_head.h"

namespace gaugehost::serve {

class ConnectionStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timeouts {
    std::chrono::microseconds read;  // for one read, within the deadline
    time_t write_sec, write_usec;
  };
  // `gone`: whether to stop waiting for good. `read_in_full`: called once
  // per request, when all of it was read or its answer starts.
  ConnectionStream(socket_t sock, Timeouts timeouts, std::function<bool()> gone,
                   std::function<void()> read_in_full);

  // A new request, whose line and headers are due by `deadline`.
  void begin(Clock::time_point deadline);
  // Reads until the request's whole head is buffered, within its bounds
  // (request_head.h), and checks it; the bytes stay to be read. No value
  // when the client went, or missed its deadline, before a whole head.
  std::optional<HeadVerdict> read_head();
  // Its headers are in: `body` bytes, as its head gives them, are due by
  // `deadline`.
  void expect_body(uint64_t body, Clock::time_point deadline);
  // Until a next request's first byte is there (true), `until` passes or the
  // connection is gone.
  bool wait_request(Clock::time_point until);
  // The status of the answer written to the request, 0 before one is.
  int answered() const { return status_; }
  // Whether bytes of the request's body were left unread.
  bool body_unread() const { return body_left_.value_or(1) != 0; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  bool wait_readable(Clock::time_point until) const;
  Clock::time_point read_until() const;
  void read_done();
  // One read from the socket into the buffer's free end: what it gave.
  ssize_t fill();

  socket_t sock_;
  Timeouts timeouts_;
  std::function<bool()> gone_;
  std::function<void()> read_in_full_;
  httplib::detail::SocketStream writer_;
  std::vector<char> buffer_;
  size_t start_ = 0, end_ = 0;
  Clock::time_point deadline_;
  std::optional<uint64_t> body_left_;
  bool read_ = false;
  int status_ = 0;
};

}  // namespace gaugehost::serve
