/*
 * Hands out the child's output from buffer_, which the platform's reader thread fills and signals
 * through arrived_, so that a caller can wait for a line or a byte count up to a deadline.
 */
#include "host/serve/worker_process.h"

namespace gaugehost::serve {

bool WorkerProcess::wait_for(size_t bytes, std::chrono::steady_clock::time_point deadline,
                             std::unique_lock<std::mutex>& lock) {
  // Closing also ends the wait, so the size is checked again: bytes that arrived before the close
  // still count.
  return arrived_.wait_until(lock, deadline, [&] { return buffer_.size() >= bytes || closed_; }) &&
         buffer_.size() >= bytes;
}

bool WorkerProcess::closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

std::optional<std::string> WorkerProcess::read_line(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t newline = std::string::npos;
  const bool found = arrived_.wait_until(lock, deadline, [&] {
    newline = buffer_.find('\n');
    return newline != std::string::npos || closed_;
  });
  // Nothing is taken from buffer_ on failure, so a partial line stays there for a later read.
  if (!found || newline == std::string::npos) return std::nullopt;
  std::string line = buffer_.substr(0, newline + 1);
  buffer_.erase(0, newline + 1);
  return line;
}

std::optional<std::string> WorkerProcess::read_bytes(size_t count,
                                                     std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!wait_for(count, deadline, lock)) return std::nullopt;
  std::string bytes = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return bytes;
}

}  // namespace gaugehost::serve
