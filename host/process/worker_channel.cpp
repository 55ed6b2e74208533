/*
 * A detached thread cuts the incoming bytes into lines and queues them, and `read_line` takes them
 * off in order. Both sides share `State` under one mutex and one condition variable, which also
 * carries two notices: that the input ended, and, from the destructor, that the main thread is
 * done.
 */
#include "host/process/worker_channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace gaugehost::serve {

struct WorkerChannel::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  bool ended = false;     // the server's end closed
  bool finished = false;  // the worker's main thread is done
};

WorkerChannel::WorkerChannel(const std::string& ends) : state_(std::make_shared<State>()) {
  open(ends);
  // Detached, and sharing only `state_`: it may outlive this object.
  std::thread(read_requests, requests_, state_).detach();
}

WorkerChannel::~WorkerChannel() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->finished = true;
  state_->changed.notify_all();
}

void WorkerChannel::read_requests(intptr_t from, std::shared_ptr<State> state) {
  std::string partial;
  char chunk[4096];
  for (;;) {
    const long n = read_some(from, chunk, sizeof chunk);
    if (n <= 0) break;
    // Only the new bytes are searched: those before hold no '\n'.
    size_t start = 0;
    size_t search = partial.size();
    partial.append(chunk, static_cast<size_t>(n));
    std::lock_guard<std::mutex> lock(state->mutex);
    // With "ab" held over and "c\nd" arriving, the search starts at 2, "abc" is queued and "d"
    // stays for the next read.
    for (size_t newline; (newline = partial.find('\n', search)) != std::string::npos; search = start) {
      state->lines.push_back(partial.substr(start, newline - start));
      start = newline + 1;
    }
    partial.erase(0, start);
    state->changed.notify_all();
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  state->ended = true;
  state->changed.notify_all();
  // The wait gives false only if the grace passed with `finished` still unset, so a worker that
  // ends in time is not cut short here.
  if (!state->changed.wait_for(lock, FINISH_GRACE, [&] { return state->finished; })) end_now();
}

bool WorkerChannel::read_line(std::string& line) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [&] { return !state_->lines.empty() || state_->ended; });
  if (state_->lines.empty()) return false;
  line = std::move(state_->lines.front());
  state_->lines.pop_front();
  return true;
}

}  // namespace gaugehost::serve
