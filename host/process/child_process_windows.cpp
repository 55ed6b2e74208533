#include <windows.h>

#include <cstdio>

#include "host/process/child_process.h"
#include "host/process/command_line_windows.h"

namespace gaugehost {

std::string own_executable() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return n == 0 || n == sizeof path ? "gaugehost.exe" : std::string(path, n);
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& args, int timeout_seconds,
                       const std::string& output_path) {
  std::string line = command_line(program, args);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ChildOutcome outcome;
  fflush(stdout);
  fflush(stderr);
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!output_path.empty()) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    output = CreateFileA(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      outcome.failure =
          "could not create " + output_path + " (Windows error " + std::to_string(GetLastError()) + ")";
      return outcome;
    }
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  const DWORD start_error = GetLastError();
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!started) {
    outcome.failure = "could not start a child process (Windows error " + std::to_string(start_error) + ")";
    return outcome;
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_seconds) * 1000);
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    outcome.failure = "did not finish within " + std::to_string(timeout_seconds) + " s and was stopped";
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (code >= 0xC0000000u) {
      char text[64];
      snprintf(text, sizeof text, "crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
      outcome.failure = text;
    } else {
      outcome.finished = true;
      outcome.exit_code = static_cast<int>(code);
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

}  // namespace gaugehost
