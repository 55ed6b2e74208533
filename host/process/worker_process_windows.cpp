#include <windows.h>

#include <cstdio>
#include <thread>

#include "host/base/error.h"
#include "host/process/command_line_windows.h"
#include "host/process/worker_process.h"

namespace gaugehost::serve {

struct WorkerProcess::Platform {
  HANDLE process = nullptr;
  DWORD id = 0;
  HANDLE to_child = nullptr;
  std::string ended;
};

namespace {

std::string describe(DWORD code) {
  char text[64];
  if (code >= 0xC0000000u)
    snprintf(text, sizeof text, "crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
  else
    snprintf(text, sizeof text, "ended with status %lu", static_cast<unsigned long>(code));
  return text;
}

// The job every worker runs in. Its handle, which no child inherits, closes
// when the server ends, however it ends, and the job's workers end with it.
HANDLE worker_job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made != nullptr &&
        !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

void close_all(std::initializer_list<HANDLE> handles) {
  for (HANDLE h : handles)
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

template <typename Sink>
void read_until_end(HANDLE from, std::shared_ptr<Sink> sink) {
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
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

// A child that inherits exactly `handles`: none of the server's others, its
// clients' sockets among them, nor another worker's pipe ends.
class HandleList {
 public:
  explicit HandleList(std::initializer_list<HANDLE> handles) : handles_(handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~HandleList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args,
                             std::function<void()> output_arrived)
    : platform_(std::make_unique<Platform>()),
      replies_(std::make_shared<Replies>()),
      output_(std::make_shared<Output>()) {
  output_->arrived = std::move(output_arrived);
  // Should the list of handles not be taken, a child inherits every
  // inheritable handle of ours: the child's ends are inheritable only while
  // it starts, and one worker starts at a time.
  static std::mutex starting;
  const std::lock_guard<std::mutex> one_at_a_time(starting);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE requests_read = nullptr, requests_write = nullptr, replies_read = nullptr, replies_write = nullptr,
         output_read = nullptr, output_write = nullptr;
  HANDLE null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr);
  if (null_input == INVALID_HANDLE_VALUE ||
      !CreatePipe(&requests_read, &requests_write, &inheritable, 1 << 16) ||
      !CreatePipe(&replies_read, &replies_write, &inheritable, 1 << 16) ||
      !CreatePipe(&output_read, &output_write, &inheritable, 1 << 16)) {
    close_all(
        {null_input, requests_read, requests_write, replies_read, replies_write, output_read, output_write});
    throw HostError("cannot make a pipe (Windows error " + std::to_string(GetLastError()) + ")");
  }
  for (HANDLE ours : {requests_write, replies_read, output_read})
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> all = args;
  all.push_back("--channel");
  all.push_back(std::to_string(reinterpret_cast<uintptr_t>(requests_read)) + "," +
                std::to_string(reinterpret_cast<uintptr_t>(replies_write)));
  std::string line = command_line(program, all);
  const HandleList inherited{null_input, output_write, requests_read, replies_write};
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_input;
  startup.StartupInfo.hStdOutput = output_write;
  startup.StartupInfo.hStdError = output_write;
  startup.lpAttributeList = inherited.list();
  // Suspended until it is in the job, so that nothing it starts escapes it.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                inherited.list() != nullptr ? flags | EXTENDED_STARTUPINFO_PRESENT : flags,
                                nullptr, nullptr, &startup.StartupInfo, &process);
  if (!started && inherited.list() != nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                             &startup.StartupInfo, &process);
  }
  const DWORD error = GetLastError();
  close_all({null_input, requests_read, replies_write, output_write});
  if (!started) {
    close_all({requests_write, replies_read, output_read});
    throw HostError("cannot start " + program + " (Windows error " + std::to_string(error) + ")");
  }
  if (worker_job() != nullptr) AssignProcessToJobObject(worker_job(), process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  platform_->process = process.hProcess;
  platform_->id = process.dwProcessId;
  platform_->to_child = requests_write;
  std::thread(read_until_end<Replies>, replies_read, replies_).detach();
  std::thread(read_until_end<Output>, output_read, output_).detach();
}

WorkerProcess::~WorkerProcess() {
  stop();
  {
    std::lock_guard<std::mutex> lock(replies_->mutex);
    replies_->abandoned = true;
  }
  std::lock_guard<std::mutex> lock(output_->notify_mutex);
  output_->arrived = nullptr;
}

bool WorkerProcess::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (platform_->to_child == nullptr ||
        !WriteFile(platform_->to_child, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                   nullptr) ||
        n == 0)
      return false;
    done += n;
  }
  return true;
}

void WorkerProcess::abandon() {
  if (platform_->to_child) {
    CloseHandle(platform_->to_child);
    platform_->to_child = nullptr;
  }
  std::lock_guard<std::mutex> lock(replies_->mutex);
  replies_->abandoned = true;
  replies_->closed = true;
  replies_->arrived.notify_all();
}

int64_t WorkerProcess::pid() const { return platform_->id; }

std::string WorkerProcess::ended() {
  if (platform_->process == nullptr) return platform_->ended;
  DWORD code = 0;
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
      WaitForSingleObject(platform_->process, INFINITE);
      platform_->ended = "stopped";
    }
    CloseHandle(platform_->process);
    platform_->process = nullptr;
  }
  return platform_->ended;
}

}  // namespace gaugehost::serve
