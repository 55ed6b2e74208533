/*
 * Runs one gauge module in a worker process and talks to it in one-line requests and sized
 * answers. start() launches the worker and reads its greeting through the same receive() that
 * later answers use; request() is send() followed by receive(). Trouble while sending or receiving
 * ends in fail(), which stops the worker and sets failure_, and from then on both do nothing until
 * start() clears it. An answer with ok false but no failure is the worker's own refusal.
 */
#include "host/serve/live_module.h"

#include <filesystem>
#include <thread>

#include "host/error.h"
#include "host/numbers.h"

namespace gaugehost::serve {

namespace {

// More than any answer of a worker: a gauge picture of 16 M pixels.
constexpr size_t MAX_JSON = 4u << 20;
constexpr size_t MAX_DATA = 64u << 20;

}  // namespace

FileStamp stamp_of(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  FileStamp s;
  const auto size = fs::file_size(path, error);
  if (error) return s;
  const auto time = fs::last_write_time(path, error);
  if (error) return s;
  s.exists = true;
  s.size = size;
  s.modified = static_cast<int64_t>(time.time_since_epoch().count());
  return s;
}

LiveModule::LiveModule(std::string path, const WorkerCommand& command)
    : path_(std::move(path)), command_(command), timeout_(command.request_timeout) {}

// The first reason is kept; a later call can add no more than how the worker ended, and leaves
// that out after a plain stop or when the reason already tells it.
void LiveModule::fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
  if (process_) {
    const std::string ended = process_->stop();
    process_.reset();
    if (!ended.empty() && ended != "stopped" && failure_.find(ended) == std::string::npos)
      failure_ += " (the worker " + ended + ")";
  }
}

bool LiveModule::start() {
  failure_.clear();
  stamp = stamp_of(path_);
  std::vector<std::string> args = command_.args;
  args.push_back(path_);
  try {
    process_ = std::make_unique<WorkerProcess>(command_.program, args);
  } catch (const HostError& error) {
    failure_ = error.what();
    return false;
  }
  // receive() takes its limit from timeout_, so the longer start limit (30 s by default, against 5
  // s) is lent to it for the greeting and then put back.
  timeout_ = command_.start_timeout;
  const WorkerReply hello = receive();
  timeout_ = command_.request_timeout;
  if (!hello.ok) {
    if (!failed()) fail(json_field(hello.json, "error"));
    return false;
  }
  info_json = hello.json;
  ++build;
  return true;
}

bool LiveModule::send(const std::string& line) {
  if (failed() || !process_) return false;
  if (!process_->send(line + "\n")) {
    fail("its worker stopped taking requests");
    return false;
  }
  return true;
}

// Polls every 10 ms for up to 2 s, so receive() can return that much after its deadline. With
// output_closed_only, a silent worker whose output is still open is not waited for, and the empty
// result makes receive() report a timeout.
std::string LiveModule::ending(bool output_closed_only) {
  std::string ended = process_->ended();
  // Its output closes a moment before the process is gone.
  for (int waited = 0; ended.empty() && (!output_closed_only || process_->closed()) && waited < 2000;
       waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = process_->ended();
  }
  return ended;
}

WorkerReply LiveModule::receive() {
  WorkerReply reply;
  if (failed() || !process_) return reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  const std::optional<std::string> head = process_->read_line(deadline);
  if (!head) {
    const std::string ended = ending(true);
    if (ended.empty())
      fail("did not answer within " + std::to_string(timeout_.count()) + " ms and was stopped");
    else
      fail("its worker " + ended);
    return reply;
  }
  // "ok JSON DATA\n"
  const size_t first = head->find(' ');
  // In "ok 12 5\n" the spaces stand at 2 and 5, so the sizes are "12" and, without the closing
  // newline, "5".
  const size_t second = first == std::string::npos ? first : head->find(' ', first + 1);
  const std::optional<size_t> json_size =
      second == std::string::npos ? std::nullopt
                                  : read_number<size_t>(head->substr(first + 1, second - first - 1));
  const std::optional<size_t> data_size =
      json_size ? read_number<size_t>(head->substr(second + 1, head->size() - second - 2)) : std::nullopt;
  if (!json_size || !data_size || *json_size > MAX_JSON || *data_size > MAX_DATA) {
    // A worker that dies may leave a last word of its platform's on its
    // output first (wine does): a crash is named as one all the same.
    const std::string ended = ending(false);
    fail(ended.empty() ? "its worker answered out of turn" : "its worker " + ended);
    return reply;
  }
  const std::optional<std::string> json = process_->read_bytes(*json_size, deadline);
  const std::optional<std::string> data = json ? process_->read_bytes(*data_size, deadline) : std::nullopt;
  if (!json || !data) {
    fail("its worker stopped in the middle of an answer");
    return reply;
  }
  // Another first word gives ok false, but its JSON and data were read all the same, which leaves
  // the output at the start of the next answer.
  reply.ok = head->rfind("ok ", 0) == 0;
  reply.json = *json;
  reply.data = *data;
  return reply;
}

WorkerReply LiveModule::request(const std::string& line) {
  if (!send(line)) return {};
  return receive();
}

// Takes the text from behind the key's colon to the comma or closing bracket at depth 0. In
// {"a":[1,2],"b":3} the value of a is [1,2]: its inner comma stands at depth 1 and is passed over.
// Strings keep their quotes.
std::string json_field(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const size_t at = json.find(quoted);
  if (at == std::string::npos) return "";
  size_t i = at + quoted.size();
  const size_t start = i;
  int depth = 0;
  bool in_string = false;
  for (; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{')
      ++depth;
    else if (c == ']' || c == '}') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return json.substr(start, i - start);
}

}  // namespace gaugehost::serve
