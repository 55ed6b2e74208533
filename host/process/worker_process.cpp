/*
 * Holds the child's replies in one buffer, which `Replies::add` fills and `read_line` and
 * `read_bytes` empty, each waiting on `arrived` until it has enough, the replies end or the
 * deadline passes. A line too long or too many unread bytes break the replies for good: the buffer
 * is dropped and later reads give nothing. Printed output is kept in `Output` under mutexes of its
 * own, so taking it does not hold up a reply.
 */
#include "host/process/worker_process.h"

#include <cstring>

namespace gaugehost::serve {

bool WorkerProcess::Replies::add(const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(mutex);
  if (broken || abandoned) return false;
  if (unread() + count > MAX_BUFFERED) {
    break_off();
    return false;
  }
  buffer.append(bytes, count);
  arrived.notify_all();
  return true;
}

void WorkerProcess::Replies::end() {
  std::lock_guard<std::mutex> lock(mutex);
  closed = true;
  arrived.notify_all();
}

void WorkerProcess::Replies::consume(size_t count) {
  head += count;
  // `scanned` counts from `head`, so it moves along: with 10 bytes scanned, reading 4 leaves 6.
  scanned = scanned > count ? scanned - count : 0;
  // Moving the rest down only once it is at most as long as what was read
  // keeps the copying in proportion to the bytes that pass.
  if (head == buffer.size()) {
    buffer.clear();
    head = 0;
  } else if (head >= buffer.size() - head) {
    // Of 100 bytes, a head at 40 moves nothing; at 50 the other 50 are copied down.
    buffer.erase(0, head);
    head = 0;
  }
}

void WorkerProcess::Replies::break_off() {
  broken = true;
  closed = true;
  buffer.clear();
  buffer.shrink_to_fit();
  head = 0;
  scanned = 0;
  arrived.notify_all();
}

void WorkerProcess::Output::add(const char* bytes, size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // `kept.text` never grows past OUTPUT_KEPT, so this cannot wrap below zero.
    const size_t room = OUTPUT_KEPT - kept.text.size();
    const size_t taken = count < room ? count : room;
    kept.text.append(bytes, taken);
    kept.dropped += count - taken;
  }
  // `mutex` is released by now, so the callback may call `take_output`.
  std::lock_guard<std::mutex> lock(notify_mutex);
  if (arrived) arrived();
}

WorkerProcess::~WorkerProcess() {
  stop();
  {
    std::lock_guard<std::mutex> lock(replies_->mutex);
    replies_->abandoned = true;
  }
  // Waits for a callback that is running; after this none starts.
  std::lock_guard<std::mutex> lock(output_->notify_mutex);
  output_->arrived = nullptr;
}

void WorkerProcess::abandon() {
  close_requests();
  std::lock_guard<std::mutex> lock(replies_->mutex);
  replies_->abandoned = true;
  replies_->closed = true;
  replies_->arrived.notify_all();
}

int64_t WorkerProcess::pid() const { return child_->id(); }

std::string WorkerProcess::ended() {
  const std::optional<ChildEnd> end = child_->ended();
  return end ? end->describe() : "";
}

std::string WorkerProcess::stop() {
  close_requests();
  return child_->stop().describe();
}

bool WorkerProcess::closed() {
  std::lock_guard<std::mutex> lock(replies_->mutex);
  return replies_->closed;
}

bool WorkerProcess::broken() {
  std::lock_guard<std::mutex> lock(replies_->mutex);
  return replies_->broken;
}

ModuleOutput WorkerProcess::take_output() {
  std::lock_guard<std::mutex> lock(output_->mutex);
  ModuleOutput taken = std::move(output_->kept);
  // The move leaves `dropped` as it was, so the count is reset here.
  output_->kept = ModuleOutput{};
  return taken;
}

std::optional<std::string> WorkerProcess::read_line(std::chrono::steady_clock::time_point deadline) {
  Replies& r = *replies_;
  std::unique_lock<std::mutex> lock(r.mutex);
  size_t length = 0;
  // Each wake scans only what arrived since the last one.
  const bool found = r.arrived.wait_until(lock, deadline, [&] {
    if (r.broken || r.abandoned) return true;
    const char* unread = r.buffer.data() + r.head;
    const void* newline = memchr(unread + r.scanned, '\n', r.unread() - r.scanned);
    if (newline != nullptr) {
      length = static_cast<size_t>(static_cast<const char*>(newline) - unread) + 1;
      if (length > MAX_LINE) r.break_off();
      return true;
    }
    r.scanned = r.unread();
    // The limit includes the '\n': 256 bytes with it pass, while 257 without one are already too
    // many.
    if (r.scanned > MAX_LINE) {
      r.break_off();
      return true;
    }
    return r.closed;
  });
  // The newline is looked for before `closed`, so whole lines that came before the end are still
  // handed out; a length of 0 means none was left.
  if (!found || length == 0 || r.broken || r.abandoned) return std::nullopt;
  std::string line = r.buffer.substr(r.head, length);
  r.consume(length);
  return line;
}

std::optional<std::string> WorkerProcess::read_bytes(size_t count,
                                                     std::chrono::steady_clock::time_point deadline) {
  Replies& r = *replies_;
  std::unique_lock<std::mutex> lock(r.mutex);
  r.arrived.wait_until(lock, deadline,
                       [&] { return r.broken || r.abandoned || r.closed || r.unread() >= count; });
  // The count decides, not the result of the wait: enough bytes are handed out even after the end,
  // and too few stay in the buffer.
  if (r.broken || r.abandoned || r.unread() < count) return std::nullopt;
  std::string bytes = r.buffer.substr(r.head, count);
  r.consume(count);
  return bytes;
}

}  // namespace gaugehost::serve
