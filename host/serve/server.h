// The web server of `gaugehost serve`: the page and its requests, on the
// loopback address unless told otherwise, refusing any request that names
// another site.
#pragma once

#include <memory>
#include <string>

#include "host/serve/live_panel.h"

namespace httplib {
class Server;
}

namespace gaugehost::serve {

// Bounds on what a request may carry.
constexpr size_t MAX_BODY_BYTES = 64 * 1024;
constexpr size_t MAX_SETS_PER_REQUEST = 64;

class PanelServer {
 public:
  PanelServer(LivePanel& panel, std::string host);
  ~PanelServer();

  // Binds `port` (0: any free one); the port bound, or -1.
  int bind(int port);
  // Serves until `stop`.
  void run();
  void stop();

  // Whether a request's Host and Origin headers name this server: the names
  // of the address it listens on, with its port. Empty values are allowed
  // for Origin (same-site navigations send none), never for Host.
  bool allowed_host(const std::string& host_header) const;
  bool allowed_origin(const std::string& origin_header) const;

 private:
  void routes();

  LivePanel& panel_;
  std::string host_;
  int port_ = -1;
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace gaugehost::serve
