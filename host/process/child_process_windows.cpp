/*
 * Starts, watches and ends child processes through the Win32 API. The constructor prepares a
 * command line and standard handles, creates the process and, for a contained child, assigns it to
 * a shared job before it runs. The process handle it keeps means that the end is not yet recorded:
 * ended(), wait() and stop() work from it, then close it and answer from the stored end. In the
 * child, end_on_crash() installs a handler that exits with the exception's code, by which the
 * parent tells a crash from an ordinary exit.
 */
#include <windows.h>

#include <cstdio>

#include "host/process/child_process.h"
#include "host/process/command_line_windows.h"

namespace gaugehost {

namespace {

// The job every contained child runs in. Its handle, which no child
// inherits, closes when we end, however we end, and the job's children end
// with it.
HANDLE containing_job() {
  // Made at the first contained child and shared by the later ones; a static's initialiser runs
  // once even if several threads get here together.
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // A job without this limit would let its children outlive us, so it is dropped and the caller
    // has to check for null.
    if (made != nullptr &&
        !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

// A child that inherits exactly `handles`: none of our others, a server's
// clients' sockets among them, nor another child's pipe ends.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    // The first call has no list to fill and only reports the size one needs; the second sets it
    // up in storage_. After a failure list() is null.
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
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  // The attribute list refers to this array instead of copying it, so the object must live until
  // the process has been created.
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::string windows_error(DWORD error) { return " (Windows error " + std::to_string(error) + ")"; }

// Exception codes of severity "error" start at 0xC0000000, so an access violation, 0xC0000005, is
// a crash, while status 3 is an ordinary exit.
ChildEnd end_of(DWORD code) {
  if (code >= 0xC0000000u) return {ChildEnd::Way::crashed, static_cast<int64_t>(code)};
  return {ChildEnd::Way::exited, static_cast<int64_t>(code)};
}

}  // namespace

struct ChildProcess::Platform {
  HANDLE process = nullptr;  // until it is waited for
  // Stays after the handle is closed, so id() still answers for a child that has ended.
  DWORD id = 0;
};

std::string ChildEnd::describe_crash(int64_t code) {
  char text[64];
  snprintf(text, sizeof text, "crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
  return text;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildSetup& setup)
    : platform_(std::make_unique<Platform>()) {
  std::string line = command_line(program, args);
  // What we printed so far comes before what the child prints.
  fflush(stdout);
  fflush(stderr);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // INVALID_HANDLE_VALUE in output and error_out means "not redirected"; the opened_ handles below
  // are those this constructor must close itself.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE), output = INVALID_HANDLE_VALUE,
         error_out = INVALID_HANDLE_VALUE;
  HANDLE opened_input = INVALID_HANDLE_VALUE, opened_output = INVALID_HANDLE_VALUE;
  HANDLE opened_error = INVALID_HANDLE_VALUE;
  const auto close_opened = [&] {
    for (HANDLE h : {opened_input, opened_output, opened_error})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  if (setup.no_input) {
    opened_input = input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) throw ChildStartError("", windows_error(GetLastError()));
  }
  // A file the child writes, made anew, or the start fails naming it.
  const auto create = [&](const std::string& path) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Read before the clean-up, since closing handles may change the last error.
      const DWORD code = GetLastError();
      close_opened();
      throw ChildStartError("could not create " + path, windows_error(code));
    }
    return h;
  };
  if (!setup.output_file.empty()) {
    opened_output = output = create(setup.output_file);
    error_out = output;
    if (!setup.error_file.empty()) opened_error = error_out = create(setup.error_file);
  } else if (setup.output != ChildSetup::NO_HANDLE) {
    // This handle remains the caller's, so it is not noted among the opened ones.
    error_out = output = reinterpret_cast<HANDLE>(setup.output);
  }
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  // The flag makes the system take all three handles from here, so a stream that is not redirected
  // must be filled in with our own.
  if (setup.no_input || output != INVALID_HANDLE_VALUE) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput =
        output != INVALID_HANDLE_VALUE ? output : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError =
        error_out != INVALID_HANDLE_VALUE ? error_out : GetStdHandle(STD_ERROR_HANDLE);
  }
  std::vector<HANDLE> inherited;
  if (setup.contained) {
    for (HANDLE h : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput})
      if (h != nullptr && h != INVALID_HANDLE_VALUE) inherited.push_back(h);
    // Standard error is added only when it has a file of its own; when it shares the output's
    // handle, that one is already in the list.
    if (opened_error != INVALID_HANDLE_VALUE) inherited.push_back(opened_error);
    for (intptr_t h : setup.handed_on) inherited.push_back(reinterpret_cast<HANDLE>(h));
  }
  const HandleList list(inherited);
  DWORD flags = 0;
  if (setup.contained) {
    startup.lpAttributeList = list.list();
    // The size tells the system which structure it gets: the extended one only goes with
    // EXTENDED_STARTUPINFO_PRESENT.
    if (list.list() != nullptr) startup.StartupInfo.cb = sizeof startup;
    // Suspended until it is in the job, so that nothing it starts escapes it.
    flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
  }
  PROCESS_INFORMATION process{};
  BOOL started =
      CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                     startup.lpAttributeList != nullptr ? flags | EXTENDED_STARTUPINFO_PRESENT : flags,
                     nullptr, nullptr, &startup.StartupInfo, &process);
  // Should the list of handles not be taken, the child inherits every
  // inheritable handle of ours.
  if (!started && startup.lpAttributeList != nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    // The second try goes without the extended flag, so the size returns to that of the plain
    // structure.
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                             &startup.StartupInfo, &process);
  }
  // Saved before close_opened(), which may change it. Our copies of the files are closed either
  // way, as a started child has inherited its own.
  const DWORD error = GetLastError();
  close_opened();
  if (!started) throw ChildStartError("", windows_error(error));
  if (setup.contained) {
    // The order matters: assigned first, resumed after. A suspended child does nothing until
    // ResumeThread.
    if (containing_job() != nullptr) AssignProcessToJobObject(containing_job(), process.hProcess);
    ResumeThread(process.hThread);
  }
  CloseHandle(process.hThread);
  platform_->process = process.hProcess;
  platform_->id = process.dwProcessId;
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<ChildEnd> ChildProcess::ended() {
  // A null handle means the end was already recorded, so repeated calls give the same answer.
  if (platform_->process == nullptr) return end_;
  DWORD code = 0;
  if (WaitForSingleObject(platform_->process, 0) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(platform_->process, &code)) {
    end_ = end_of(code);
    CloseHandle(platform_->process);
    platform_->process = nullptr;
  }
  return end_;
}

ChildEnd ChildProcess::wait(int seconds) {
  if (platform_->process != nullptr &&
      WaitForSingleObject(platform_->process, static_cast<DWORD>(seconds) * 1000) == WAIT_TIMEOUT) {
    stop();
    // Replaces the "stopped" that stop() has just recorded; the code is the limit in seconds,
    // which describe() prints.
    end_ = ChildEnd{ChildEnd::Way::timed_out, seconds};
    return *end_;
  }
  if (const std::optional<ChildEnd> end = ended()) return *end;
  // Reached when the wait itself failed and the child is not known to have ended.
  return stop();
}

ChildEnd ChildProcess::stop() {
  if (const std::optional<ChildEnd> end = ended()) return *end;
  TerminateProcess(platform_->process, 1);
  // TerminateProcess only requests the end, so this wait makes sure the child is gone before we
  // return. Its status 1 is not reported.
  WaitForSingleObject(platform_->process, INFINITE);
  CloseHandle(platform_->process);
  platform_->process = nullptr;
  end_ = ChildEnd{ChildEnd::Way::stopped, 0};
  return *end_;
}

int64_t ChildProcess::id() const { return platform_->id; }

namespace {

// Called by the system with the stdcall convention, which a lambda lacks.
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS* info) {
  // TerminateProcess does not flush the C library's buffers, so what was printed before the crash
  // would be lost.
  fflush(stdout);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void end_on_crash() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(end_with_exception_code);
}

void end_process_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  // TerminateProcess is not declared as never returning, but this function is, and ExitProcess
  // keeps that promise.
  ExitProcess(static_cast<UINT>(status));
}

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's own ntdll exports this function; that of Windows does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string own_executable() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A result as long as the buffer means the path was cut off, so the bare name is used instead.
  return n == 0 || n == sizeof path ? "gaugehost.exe" : std::string(path, n);
}

}  // namespace gaugehost
