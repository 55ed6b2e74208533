// Which connections the server holds: at most so many at once and so many
// from one address. A newcomer over a bound takes the place of one that is
// not being answered: an idle kept connection first, else the one that has
// been reading its request the longest (a client that drips its request
// loses its place to one that sends it). A connection being answered, the
// page's stream among them, keeps its place. Plain bookkeeping, without
// sockets, so that each choice can be checked with plain values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "host/serve/limits.h"

namespace gaugehost::serve {

// The bounds and deadlines the server holds its connections to.
struct ConnectionPolicy {
  size_t most = MAX_CONNECTIONS;
  size_t most_per_address = MAX_CONNECTIONS_PER_ADDRESS;
  std::chrono::milliseconds header_deadline = HEADER_DEADLINE;
  std::chrono::milliseconds body_deadline = BODY_DEADLINE;
  std::chrono::milliseconds idle = KEEP_ALIVE_IDLE;
};

// Where a connection stands: reading a request, waiting for the next one,
// or being answered.
enum class ConnectionPhase { reading, idle, answering };

class ConnectionTable {
 public:
  // `close` ends the connection of a handle put out to make room; it is
  // called with the table's lock held, so that the handle is still the
  // connection's own.
  using Close = std::function<void(uint64_t handle)>;
  ConnectionTable(size_t most, size_t most_per_address, Close close);

  // A new connection from `address`, reading its first request: its id, or
  // 0 when it is refused (no room, none to put out).
  uint64_t admit(const std::string& address, uint64_t handle);
  // False when the connection was put out to make room.
  bool enter(uint64_t id, ConnectionPhase phase);
  bool held(uint64_t id) const;
  void leave(uint64_t id);

  size_t size() const;
  size_t count(const std::string& address) const;

 private:
  struct Entry {
    std::string address;
    uint64_t handle;
    ConnectionPhase phase;
    uint64_t since;  // when it entered its phase, in the table's own order
  };
  // The connection to put out for a newcomer: from `address` only when it is
  // not empty; 0 for none.
  uint64_t victim(const std::string& address) const;
  void remove(std::map<uint64_t, Entry>::iterator it);

  const size_t most_;
  const size_t most_per_address_;
  const Close close_;
  mutable std::mutex mutex_;
  std::map<uint64_t, Entry> entries_;
  std::map<std::string, size_t> per_address_;
  uint64_t next_id_ = 1;
  uint64_t tick_ = 0;
};

}  // namespace gaugehost::serve
