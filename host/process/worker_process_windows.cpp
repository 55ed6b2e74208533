/*
 * Runs a child process over three anonymous pipes, for requests, replies and other output. The
 * constructor passes the child its two channel handles as numbers on the command line, then leaves
 * the incoming ends to two detached threads that fill shared sinks. Requests are written
 * synchronously by send, and close_requests ends them. Starting is serialised across all workers
 * by one mutex, because handle inheritance concerns the whole process.
 */
#include <windows.h>

#include <mutex>
#include <thread>

#include "host/base/error.h"
#include "host/process/worker_process.h"

namespace gaugehost::serve {

namespace {

void close_all(std::initializer_list<HANDLE> handles) {
  for (HANDLE h : handles)
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

template <typename Sink>
void read_until_end(HANDLE from, std::shared_ptr<Sink> sink) {
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    // Once every write end is closed, ReadFile fails with a broken pipe, which is the normal way
    // out of this loop; a read of zero bytes ends it as well.
    if (!ReadFile(from, chunk, sizeof chunk, &n, nullptr) || n == 0) break;
    if constexpr (std::is_same_v<Sink, WorkerProcess::Replies>) {
      if (!sink->add(chunk, n)) break;
    } else {
      sink->add(chunk, n);
    }
  }
  if constexpr (std::is_same_v<Sink, WorkerProcess::Replies>) sink->end();
  CloseHandle(from);
}

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                             std::function<void()> output_arrived)
    : replies_(std::make_shared<Replies>()), output_(std::make_shared<Output>()) {
  output_->arrived = std::move(output_arrived);
  // Should the child's list of handles not be taken, it inherits every
  // inheritable handle of ours: the child's ends are inheritable only while
  // it starts, and one worker starts at a time.
  static std::mutex starting;
  // Held to the end of the constructor, so the child's ends are closed again before another worker
  // can start and inherit them.
  const std::lock_guard<std::mutex> one_at_a_time(starting);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE requests_read = nullptr, requests_write = nullptr, replies_read = nullptr, replies_write = nullptr,
         output_read = nullptr, output_write = nullptr;
  if (!CreatePipe(&requests_read, &requests_write, &inheritable, 1 << 16) ||
      !CreatePipe(&replies_read, &replies_write, &inheritable, 1 << 16) ||
      !CreatePipe(&output_read, &output_write, &inheritable, 1 << 16)) {
    close_all({requests_read, requests_write, replies_read, replies_write, output_read, output_write});
    throw HostError("cannot make a pipe (Windows error " + std::to_string(GetLastError()) + ")");
  }
  // If the child inherited our write end of requests, it would keep its own input open and never
  // see it end after close_requests.
  for (HANDLE ours : {requests_write, replies_read, output_read})
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> all = args;
  all.push_back("--channel");
  // An inherited handle has the same value in the child, so the plain decimal number is enough for
  // it to find its end.
  all.push_back(std::to_string(reinterpret_cast<uintptr_t>(requests_read)) + "," +
                std::to_string(reinterpret_cast<uintptr_t>(replies_write)));
  ChildSetup setup;
  setup.no_input = true;
  setup.output = reinterpret_cast<intptr_t>(output_write);
  setup.handed_on = {reinterpret_cast<intptr_t>(requests_read), reinterpret_cast<intptr_t>(replies_write)};
  setup.contained = true;
  try {
    child_ = std::make_unique<ChildProcess>(program, all, setup);
  } catch (const ChildStartError& error) {
    close_all({requests_read, replies_write, output_write, requests_write, replies_read, output_read});
    throw HostError("cannot start " + program + error.reason());
  }
  // With our copies of the write ends gone, the child's exit can end the two reading threads.
  close_all({requests_read, replies_write, output_write});
  to_child_ = reinterpret_cast<intptr_t>(requests_write);
  std::thread(read_until_end<Replies>, replies_read, replies_).detach();
  std::thread(read_until_end<Output>, output_read, output_).detach();
}

// Advances by what WriteFile reports until everything is taken. False means the channel is closed
// or the write failed, possibly after part of the bytes went out.
bool WorkerProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (to_child_ == ChildSetup::NO_HANDLE ||
        !WriteFile(reinterpret_cast<HANDLE>(to_child_), bytes.data() + done,
                   static_cast<DWORD>(bytes.size() - done), &n, nullptr) ||
        n == 0)
      return false;
    done += n;
  }
  return true;
}

void WorkerProcess::close_requests() {
  if (to_child_ == ChildSetup::NO_HANDLE) return;
  CloseHandle(reinterpret_cast<HANDLE>(to_child_));
  // Marks the channel closed, so that a second call does nothing and send refuses further bytes
  // instead of using a handle value Windows may have given out again.
  to_child_ = ChildSetup::NO_HANDLE;
}

}  // namespace gaugehost::serve
