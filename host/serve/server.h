// The web server of `gaugehost serve`: the page, its stream of pictures and
// state, and its requests; on the loopback address unless told otherwise,
// refusing any request that names another site, and beyond loopback any
// request without the run's secret.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "host/serve/access.h"
#include "host/serve/connection_limits.h"
#include "host/serve/limits.h"
#include "host/serve/live_panel.h"

namespace httplib {
class Server;
}

namespace gaugehost::serve {

class PanelServer {
 public:
  // `secret` empty: none wanted (the loopback address). `connections`: the
  // bounds and deadlines of its connections.
  PanelServer(LivePanel& panel, std::string host, std::string secret = "", ConnectionPolicy connections = {});
  ~PanelServer();

  // Binds `port` (0: any free one); the port bound, or -1.
  int bind(int port);
  // The host part of the address to print, as another machine would reach
  // this server: listening on every address, an address of this machine.
  std::string shown_host() const;
  // Serves until `stop`, which may come from another thread at any time,
  // before `run` too: `run` then returns at once.
  void run();
  void stop();

  const AccessPolicy& access() const { return *access_; }
  // This machine's name: what is shown where it has no address but the
  // loopback's; empty if it has none.
  static std::string machine_name();

 private:
  void routes();

  LivePanel& panel_;
  std::string host_;
  std::string secret_;
  int port_ = -1;
  std::unique_ptr<AccessPolicy> access_;
  std::atomic<int> streams_{0};
  std::mutex run_mutex_;
  bool stopping_ = false, starting_ = false;
  std::atomic<bool> ended_{false};
  std::unique_ptr<httplib::Server> server_;
};

}  // namespace gaugehost::serve
