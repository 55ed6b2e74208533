// A live panel behind a server on a free port of the loopback, for the tests
// that talk to `gaugehost serve` over HTTP, and readers of its stream.
// Header-only: it needs the HTTP library, whose inline code the tests that
// include it compile once, together.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/connection_limits.h"
#include "host/serve/live_panel.h"
#include "host/serve/server.h"
#include "tests/support/module_paths.h"

namespace gaugetest {

class ServedPanel {
 public:
  // The modules' panel, its workers started; an empty panel answers without
  // any.
  explicit ServedPanel(const std::vector<std::string>& modules = {}, int timeout_seconds = 20,
                       std::chrono::milliseconds start_within = std::chrono::minutes(2),
                       const std::string& secret = "", gaugehost::serve::ConnectionPolicy policy = {}) {
    gaugehost::serve::WorkerCommand command;
    command.program = gaugehost_path();
    command.args = {"serve", "--worker"};
    command.request_timeout = std::chrono::seconds(timeout_seconds);
    panel_ = std::make_unique<gaugehost::serve::LivePanel>(gaugehost::serve::plan_modules(modules), command);
    server_ = std::make_unique<gaugehost::serve::PanelServer>(*panel_, "127.0.0.1", secret, policy);
    port_ = server_->bind(0);
    panel_->start(start_within);
    thread_ = std::thread([this] { server_->run(); });
  }
  // An empty panel behind a server with these connection bounds.
  explicit ServedPanel(gaugehost::serve::ConnectionPolicy policy)
      : ServedPanel({}, 20, std::chrono::minutes(2), "", policy) {}
  ~ServedPanel() { stop(); }
  ServedPanel(const ServedPanel&) = delete;
  ServedPanel& operator=(const ServedPanel&) = delete;

  // Ends every stream, so that their readers end with them.
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  gaugehost::serve::LivePanel& panel() { return *panel_; }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }
  httplib::Result post(const std::string& path) const {
    return client().Post(path.c_str(), httplib::Headers{{"X-Gaugehost", "1"}}, "", "text/plain");
  }
  std::string state() const {
    const auto r = client().Get("/api/state");
    return r ? r->body : "";
  }
  // Until the state holds `text`, or `seconds` passed.
  bool state_shows(const std::string& text, int seconds = 60) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (state().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Whether a set of `token` went through.
  bool holds(uint32_t token) const {
    for (const auto& v : panel_->held_values())
      if (v.token == token) return true;
    return false;
  }

 private:
  std::unique_ptr<gaugehost::serve::LivePanel> panel_;
  std::unique_ptr<gaugehost::serve::PanelServer> server_;
  std::thread thread_;
  int port_ = -1;
};

// One message of the stream: its kind and payload.
struct StreamMessage {
  int kind;
  std::string payload;
};

// A little-endian 32-bit length at `at`.
inline uint32_t length_at(const std::string& bytes, size_t at) {
  uint32_t length = 0;
  for (size_t i = 4; i-- > 0;) length = length << 8 | static_cast<uint8_t>(bytes[at + i]);
  return length;
}

// Reads the stream until `done` says so of what came, or `seconds` pass.
inline std::vector<StreamMessage> read_stream(
    const ServedPanel& served, const std::function<bool(const std::vector<StreamMessage>&)>& done,
    int seconds = 60) {
  std::vector<StreamMessage> messages;
  std::string buffer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  httplib::Client client = served.client();
  client.Get("/api/stream", [&](const char* data, size_t size) {
    buffer.append(data, size);
    while (buffer.size() >= 4) {
      const uint32_t length = length_at(buffer, 0);
      if (buffer.size() < 4 + size_t{length}) break;
      messages.push_back({static_cast<uint8_t>(buffer[4]), buffer.substr(5, length - 1)});
      buffer.erase(0, 4 + size_t{length});
    }
    return !done(messages) && std::chrono::steady_clock::now() < end;
  });
  return messages;
}

// The JSON head of a frame message.
inline std::string frame_head(const StreamMessage& m) { return m.payload.substr(4, length_at(m.payload, 0)); }

// The page's stream, read on a thread of its own until the reader goes.
class StreamReader {
 public:
  explicit StreamReader(const ServedPanel& served)
      : thread_([this, &served] {
          served.client().Get("/api/stream", [this](const char*, size_t size) {
            bytes_ += size;
            return !stop_;
          });
          ended_ = true;
        }) {}
  ~StreamReader() {
    stop_ = true;
    thread_.join();
  }
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  bool opened(std::chrono::seconds within) const {
    const auto until = std::chrono::steady_clock::now() + within;
    while (bytes_ == 0 && !ended_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return bytes_ > 0;
  }
  bool ended() const { return ended_; }

 private:
  std::atomic<size_t> bytes_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace gaugetest
