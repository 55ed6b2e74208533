/*
 * Runs a worker as a Windows child process with anonymous pipes for its standard input and output.
 * The constructor makes the pipes, starts the program and then the reader thread, which moves
 * output into buffer_ under mutex_ and wakes whoever waits. stop closes the input and terminates a
 * process that still runs, while ended only polls; both store the description before they give up
 * the process handle.
 */
#include <windows.h>

#include <cstdio>

#include "host/command_line_windows.h"
#include "host/error.h"
#include "host/serve/worker_process.h"

namespace gaugehost::serve {

// A null process means it has ended and been described, and a null to_child that the input is
// closed; ended keeps the text after the handle is gone.
struct WorkerProcess::Platform {
  HANDLE process = nullptr;
  HANDLE to_child = nullptr;
  HANDLE from_child = nullptr;
  std::string ended;
};

namespace {

std::string describe(DWORD code) {
  char text[64];
  // An unhandled exception leaves its code as the exit code: an access violation, 0xC0000005,
  // reads "crashed (exception 0xC0000005)", while a code of 1 reads "ended with status 1".
  if (code >= 0xC0000000u)
    snprintf(text, sizeof text, "crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
  else
    snprintf(text, sizeof text, "ended with status %lu", static_cast<unsigned long>(code));
  return text;
}

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args)
    : platform_(std::make_unique<Platform>()) {
  // Workers start from several threads at once. A child inherits every
  // inheritable handle of ours, so one started while another's pipe ends
  // are open would keep that pipe open past its worker's end: one worker
  // starts at a time.
  static std::mutex starting;
  const std::lock_guard<std::mutex> one_at_a_time(starting);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  if (!CreatePipe(&in_read, &in_write, &inherited, 0)) throw HostError("cannot make a pipe");
  if (!CreatePipe(&out_read, &out_write, &inherited, 0)) {
    CloseHandle(in_read);
    CloseHandle(in_write);
    throw HostError("cannot make a pipe");
  }
  // Only the child's ends are inherited.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  // CreateProcessA takes the arguments as one string through a non-const pointer, hence a local
  // string.
  std::string line = command_line(program, args);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
  // Read before the CloseHandle calls, which may replace the thread's last error.
  const DWORD error = GetLastError();
  // Closed whether or not the child started: while this process held out_write itself, ReadFile
  // would not see the output end.
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (!started) {
    CloseHandle(in_write);
    CloseHandle(out_read);
    throw HostError("cannot start " + program + " (Windows error " + std::to_string(error) + ")");
  }
  // Only the process handle is needed, to wait for the child and to read its exit code.
  CloseHandle(process.hThread);
  platform_->process = process.hProcess;
  platform_->to_child = in_write;
  platform_->from_child = out_read;
  reader_ = std::thread(&WorkerProcess::reader, this);
}

WorkerProcess::~WorkerProcess() {
  // Ending the child closes its side of the output pipe, so ReadFile fails and reader returns;
  // only after the join can from_child be closed.
  stop();
  if (reader_.joinable()) reader_.join();
  CloseHandle(platform_->from_child);
  if (platform_->process) CloseHandle(platform_->process);
}

void WorkerProcess::reader() {
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    const BOOL ok = ReadFile(platform_->from_child, chunk, sizeof chunk, &n, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    // ReadFile fails once the child's end of the pipe is closed, and a read of no bytes is taken
    // as the end too.
    if (!ok || n == 0) {
      closed_ = true;
      arrived_.notify_all();
      return;
    }
    buffer_.append(chunk, n);
    arrived_.notify_all();
  }
}

// WriteFile may take fewer bytes than asked, so the loop goes on from done until all are written
// or a write fails.
bool WorkerProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(platform_->to_child, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                   nullptr) ||
        n == 0)
      return false;
    done += n;
  }
  return true;
}

std::string WorkerProcess::ended() {
  if (platform_->process == nullptr) return platform_->ended;
  DWORD code = 0;
  // A wait of 0 ms just polls. The exit code is asked for only after the process has ended,
  // because a running one reports STILL_ACTIVE.
  if (WaitForSingleObject(platform_->process, 0) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(platform_->process, &code)) {
    platform_->ended = describe(code);
    CloseHandle(platform_->process);
    platform_->process = nullptr;
  }
  return platform_->ended;
}

std::string WorkerProcess::stop() {
  if (platform_->to_child) {
    CloseHandle(platform_->to_child);
    platform_->to_child = nullptr;
  }
  if (platform_->process) {
    DWORD code = 0;
    if (WaitForSingleObject(platform_->process, 0) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(platform_->process, &code)) {
      platform_->ended = describe(code);
    } else {
      TerminateProcess(platform_->process, 1);
      // TerminateProcess returns before the process is gone, so this waits until it is.
      WaitForSingleObject(platform_->process, INFINITE);
      platform_->ended = "stopped";
    }
    CloseHandle(platform_->process);
    platform_->process = nullptr;
  }
  return platform_->ended;
}

}  // namespace gaugehost::serve
