// The HTTP library's server, holding each connection to the connection
// bounds and the request deadlines (connection_limits.h): a connection is
// admitted or refused as its thread takes it, and each request is read
// through a ConnectionStream, which cuts a client that sends too slowly.
#pragma once

#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif
#include <httplib.h>

#include <cstdint>

#include "host/serve/connection_limits.h"

namespace gaugehost::serve {

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionPolicy policy = {});

  const ConnectionTable& connections() const { return table_; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(socket_t sock, uint64_t id);

  ConnectionPolicy policy_;
  ConnectionTable table_;
};

}  // namespace gaugehost::serve
