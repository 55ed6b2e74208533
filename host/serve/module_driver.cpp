/*
 * Keeps one worker process going from a single thread. Callers merge what they want into work_
 * under mutex_ and get a ticket; run takes the whole batch, carries it out with the lock released,
 * then raises done_ticket_ to wake whoever waits. A batch goes restart first, then clicks, frame
 * and trace, each a request answered before the next is sent. Failures travel up as text in `why`
 * until a sink call or the trace text carries them out. The sink is called on the driver thread
 * without mutex_ held.
 */
#include "host/serve/module_driver.h"

#include "host/base/error.h"
#include "host/process/worker_process.h"
#include "host/serve/module_copy.h"

namespace gaugehost::serve {

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// How a worker ended, if it did within a moment: its channel closes a moment
// before the process is gone.
std::string ending(WorkerProcess& process) {
  std::string ended = process.ended();
  // Polls every 10 ms for up to about 2 s, but only while the channel is closed. A worker that
  // hangs with its channel open gets no extra wait, and the empty text returned tells the caller
  // it is still there.
  for (int waited = 0; ended.empty() && process.closed() && waited < 2000; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = process.ended();
  }
  return ended;
}

// The JSON and data a reply's head announces.
std::optional<Reply> read_body(WorkerProcess& process, const ReplyHead& head, Clock::time_point deadline) {
  std::optional<std::string> json = process.read_bytes(head.json_bytes, deadline);
  // Both parts share one deadline. Without the JSON the data is not read either, so the one check
  // below covers both failures.
  std::optional<std::string> data = json ? process.read_bytes(head.data_bytes, deadline) : std::nullopt;
  if (!data) return std::nullopt;
  return Reply{head.ok, std::move(*json), std::move(*data)};
}

}  // namespace

ModuleDriver::Worker::~Worker() {
  // The process first: on Windows a loaded file cannot be removed.
  process.reset();
  copy.reset();
}

ModuleDriver::ModuleDriver(size_t index, std::string path, WorkerCommand command, DriverSink& sink)
    : index_(index), path_(std::move(path)), command_(std::move(command)), sink_(sink) {
  // The first load is queued as a restart with ticket 1, while done_ticket_ is still 0; the first
  // post then gets ticket 2 at the earliest. No lock is needed because the thread that shares
  // these fields starts last.
  work_.restart = true;
  next_ticket_ = 1;
  thread_ = std::thread(&ModuleDriver::run, this);
}

ModuleDriver::~ModuleDriver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that run or a waiter cannot test its condition, miss the change and
    // then sleep through the notification.
    stopping_ = true;
  }
  // The atomic twin of stopping_: request polls it while it waits for a reply's head, where mutex_
  // is not held.
  quitting_ = true;
  posted_.notify_all();
  done_.notify_all();
  thread_.join();
}

uint64_t ModuleDriver::post_values(const std::vector<VarSetting>& values, bool frame, uint64_t mark) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The queueing time counts from the first value of a batch, so later values merged into it do
  // not reset the clock.
  if (!work_.frame && work_.values.empty()) work_.since = Clock::now();
  // Keyed by token, so three positions of one slider posted before the driver wakes leave only the
  // last.
  for (const VarSetting& s : values) work_.values[s.token] = s;
  work_.frame = work_.frame || frame;
  work_.mark = std::max(work_.mark, mark);
  // Values no drawing needs wait for the next request: waking the driver
  // for them costs a thread switch, dear under emulation.
  if (frame) posted_.notify_one();
  return ++next_ticket_;
}

uint64_t ModuleDriver::post_click(int x, int y) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A page cannot click faster than a gauge answers by more than this.
  constexpr size_t CLICKS_HELD = 64;
  // A click beyond the 64 held is dropped, yet its caller still gets a ticket, which completes
  // with the batch.
  if (work_.clicks.size() < CLICKS_HELD) work_.clicks.emplace_back(x, y);
  posted_.notify_one();
  return ++next_ticket_;
}

uint64_t ModuleDriver::post_trace() {
  std::lock_guard<std::mutex> lock(mutex_);
  work_.trace = true;
  posted_.notify_one();
  return ++next_ticket_;
}

uint64_t ModuleDriver::post_restart(bool rebuilt) {
  std::lock_guard<std::mutex> lock(mutex_);
  work_.restart = true;
  // Once a rebuild is merged in, the batch stays a rebuild, so a load that fails leaves the
  // running worker in place even if a plain restart was posted too.
  work_.rebuilt = work_.rebuilt || rebuilt;
  posted_.notify_one();
  return ++next_ticket_;
}

bool ModuleDriver::wait(uint64_t ticket, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Also ends with true when the driver is stopping, so true does not prove the work was done. A
  // ticket for values alone completes only once a later batch is done, since values do not start
  // one.
  return done_.wait_until(lock, deadline, [&] { return done_ticket_ >= ticket || stopping_; });
}

std::string ModuleDriver::last_trace() {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_;
}

bool ModuleDriver::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void ModuleDriver::run() {
  for (;;) {
    Work work;
    uint64_t ticket = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Values alone are no work: they go with the next request.
      const auto has_work = [&] {
        return stopping_ || work_.restart || work_.frame || !work_.clicks.empty() || work_.trace;
      };
      // Now and then without work, to pass on what the module printed.
      posted_.wait_for(lock, std::chrono::milliseconds(250), has_work);
      // Work still queued at this point is abandoned; its waiters were released by stopping_, not
      // by their tickets.
      if (stopping_) break;
      if (!has_work()) {
        lock.unlock();
        drain_output();
        continue;
      }
      work = std::move(work_);
      work_ = Work{};
      // Read under the same lock that takes the work, so it covers exactly the posts merged so
      // far. With tickets 5, 6 and 7 in one batch, done_ticket_ becomes 7 and all three waiters
      // wake; a post made during do_work gets 8 and waits for the next batch.
      ticket = next_ticket_;
    }
    do_work(work);
    drain_output();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ticket_ = ticket;
    }
    done_.notify_all();
  }
  // The worker is ended here, on the thread that owns it, before the destructor's join returns.
  worker_.reset();
}

std::vector<VarSetting> ModuleDriver::take_values(Work& work) {
  std::vector<VarSetting> values;
  // Empties the batch as well as copying it, so of several clicks the first carries the values and
  // the later ones carry none.
  for (const auto& [token, setting] : work.values) values.push_back(setting);
  work.values.clear();
  return values;
}

void ModuleDriver::do_work(Work& work) {
  if (work.restart) {
    sink_.loading(index_);
    std::string why;
    GaugeInfo info;
    // The old worker stays in worker_ while the new one loads and draws. Only a first frame proves
    // the new one good, and until then nothing is given up.
    std::unique_ptr<Worker> fresh = launch(info, why);
    const auto sent = Clock::now();
    std::optional<FrameReport> first =
        fresh ? ask_frame(*fresh, {RequestKind::frame, {}, 0, 0}, why) : std::nullopt;
    if (first) {
      // After the swap `fresh` holds the old worker, if there was one, and the reset ends it
      // before the sink hears of the new build.
      std::swap(worker_, fresh);
      fresh.reset();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
      }
      // build_ rises only here, so a refused rebuild or a failed restart does not count.
      sink_.started(index_, info, ++build_);
      DriverSink::Timing timing;
      timing.round_trip_ms = ms_between(sent, Clock::now());
      sink_.framed(index_, std::move(*first), work.mark, timing);
      // The fresh worker has every value held, and its first frame shows them.
      work.values.clear();
      // Clicks and a trace in the same batch still follow below, now sent to the new worker.
      work.frame = false;
    } else if (work.rebuilt && worker_ != nullptr) {
      sink_.reload_refused(index_, why);
    } else {
      // Reached by a plain restart even when an old worker is running: that worker is ended too,
      // unlike after a refused rebuild.
      fail(why);
    }
  }
  // Without a worker the rest of the batch is dropped, though run still completes its tickets. The
  // values are not lost to the next worker, which gets the sink's held values when it starts.
  if (worker_ == nullptr) return;
  for (const auto& [x, y] : work.clicks) {
    // A failed click resets worker_, so it is tested again before each use.
    if (worker_ == nullptr) return;
    WorkerRequest click{RequestKind::click, take_values(work), x, y};
    frame_from(*worker_, click, work.mark, work.since);
  }
  if (worker_ != nullptr && work.frame)
    frame_from(*worker_, {RequestKind::frame, take_values(work), 0, 0}, work.mark, work.since);
  if (!work.values.empty()) {
    // Values no drawing needs yet go with the next request.
    std::lock_guard<std::mutex> lock(mutex_);
    // try_emplace leaves a value posted during this batch alone, as it is newer than the one put
    // back.
    for (const auto& [token, setting] : work.values) work_.values.try_emplace(token, setting);
  }
  if (worker_ != nullptr && work.trace) {
    std::string why;
    const std::optional<Reply> reply =
        request(*worker_, {RequestKind::trace, {}, 0, 0}, command_.request_timeout, why);
    const std::optional<std::string> text = reply ? trace_of(*reply, why) : std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    trace_ = text ? *text : "(" + why + ")";
  }
}

std::unique_ptr<ModuleDriver::Worker> ModuleDriver::launch(GaugeInfo& info, std::string& why) {
  auto worker = std::make_unique<Worker>();
  try {
    worker->copy = std::make_unique<ModuleCopy>(path_);
    std::vector<std::string> args = command_.args;
    args.push_back(worker->copy->path());
    worker->process = std::make_unique<WorkerProcess>(command_.program, args);
  } catch (const HostError& error) {
    why = error.what();
    return nullptr;
  }
  // A worker that fails to start is destroyed on return, which ends its process and removes its
  // copy.
  if (start(*worker, info, why)) return worker;
  // The worker loaded a private copy; the page names the file being served.
  const std::string copy = worker->copy->path();
  // The search resumes after the inserted path, so a path_ that itself contained the copy's path
  // could not be replaced over and over. With a match at 10 and a path_ of 8 characters, it goes
  // on from 18.
  for (size_t at = why.find(copy); at != std::string::npos; at = why.find(copy, at + path_.size()))
    why.replace(at, copy.size(), path_);
  return nullptr;
}

// Two exchanges, each with its own start_timeout: the answer to loading, then the answer to a
// start request that carries the held values. At the default 30000 ms a slow worker can thus take
// about a minute before it is given up.
bool ModuleDriver::start(Worker& worker, GaugeInfo& info, std::string& why) {
  // The first answer comes unasked once the module is loaded.
  const auto deadline = Clock::now() + command_.start_timeout;
  const std::optional<std::string> head = worker.process->read_line(deadline);
  const std::optional<ReplyHead> h = head ? decode_reply_head(*head) : std::nullopt;
  const std::optional<Reply> loaded = h ? read_body(*worker.process, *h, deadline) : std::nullopt;
  if (!loaded) {
    const std::string ended = ending(*worker.process);
    why = ended.empty()
              ? "its worker did not start within " + std::to_string(command_.start_timeout.count()) + " ms"
              : "its worker " + ended;
    return false;
  }
  // The loading answer is only checked for an error; the GaugeInfo handed back comes from the
  // start answer.
  if (!info_of(*loaded, why)) return false;
  const std::optional<Reply> started =
      request(worker, {RequestKind::start, sink_.held_values(), 0, 0}, command_.start_timeout, why);
  const std::optional<GaugeInfo> read = started ? info_of(*started, why) : std::nullopt;
  if (!read) return false;
  info = *read;
  return true;
}

std::optional<Reply> ModuleDriver::request(Worker& worker, const WorkerRequest& request,
                                           std::chrono::milliseconds timeout, std::string& why) {
  WorkerProcess& process = *worker.process;
  if (!process.send(encode_request(request))) {
    why = "its worker stopped taking requests";
    return std::nullopt;
  }
  const auto deadline = Clock::now() + timeout;
  // In turns, so that a panel closing does not wait out a hung module.
  std::optional<std::string> head;
  while (!head && !quitting_ && !process.closed() && Clock::now() < deadline)
    head = process.read_line(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
  // The causes are tested from the most specific down: closing, a broken protocol, then a worker
  // that ended. Only what is left counts as a timeout.
  if (!head && quitting_) {
    why = "the panel closed";
    return std::nullopt;
  }
  if (!head && process.broken()) {
    why = "its worker broke the protocol: an answer beyond every bound";
    return std::nullopt;
  }
  if (!head) {
    const std::string ended = ending(process);
    why = ended.empty() ? "did not answer within " + std::to_string(timeout.count()) + " ms and was stopped"
                        : "its worker " + ended;
    return std::nullopt;
  }
  const std::optional<ReplyHead> h = decode_reply_head(*head);
  if (!h) {
    // If the worker has ended, that is the more useful reason than the head that could not be
    // decoded.
    const std::string ended = ending(process);
    why = ended.empty() ? "its worker answered out of turn" : "its worker " + ended;
    return std::nullopt;
  }
  // The body gets only what is left of the request's deadline, not a fresh timeout.
  std::optional<Reply> reply = read_body(process, *h, deadline);
  if (!reply) why = "its worker stopped in the middle of an answer";
  return reply;
}

std::optional<FrameReport> ModuleDriver::ask_frame(Worker& worker, const WorkerRequest& request,
                                                   std::string& why) {
  std::optional<Reply> reply = this->request(worker, request, command_.request_timeout, why);
  if (!reply) return std::nullopt;
  return frame_of(std::move(*reply), why);
}

void ModuleDriver::frame_from(Worker& worker, const WorkerRequest& request, uint64_t mark,
                              Clock::time_point since) {
  std::string why;
  const auto sent = Clock::now();
  std::optional<FrameReport> frame = ask_frame(worker, request, why);
  if (!frame) {
    // `worker` is *worker_ at each call, so fail destroys it and it must not be used afterwards.
    fail(why);
    return;
  }
  DriverSink::Timing timing;
  // A batch of clicks alone has no `since`, as only post_values sets it, and counts as not queued.
  // A value posted at 100 ms, sent at 130 and answered at 150 gives 30 queued and 20 for the round
  // trip.
  timing.queued_ms = since == Clock::time_point{} ? 0.0 : std::max(0.0, ms_between(since, sent));
  timing.round_trip_ms = ms_between(sent, Clock::now());
  sink_.framed(index_, std::move(*frame), mark, timing);
}

void ModuleDriver::fail(const std::string& why) {
  // Before the reset, because the output still held goes away with the process and often tells why
  // the module failed.
  drain_output();
  worker_.reset();
  // A worker stopped by the panel closing is no failure of the module, so the sink is not told.
  if (quitting_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  sink_.failed(index_, why);
}

void ModuleDriver::drain_output() {
  if (worker_ == nullptr) return;
  const ModuleOutput output = worker_->process->take_output();
  if (!output.text.empty() || output.dropped > 0) sink_.printed(index_, output.text, output.dropped);
}

}  // namespace gaugehost::serve
