// A watchdog over the calls into a module: a routine, callback or mouse
// function that has not returned within its time is named while it still
// runs, since a call that never returns leaves nobody else to name it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/runtime/module_call.h"

namespace gaugehost {

class CallWatchdog {
 public:
  // Watches `calls` from a thread of its own; when the innermost call has
  // not returned within `limit`, calls `on_hung` there once with what it is
  // ("text callback 0x6b641230 of string at (1, 1)"). The handler is
  // expected to end the process: the hung call still holds the host's
  // thread.
  CallWatchdog(const CallsInProgress& calls, std::chrono::milliseconds limit,
               std::function<void(const std::string& call)> on_hung);
  // Stops watching.
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

 private:
  void watch();

  const CallsInProgress& calls_;
  const std::chrono::milliseconds limit_;
  std::function<void(const std::string&)> on_hung_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

// What a call in progress is, for people: the function, its address and
// whose it is.
std::string describe_call(const CallFrame& frame);

}  // namespace gaugehost
