/*
 * Runs queued jobs on threads that are added on demand up to a bound and then wait for more; the
 * mutex guards the queue, the idle count and the stop flag.
 */
#include "host/serve/connection_threads.h"

namespace gaugehost::serve {

ConnectionThreads::ConnectionThreads(size_t most) : most_(most) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // A thread more only when every idle one already has a job to take.
  if (jobs_.size() > idle_ && threads_.size() < most_) threads_.emplace_back([this] { work(); });
  wake_.notify_one();
}

void ConnectionThreads::shutdown() {
  // The threads are joined outside the lock, which they need to finish. A second call, as from the
  // destructor, finds none left to join.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

size_t ConnectionThreads::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ConnectionThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    // The wait ends without a job only when stopping, so queued jobs still run first.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace gaugehost::serve
