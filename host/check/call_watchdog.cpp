#include "host/check/call_watchdog.h"

#include <algorithm>

#include "host/base/address.h"
#include "host/runtime/gauge.h"

namespace gaugehost {

std::string describe_call(const CallFrame& frame) {
  const CallNote note = frame.describe(frame.note);
  return note.what + " " + hex(address_bits(frame.code)) + " of " + note.who;
}

CallWatchdog::CallWatchdog(const CallsInProgress& calls, std::chrono::milliseconds limit,
                           std::function<void(const std::string& call)> on_hung)
    : calls_(calls), limit_(limit), on_hung_(std::move(on_hung)) {
  thread_ = std::thread([this] { watch(); });
}

CallWatchdog::~CallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

void CallWatchdog::watch() {
  using Clock = std::chrono::steady_clock;
  // Looks a few times within the limit: a hung call is named at most a
  // tenth of the limit late.
  const auto period = std::clamp(limit_ / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(200));
  uint64_t seen = calls_.changes();
  Clock::time_point since = Clock::now();
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
    const uint64_t now_seen = calls_.changes();
    const Clock::time_point now = Clock::now();
    if (now_seen != seen) {
      seen = now_seen;
      since = now;
      continue;
    }
    const CallFrame* innermost = calls_.innermost();
    if (innermost == nullptr || now - since < limit_) continue;
    // Unchanged since `since`: the host's thread is still inside this call,
    // and the frame on its stack stays as it is.
    if (calls_.changes() != seen) continue;
    on_hung_(describe_call(*innermost));
    return;
  }
}

}  // namespace gaugehost
