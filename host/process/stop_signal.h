// A long-running command (serve) asked to stop from outside: SIGTERM and
// SIGINT, or on Windows Ctrl+C, Ctrl+Break and the console closing. `stop`
// is called once, on a thread of its own, so that the command ends as on a
// normal stop and its destructors run (the workers' module copies are
// removed then). A second signal while it stops ends the process at once.
#pragma once

#include <functional>

namespace gaugehost {

class StopSignal {
 public:
  explicit StopSignal(std::function<void()> stop);
  // Puts back what the signals did before.
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
};

}  // namespace gaugehost
