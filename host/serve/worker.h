// The worker: `gaugehost serve --worker MODULE`, the process that holds one
// module for the server, so that a module that crashes or hangs takes only
// its worker down. It reads requests and answers them as worker_protocol.h
// says; the records are checked again at every update and click, as the
// other commands do, and what is wrong goes to the page with the frame.
#pragma once

#include <functional>
#include <string>

namespace gaugehost::serve {

// How the worker reads its requests and writes its answers.
struct WorkerIo {
  std::function<bool(std::string& line)> read_line;  // false at the end
  std::function<bool(const std::string& bytes)> write;
};

// Runs until its requests end; the exit status is the command's.
int run_worker(const std::string& module_path, const WorkerIo& io);

}  // namespace gaugehost::serve
