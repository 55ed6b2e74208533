/*
 * Runs the channel on plain Win32 calls over two handle values, which `open` parses, checks and
 * stores as integers. A failed read counts as the end of the requests, and a failed write ends
 * `write` with false, perhaps after part of the bytes went out.
 */
#include <windows.h>

#include "host/base/error.h"
#include "host/base/numbers.h"
#include "host/process/worker_channel.h"

namespace gaugehost::serve {

void WorkerChannel::open(const std::string& ends) {
  const size_t comma = ends.find(',');
  const std::optional<uintptr_t> in = read_number<uintptr_t>(std::string_view(ends).substr(0, comma));
  const std::optional<uintptr_t> out = comma == std::string::npos
                                           ? std::nullopt
                                           : read_number<uintptr_t>(std::string_view(ends).substr(comma + 1));
  DWORD flags = 0;
  // The call fails for a value that is no open handle, so a number that merely parses is refused
  // too; the flags it fills in are not used.
  if (!in || !out || !GetHandleInformation(reinterpret_cast<HANDLE>(*in), &flags) ||
      !GetHandleInformation(reinterpret_cast<HANDLE>(*out), &flags))
    throw HostError("--channel wants the worker's two handles, not '" + ends + "'");
  // Nothing the module starts inherits the channel.
  SetHandleInformation(reinterpret_cast<HANDLE>(*in), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(reinterpret_cast<HANDLE>(*out), HANDLE_FLAG_INHERIT, 0);
  requests_ = static_cast<intptr_t>(*in);
  replies_ = static_cast<intptr_t>(*out);
}

long WorkerChannel::read_some(intptr_t from, char* into, size_t most) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(from), into, static_cast<DWORD>(most), &n, nullptr)) return 0;
  return static_cast<long>(n);
}

bool WorkerChannel::write(const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so larger replies go out in pieces of at most 1 GiB.
    const DWORD most = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    if (!WriteFile(reinterpret_cast<HANDLE>(replies_), next, most, &n, nullptr) || n == 0) return false;
    next += n;
    count -= n;
  }
  return true;
}

void WorkerChannel::end_now() {
  // Not ExitProcess: that would call into the module, which may be what hangs.
  TerminateProcess(GetCurrentProcess(), 0);
  // The function is declared `[[noreturn]]`, so control must not run off its end.
  for (;;) Sleep(INFINITE);
}

}  // namespace gaugehost::serve
