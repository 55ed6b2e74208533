#include "host/serve/connection_server.h"

#include <csignal>
#include <optional>
#include <string>

#include "host/serve/connection_stream.h"
#include "host/serve/connection_threads.h"

namespace gaugehost::serve {

namespace {

using Clock = std::chrono::steady_clock;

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
    const std::optional<HeadVerdict> head = stream.read_head();
    if (!head) return;
    if (head->status != 0) {
      const std::string answer = refusal_answer(head->status, head->why);
      stream.write(answer.data(), answer.size());
      return;
    }
    bool closed = false;
    const bool kept = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
      // A request whose head gives no length has no body, whatever its
      // method: the library would read one until the connection closes.
      if (!req.has_header("Content-Length")) req.set_header("Content-Length", "0");
      stream.expect_body(head->body, Clock::now() + policy_.body_deadline);
    });
    // After a refusal or a failure, and after a request whose body was left
    // unread (refused before it was read), nothing more the client sent is
    // read as a request.
    if (!kept || closed || stream.answered() >= 400 || stream.body_unread()) return;
  }
}

}  // namespace gaugehost::serve
