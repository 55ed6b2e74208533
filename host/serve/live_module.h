// One module as the server holds it: a worker process of its own, the
// latest picture and what the worker reported, and whether it failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/serve/worker_process.h"

namespace gaugehost::serve {

// What a worker answered: its JSON and its data.
struct WorkerReply {
  bool ok = false;
  std::string json;
  std::string data;
};

// How a module file stood on disk, to see it rebuilt.
struct FileStamp {
  int64_t modified = 0;
  uint64_t size = 0;
  bool exists = false;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_of(const std::string& path);

struct WorkerCommand {
  std::string program;            // this program
  std::vector<std::string> args;  // before the module's path
  std::chrono::milliseconds start_timeout{30000};
  std::chrono::milliseconds request_timeout{5000};
};

class LiveModule {
 public:
  LiveModule(std::string path, const WorkerCommand& command);

  const std::string& path() const { return path_; }
  // Starts the worker and loads the module; false (and failed) if it could
  // not. The module is not installed until `install`.
  bool start();
  // A request, and its answer within the time limit; a worker that does not
  // answer in time, or ends, is stopped and the module marked failed.
  WorkerReply request(const std::string& line);
  // The same split in two, so that several workers work at once.
  bool send(const std::string& line);
  WorkerReply receive();
  // How the worker ended, if it did within a moment: waited for only while
  // its output is closed, or in any case.
  std::string ending(bool output_closed_only);

  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  void fail(const std::string& why);

  // Reported by the worker.
  std::string info_json = "{}";  // module, gauge, areas
  std::string tokens_json = "[]";
  std::string texts_json = "[]";
  int width = 0;
  int height = 0;
  std::string pixels;    // RGBA rows from the top
  uint64_t version = 0;  // counts changes of `pixels`
  uint64_t build = 0;    // counts loads of the file
  FileStamp stamp;       // when last loaded

 private:
  std::string path_;
  WorkerCommand command_;
  std::unique_ptr<WorkerProcess> process_;
  std::chrono::milliseconds timeout_;
  std::string failure_;
};

// The value of one top-level key of a worker's JSON (which the worker writes
// flat and in a known order), as JSON text; empty if absent.
std::string json_field(const std::string& json, const std::string& key);

}  // namespace gaugehost::serve
