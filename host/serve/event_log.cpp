/*
 * Numbers events as they arrive, drops the oldest beyond a fixed count and writes those after a
 * given number as JSON.
 */
#include "host/serve/event_log.h"

#include <cstdio>

#include "host/serve/json.h"

namespace gaugehost::serve {

void EventLog::add(double time, size_t module, const WorkerEvent& event) {
  events_.push_back({next_seq_++, time, module, event});
  // Each call adds one event, so dropping one is enough. Numbers are not reused, so dropped events
  // leave a gap.
  if (events_.size() > EVENTS_KEPT) events_.pop_front();
}

std::string EventLog::json(uint64_t since) const {
  std::string out = "[";
  for (const Entry& e : events_) {
    if (e.seq <= since) continue;
    char line[200];
    snprintf(line, sizeof line,
             "{\"seq\":%llu,\"time\":%.3f,\"module\":%zu,\"id\":%u,\"value\":%u,\"from_module\":%s}",
             static_cast<unsigned long long>(e.seq), e.time, e.module, e.event.id, e.event.value,
             e.event.from_module ? "true" : "false");
    append_item(out, line);
  }
  return out + "]";
}

}  // namespace gaugehost::serve
