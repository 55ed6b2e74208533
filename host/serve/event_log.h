// The key events the gauges sent and the host sent for their mouse areas,
// the latest EVENTS_KEPT of them, each numbered so that a page asks only for
// those after the last it has.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "host/serve/worker_protocol.h"

namespace gaugehost::serve {

constexpr size_t EVENTS_KEPT = 1000;

class EventLog {
 public:
  // `time`: seconds since the server started.
  void add(double time, size_t module, const WorkerEvent& event);
  // The number of the newest event, 0 before the first.
  uint64_t last() const { return next_seq_ - 1; }
  // Those after `since`, as a JSON list.
  std::string json(uint64_t since) const;

 private:
  struct Entry {
    uint64_t seq;
    double time;
    size_t module;
    WorkerEvent event;
  };
  std::deque<Entry> events_;
  uint64_t next_seq_ = 1;
};

}  // namespace gaugehost::serve
