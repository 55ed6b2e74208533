// The server's side of a worker process: replies on a channel of their own,
// whole while the module prints; what the module prints, kept and bounded;
// what a worker inherits of the server; a worker that ends with the server
// though its module hangs; replies beyond their bounds; and the private copy
// of a module a worker loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/base/error.h"
#include "host/base/files.h"
#include "host/process/worker_process.h"
#include "host/serve/module_copy.h"
#include "host/serve/worker_protocol.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using gaugehost::serve::ModuleCopy;
using gaugehost::serve::ModuleOutput;
using gaugehost::serve::WorkerProcess;
using Clock = std::chrono::steady_clock;

// Generous: under wine every worker runs emulated.
constexpr auto REPLY_TIME = std::chrono::seconds(60);

using gaugehost::serve::Reply;

// A reply read as the server reads one: its head, then the bytes of JSON
// and of data it announces.
std::optional<Reply> read_reply(WorkerProcess& worker) {
  const auto deadline = Clock::now() + REPLY_TIME;
  const std::optional<std::string> line = worker.read_line(deadline);
  if (!line) return std::nullopt;
  const std::optional<gaugehost::serve::ReplyHead> head = gaugehost::serve::decode_reply_head(*line);
  if (!head) {
    ADD_FAILURE() << "not the head of a reply: " << *line;
    return std::nullopt;
  }
  const std::optional<std::string> json = worker.read_bytes(head->json_bytes, deadline);
  const std::optional<std::string> data = json ? worker.read_bytes(head->data_bytes, deadline) : std::nullopt;
  if (!data) return std::nullopt;
  return Reply{head->ok, *json, *data};
}

std::optional<Reply> request(WorkerProcess& worker, const std::string& line) {
  if (!worker.send(line + "\n")) return std::nullopt;
  return read_reply(worker);
}

std::vector<std::string> worker_args(const std::string& module) { return {"serve", "--worker", module}; }

// How the process ended, waited for without ending it; empty if it still runs.
std::string wait_for_end(WorkerProcess& worker, Clock::duration most) {
  const auto until = Clock::now() + most;
  std::string ended = worker.ended();
  while (ended.empty() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = worker.ended();
  }
  return ended;
}

std::string file_bytes(const fs::path& path) {
  const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(path.string());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(unreadable)");
}

TEST(ServeWorkerProcess, RepliesStayWholeWhileTheModulePrintsAndItsOutputIsKeptBounded) {
  std::atomic<int> notices{0};
  WorkerProcess worker(gaugetest::gaugehost_path(),
                       worker_args(gaugetest::fixture_path("hostile_callback_print")),
                       [&notices] { ++notices; });
  const std::optional<Reply> hello = read_reply(worker);
  std::string why;
  const std::optional<gaugehost::serve::GaugeInfo> loaded =
      hello ? gaugehost::serve::info_of(*hello, why) : std::nullopt;
  ASSERT_TRUE(loaded) << (hello ? hello->json : "no reply");
  EXPECT_EQ(loaded->gauge, "hostile") << hello->json;
  const std::optional<Reply> started = request(worker, "start");
  ASSERT_TRUE(started && started->ok) << (started ? started->json : "no reply");
  const int frames = 3;
  for (int i = 0; i < frames; ++i) {
    const std::optional<Reply> frame = request(worker, "frame");
    ASSERT_TRUE(frame && frame->ok) << "frame " << i << ": " << (frame ? frame->json : "no reply");
    const std::optional<gaugehost::serve::FrameReport> report = gaugehost::serve::frame_of(*frame, why);
    ASSERT_TRUE(report) << why << ": " << frame->json;
    EXPECT_GT(report->width, 0) << frame->json;
    // The whole picture first; then only what changed, here nothing.
    EXPECT_EQ(report->pixels.size(),
              i == 0 ? static_cast<size_t>(report->width) * static_cast<size_t>(report->height) * 4 : 0u)
        << frame->json;
    // What the text callback made of its string, after all its printing.
    EXPECT_EQ(report->texts, std::vector<std::string>{"ok"}) << frame->json;
  }
  // Each call prints its two lines and then 64 KiB of 'x', and over three
  // frames far more than is kept: what is kept is the first of it.
  const std::string line = "hostile: printing\n";
  const size_t per_call = 2 * line.size() + 65536;
  const auto until = Clock::now() + REPLY_TIME;
  ModuleOutput first;
  while (first.dropped == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ModuleOutput more = worker.take_output();
    first.text += more.text;
    first.dropped += more.dropped;
  }
  ASSERT_GT(first.dropped, 0u);
  EXPECT_EQ(first.text, line + line + std::string(WorkerProcess::OUTPUT_KEPT - 2 * line.size(), 'x'));
  EXPECT_GT(notices.load(), 0);
  // Every byte printed is counted once, kept or dropped, across the takes:
  // each take hands over only what came since the one before, and once the
  // worker is gone and its output read, nothing.
  worker.stop();
  uint64_t seen = first.text.size() + first.dropped;
  int quiet = 0;
  while (quiet < 10 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const ModuleOutput more = worker.take_output();
    EXPECT_LE(more.text.size(), WorkerProcess::OUTPUT_KEPT);
    quiet = more.text.empty() && more.dropped == 0 ? quiet + 1 : 0;
    seen += more.text.size() + more.dropped;
  }
  EXPECT_EQ(quiet, 10) << "a take still hands over output once all was taken";
  EXPECT_EQ(seen % per_call, 0u) << seen << " bytes";
  EXPECT_GE(seen, frames * per_call);
}

TEST(ServeWorkerProcess, InheritsNothingOfTheServerButItsOwnChannel) {
#if defined(_WIN32)
  // An inheritable pipe, as a careless handle of the server's would be.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
  WorkerProcess worker(gaugetest::gaugehost_path(), worker_args(gaugetest::module_path("rockets")));
  const std::optional<Reply> hello = read_reply(worker);
  ASSERT_TRUE(hello && hello->ok);
  // Had the worker inherited the write end, the pipe would not be broken.
  CloseHandle(write_end);
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(read_end);
#else
  // Without close-on-exec, as the server's accepted sockets are, and above
  // the child's channel, where they are in a server.
  int extra[2];
  ASSERT_EQ(pipe(extra), 0);
  for (int& end : extra) {
    const int above = fcntl(end, F_DUPFD, 20);
    ASSERT_GE(above, 20);
    close(end);
    end = above;
  }
  WorkerProcess worker(gaugetest::gaugehost_path(), worker_args(gaugetest::module_path("rockets")));
  const std::optional<Reply> hello = read_reply(worker);
  ASSERT_TRUE(hello && hello->ok);
  // Had the worker inherited the write end, the pipe would not be at its end.
  close(extra[1]);
  fcntl(extra[0], F_SETFL, O_NONBLOCK);
  char byte = 0;
  EXPECT_EQ(read(extra[0], &byte, 1), 0);
  close(extra[0]);
#if defined(__linux__)
  const fs::path fds = "/proc/" + std::to_string(worker.pid()) + "/fd";
  std::set<std::string> open;
  for (const fs::directory_entry& entry : fs::directory_iterator(fds))
    open.insert(entry.path().filename().string());
  EXPECT_EQ(open, (std::set<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(fs::read_symlink(fds / "0"), "/dev/null");
  EXPECT_EQ(fs::read_symlink(fds / "1"), fs::read_symlink(fds / "2"));
  EXPECT_NE(fs::read_symlink(fds / "1"), fs::read_symlink(fds / "3"));
#endif
#endif
}

TEST(ServeWorkerProcess, EndsByItselfOnceTheServerIsGoneThoughItsModuleHangs) {
  WorkerProcess worker(gaugetest::gaugehost_path(),
                       worker_args(gaugetest::fixture_path("hostile_callback_loop")));
  const std::optional<Reply> hello = read_reply(worker);
  ASSERT_TRUE(hello && hello->ok);
  const std::optional<Reply> started = request(worker, "start");
  ASSERT_TRUE(started && started->ok) << (started ? started->json : "no reply");
  ASSERT_TRUE(worker.send("frame\n"));
  EXPECT_FALSE(worker.read_line(Clock::now() + std::chrono::seconds(1)))
      << "the module's text callback returned";
  const auto abandoned = Clock::now();
  worker.abandon();
  EXPECT_TRUE(worker.closed());
  EXPECT_FALSE(worker.read_line(Clock::now() + std::chrono::seconds(1)));
  const std::string ended = wait_for_end(worker, std::chrono::seconds(gaugetest::windows_build() ? 60 : 10));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - abandoned);
  ASSERT_FALSE(ended.empty()) << "still running " << took.count() << " ms after the server's end closed";
  EXPECT_EQ(ended, "ended with status 0");
  // Not before its main thread had its time to finish.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  std::cout << "the worker ended " << took.count() << " ms after its channel closed\n";
}

#if defined(_WIN32)
// Its job ends it when the server ends, by the job's handle closing with it.
TEST(ServeWorkerProcess, RunsInAJob) {
  WorkerProcess worker(gaugetest::gaugehost_path(), worker_args(gaugetest::module_path("rockets")));
  ASSERT_TRUE(read_reply(worker));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(worker.pid()));
  ASSERT_NE(process, nullptr);
  BOOL in_job = FALSE;
  EXPECT_TRUE(IsProcessInJob(process, nullptr, &in_job)) << "Windows error " << GetLastError();
  EXPECT_TRUE(in_job);
  CloseHandle(process);
}
#else
TEST(ServeWorkerProcess, ReadsRepliesWithinTheirBoundsAndBreaksOffBeyondThem) {
  enum class Reading { LINE_THEN_BYTES, NOTHING };
  struct Case {
    const char* what;
    std::string script;  // in place of a worker: writes its replies on descriptor 4
    Reading reading;
    std::optional<std::string> line;
    size_t bytes;
    bool broken;
  };
  const std::string line_256 = std::string(255, '0') + "\n";
  const Case cases[] = {
      {"a head line in pieces", "printf 'ok 2' >&4; sleep 0.3; printf ' 0\\n{}' >&4; exec sleep 30",
       Reading::LINE_THEN_BYTES, "ok 2 0\n", 2, false},
      {"a line of 256 bytes", "printf '%0255d\\n' 0 >&4; exec sleep 30", Reading::LINE_THEN_BYTES, line_256,
       0, false},
      {"a line of 257 bytes", "printf '%0256d\\n' 0 >&4; exec sleep 30", Reading::LINE_THEN_BYTES,
       std::nullopt, 0, true},
      {"257 bytes and no end of line yet", "printf '%0257d' 0 >&4; exec sleep 30", Reading::LINE_THEN_BYTES,
       std::nullopt, 0, true},
      {"a reply of 72 MB", "printf 'ok 0 72000000\\n' >&4; head -c 72000000 /dev/zero >&4; exec sleep 30",
       Reading::LINE_THEN_BYTES, "ok 0 72000000\n", 72000000, false},
      {"90 MB nobody asked for", "head -c 90000000 /dev/zero >&4; exec sleep 30", Reading::NOTHING,
       std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerProcess process("/bin/sh", {"-c", c.script, "sh"});
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    if (c.reading == Reading::LINE_THEN_BYTES) {
      const std::optional<std::string> line = process.read_line(deadline);
      EXPECT_EQ(line, c.line);
      if (line) {
        const std::optional<std::string> bytes = process.read_bytes(c.bytes, deadline);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), c.bytes);
      }
    } else {
      while (!process.broken() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(process.broken(), c.broken);
    if (c.broken) {
      EXPECT_TRUE(process.closed());
      EXPECT_FALSE(process.read_bytes(1, Clock::now()));
      EXPECT_FALSE(process.read_line(Clock::now()));
    }
  }
}
#endif

// A trace hands back the latest 400 calls: every call while there are fewer,
// and once there are more, 400 exactly.
TEST(ServeWorkerProcess, ATraceKeepsTheLatest400Calls) {
  WorkerProcess worker(gaugetest::gaugehost_path(), worker_args(gaugetest::module_path("rockets")));
  ASSERT_TRUE(read_reply(worker));
  ASSERT_TRUE(request(worker, "start"));
  const auto lines_of_trace = [&]() -> size_t {
    const std::optional<Reply> reply = request(worker, "trace");
    std::string why;
    const std::optional<std::string> trace = reply ? gaugehost::serve::trace_of(*reply, why) : std::nullopt;
    return trace ? static_cast<size_t>(std::count(trace->begin(), trace->end(), '\n')) : 0;
  };
  std::vector<size_t> counts{lines_of_trace()};
  for (int frame = 0; frame < 2000 && !(counts.size() > 3 && counts[counts.size() - 3] == 400); ++frame) {
    ASSERT_TRUE(request(worker, "frame 359:i:" + std::to_string(frame % 100)));
    counts.push_back(lines_of_trace());
  }
  ASSERT_GT(counts.size(), 3u);
  EXPECT_EQ(counts.back(), 400u);
  EXPECT_EQ(counts[counts.size() - 3], 400u) << "the trace kept growing, or stopped short of 400";
  // Never more than 400, and while fewer, each frame's calls all kept.
  int wrong = 0;
  for (size_t i = 1; i < counts.size(); ++i)
    if ((counts[i] > 400 || (counts[i] < 400 && counts[i] <= counts[i - 1])) && ++wrong <= 3)
      ADD_FAILURE() << counts[i] << " lines after frame " << i << ", " << counts[i - 1] << " before";
  EXPECT_EQ(wrong, 0);
}

TEST(ServeWorkerModuleCopy, IsLoadedWhileItsOriginalIsRebuiltAndRemoved) {
  const gaugetest::ScratchDir scratch("module-copy");
  const fs::path built = gaugetest::module_path("rockets");
  const fs::path original = scratch.path() / built.filename();
  fs::copy_file(built, original);
  const fs::path built_bitmaps = built.parent_path() / (built.stem().string() + ".bitmaps");
  const fs::path bitmaps = scratch.path() / built_bitmaps.filename();
  if (!gaugetest::windows_build()) fs::copy(built_bitmaps, bitmaps, fs::copy_options::recursive);
  const std::string bytes = file_bytes(original);
  fs::path folder;
  {
    const ModuleCopy copy(original.string());
    const ModuleCopy another(original.string());
    folder = fs::path(copy.path()).parent_path();
    EXPECT_EQ(fs::path(copy.path()).filename(), original.filename());
    EXPECT_NE(folder, scratch.path());
    EXPECT_NE(fs::path(another.path()).parent_path(), folder);
    EXPECT_EQ(file_bytes(copy.path()), bytes);
#if !defined(_WIN32)
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(folder / bitmaps.filename() / "4096.bmp"));
#endif
    WorkerProcess worker(gaugetest::gaugehost_path(), worker_args(copy.path()));
    const std::optional<Reply> hello = read_reply(worker);
    ASSERT_TRUE(hello && hello->ok) << (hello ? hello->json : "no reply");
    // Rebuilt, and then gone, bitmaps and all, while its copy is loaded.
    std::ofstream(original, std::ios::binary | std::ios::trunc) << "rebuilt";
    EXPECT_EQ(file_bytes(original), "rebuilt");
    fs::remove(original);
    fs::remove_all(bitmaps);
    ASSERT_TRUE(request(worker, "start"));
    const std::optional<Reply> frame = request(worker, "frame");
    ASSERT_TRUE(frame && frame->ok) << (frame ? frame->json : "no reply");
    EXPECT_GT(frame->data.size(), 0u);
    worker.stop();
    EXPECT_EQ(file_bytes(copy.path()), bytes);
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ServeWorkerModuleCopy, RefusesAFileItCannotCopyNamingIt) {
  const gaugetest::ScratchDir scratch("module-copy");
  for (const fs::path& path : {scratch.path() / "missing.gau", scratch.path()}) {
    try {
      const ModuleCopy copy(path.string());
      ADD_FAILURE() << "copied " << path;
    } catch (const gaugehost::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    }
  }
}

#if !defined(_WIN32)
// `gaugehost serve` stopped from outside, as a terminal's Ctrl+C or a
// service manager stops it, removes the module copies of its workers as a
// normal stop does.
TEST(ServeWorkerModuleCopy, IsRemovedWhenTheServerIsStoppedBySignal) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(number));
    const gaugetest::ScratchDir temp("serve-signal");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string program = gaugetest::gaugehost_path();
    const std::string module = gaugetest::module_path("rockets");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TMPDIR", temp.path().c_str(), 1);
      dup2(out[1], 1);
      execl(program.c_str(), program.c_str(), "serve", module.c_str(), "--port", "0", nullptr);
      _exit(127);
    }
    close(out[1]);
    // It prints its address once its workers started.
    std::string printed;
    char c = 0;
    while (printed.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) printed += c;
    close(out[0]);
    ASSERT_NE(printed.find("serving 1 module on http://127.0.0.1:"), std::string::npos) << printed;
    const auto copies = [&] {
      size_t n = 0;
      for (const auto& entry : fs::directory_iterator(temp.path()))
        n += entry.path().filename().string().rfind("gaugehost-module-", 0) == 0;
      return n;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (copies() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(copies(), 1u);
    ASSERT_EQ(kill(pid, number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(copies(), 0u);
  }
}
#endif

}  // namespace
