#include "host/serve/connection_server.h"

#include <charconv>
#include <csignal>
#include <optional>
#include <string>

#include "host/serve/connection_stream.h"
#include "host/serve/connection_threads.h"

namespace gaugehost::serve {

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of a request's body: none for a method without one, unknown for
// a chunked one or an unreadable length (the deadline still holds then).
std::optional<uint64_t> body_length(const httplib::Request& req) {
  if (!httplib::detail::expect_content(req)) return 0;
  if (httplib::detail::is_chunked_transfer_encoding(req.headers)) return std::nullopt;
  if (!req.has_header("Content-Length")) return 0;
  const std::string text = req.get_header_value("Content-Length");
  uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

}  // namespace

ConnectionServer::ConnectionServer(ConnectionPolicy policy)
    : policy_(policy), table_(policy.most, policy.most_per_address, [](uint64_t handle) {
        // Its thread ends the wait it is in, and closes the socket itself.
        httplib::detail::shutdown_socket(static_cast<socket_t>(handle));
      }) {
  new_task_queue = [threads = policy.most + SPARE_CONNECTION_THREADS] {
    return new ConnectionThreads(threads);
  };
#ifndef _WIN32
  // A client gone before its answer is a failed write, not a signal.
  signal(SIGPIPE, SIG_IGN);
#endif
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  std::string address;
  int port = 0;
  httplib::detail::get_remote_ip_and_port(sock, address, port);
  const uint64_t id = table_.admit(address, static_cast<uint64_t>(sock));
  if (id != 0) {
    serve(sock, id);
    table_.leave(id);
  }
  httplib::detail::shutdown_socket(sock);
  httplib::detail::close_socket(sock);
  return id != 0;
}

void ConnectionServer::serve(socket_t sock, uint64_t id) {
  const ConnectionStream::Timeouts timeouts{
      std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
      write_timeout_sec_, write_timeout_usec_};
  ConnectionStream stream(
      sock, timeouts, [this, id] { return svr_sock_ == INVALID_SOCKET || !table_.held(id); },
      [this, id] { table_.enter(id, ConnectionPhase::answering); });
  // The first request is due from the accept, each later one from its first byte.
  Clock::time_point deadline = Clock::now() + policy_.header_deadline;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    if (left != keep_alive_max_count_) {
      if (!table_.enter(id, ConnectionPhase::idle) || !stream.wait_request(Clock::now() + policy_.idle) ||
          !table_.enter(id, ConnectionPhase::reading))
        return;
      deadline = Clock::now() + policy_.header_deadline;
    }
    stream.begin(deadline);
    bool closed = false;
    const bool kept = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
      stream.expect_body(body_length(req), Clock::now() + policy_.body_deadline);
    });
    if (!kept || closed) return;
  }
}

}  // namespace gaugehost::serve
