/*
 * Puts the write end of a pipe in place of descriptors 1 and 2 and lets one thread read the other
 * end into a summary until the pipe ends. The constructor keeps duplicates of the old descriptors;
 * `finish` puts them back and only then joins the thread, so that the summary it returns holds
 * what the thread read to the end. The mutex in `State` guards the summary, which `summary` may
 * copy while the thread still adds to it.
 */
#include "host/process/output_capture.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "host/base/error.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace gaugehost {

namespace {

// The C runtime's descriptors on Windows, POSIX's elsewhere: the same calls
// under two spellings.
#if defined(_WIN32)
int make_pipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY | _O_NOINHERIT); }
int duplicate(int fd) { return _dup(fd); }
int place(int fd, int at) {
  // `_dup2` returns 0 on success, where the POSIX `dup2` returns the new descriptor.
  if (_dup2(fd, at) != 0) return -1;
  // A module writes to the standard handles as often as through the C
  // runtime: they follow the descriptors.
  const DWORD which = at == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(at)));
  return 0;
}
long read_some(int fd, char* buffer, size_t size) { return _read(fd, buffer, static_cast<unsigned>(size)); }
long write_some(int fd, const char* bytes, size_t size) {
  return _write(fd, bytes, static_cast<unsigned>(size));
}
void close_fd(int fd) { _close(fd); }
#else
int make_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC); }
// The lower bound of 3 keeps the duplicate off descriptors 0 to 2 even when one of those is
// closed.
int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }
int place(int fd, int at) { return dup2(fd, at) < 0 ? -1 : 0; }
long read_some(int fd, char* buffer, size_t size) { return static_cast<long>(read(fd, buffer, size)); }
long write_some(int fd, const char* bytes, size_t size) { return static_cast<long>(write(fd, bytes, size)); }
void close_fd(int fd) { close(fd); }
#endif

}  // namespace

std::string OutputSummary::describe() const {
  if (bytes == 0) return "nothing";
  std::string text = std::to_string(bytes) + " bytes";
  for (size_t i = 0; i < first_lines.size(); ++i) {
    text += i == 0 ? "; first lines: \"" : ", \"";
    text += first_lines[i];
    text += "\"";
  }
  return text;
}

struct OutputCapture::State {
  int read_end = -1;
  int saved_out = -1;
  int saved_err = -1;
  bool placed = false;
  std::thread drain;

  mutable std::mutex mutex;
  OutputSummary summary;
  bool line_open = false;  // the last kept line has not seen its end yet

  // A line may arrive in pieces over several calls; `line_open` carries over whether the next byte
  // continues the last kept line.
  void take(const char* bytes, size_t count) {
    std::lock_guard lock(mutex);
    summary.bytes += count;
    for (size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      if (c == '\r' && i + 1 < count && bytes[i + 1] == '\n') continue;
      if (c == '\n') {
        // A line without bytes was never opened, so it is added here: "a\n\nb" keeps "a", "" and
        // "b".
        if (!line_open && summary.first_lines.size() < OutputSummary::KEPT_LINES)
          summary.first_lines.emplace_back();
        line_open = false;
        continue;
      }
      if (!line_open) {
        if (summary.first_lines.size() >= OutputSummary::KEPT_LINES) continue;
        summary.first_lines.emplace_back();
        line_open = true;
      }
      std::string& line = summary.first_lines.back();
      // The dots bring the size to 123, so neither branch matches again: a line of 200 bytes ends
      // as its first 120 and one "...".
      if (line.size() < OutputSummary::LINE_LENGTH)
        line.push_back(c >= 0x20 && c < 0x7F ? c : '?');
      else if (line.size() == OutputSummary::LINE_LENGTH)
        line += "...";
    }
  }
};

OutputCapture::OutputCapture() : state_(std::make_unique<State>()) {
  State& s = *state_;
  int fds[2];
  if (make_pipe(fds) != 0) throw HostError("cannot make a pipe for the module's output");
  s.read_end = fds[0];
  s.saved_out = duplicate(1);
  s.saved_err = duplicate(2);
  // What stdio still buffers was printed before the capture and must reach the old output.
  fflush(nullptr);
  if (s.saved_out < 0 || s.saved_err < 0 || place(fds[1], 1) != 0 || place(fds[1], 2) != 0) {
    if (s.saved_out >= 0) place(s.saved_out, 1);
    if (s.saved_err >= 0) place(s.saved_err, 2);
    close_fd(fds[1]);
    throw HostError("cannot put a pipe in place of the standard output");
  }
  // Now held by descriptors 1 and 2 alone: the drain sees the end of the
  // pipe once both are put back.
  close_fd(fds[1]);
  s.placed = true;
  s.drain = std::thread([&s] {
    char buffer[16384];
    for (;;) {
      const long n = read_some(s.read_end, buffer, sizeof buffer);
      if (n <= 0) return;
      s.take(buffer, static_cast<size_t>(n));
    }
  });
}

OutputCapture::~OutputCapture() {
  // The thread uses `read_end` and `State` until it is joined, so this comes before the closing.
  finish();
  State& s = *state_;
  for (int fd : {s.read_end, s.saved_out, s.saved_err})
    if (fd >= 0) close_fd(fd);
}

OutputSummary OutputCapture::summary() const {
  std::lock_guard lock(state_->mutex);
  return state_->summary;
}

OutputSummary OutputCapture::finish() {
  State& s = *state_;
  if (s.placed) {
    // Text still buffered belongs to the capture, so it is flushed while 1 and 2 are the pipe.
    fflush(nullptr);
    place(s.saved_out, 1);
    place(s.saved_err, 2);
    s.placed = false;
    // The read ends only when no write end is open, so joining before both descriptors are back
    // would wait forever.
    if (s.drain.joinable()) s.drain.join();
  }
  return summary();
}

void OutputCapture::write_out(std::string_view text) const {
  while (!text.empty()) {
    // A write may take only part of the text; on an error the rest is dropped.
    const long n = write_some(state_->saved_out, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace gaugehost
