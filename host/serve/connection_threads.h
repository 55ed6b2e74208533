// The server's threads: one per connection from its accept to its close, up
// to a bound, started as connections come and kept for the next ones. A
// fixed pool would let a few slow clients hold every thread while the page
// waits behind them in the queue; here a newcomer has a thread at once, and
// the connection bounds (connection_limits.h) keep the count in check.
#pragma once

#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0601
#endif
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gaugehost::serve {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t most);
  ~ConnectionThreads() override;

  void enqueue(std::function<void()> job) override;
  // Waits for every job, queued ones included.
  void shutdown() override;

  size_t threads() const;

 private:
  void work();

  const size_t most_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace gaugehost::serve
