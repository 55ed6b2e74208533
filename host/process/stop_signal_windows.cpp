#include <windows.h>

#include <atomic>

#include "host/process/stop_signal.h"

namespace gaugehost {

namespace {

// The console calls its handlers on a thread of its own; after a handler
// returns from the console closing, the process is ended, so that one
// waits (up to the few seconds Windows gives) until the command stopped.
std::function<void()> stopper;
std::atomic<bool> asked{false};
HANDLE stopped = nullptr;

BOOL WINAPI on_control(DWORD event) {
  if (asked.exchange(true)) return FALSE;
  stopper();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(stopped, 4000);
  return TRUE;
}

}  // namespace

StopSignal::StopSignal(std::function<void()> stop) {
  stopper = std::move(stop);
  asked = false;
  stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_control, TRUE);
}

StopSignal::~StopSignal() {
  SetEvent(stopped);
  SetConsoleCtrlHandler(on_control, FALSE);
}

}  // namespace gaugehost
