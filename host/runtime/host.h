// Our stand-in for the simulator's panel system: the service table, the host
// variables, the trace of every call, and the gauges it drives.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/panels/panels.h"
#include "host/base/address.h"
#include "host/runtime/module_call.h"
#include "host/runtime/trace.h"

namespace gaugehost {

class Gauge;

// The exit status of a process whose module called a slot the host does not
// offer (Host::trap): a parent running a check in a child tells it apart.
constexpr int TRAP_EXIT_STATUS = 86;

class Host {
 public:
  // One host at a time: the service table has no context of its own, so the
  // services reach the host that exists.
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& current();

  PANELS* panels() { return &panels_; }

  // Host variables by token; unset ones read as zero.
  void set_var(UINT32 token, FLOAT64 value);
  void set_var_int(UINT32 token, SINT32 value);
  VAR_VALUE var(UINT32 token) const {
    VAR_VALUE value{};
    copy_var(token, &value);
    return value;
  }
  // Writes the variable into a module's record as the eight bytes it holds,
  // through an integer. A 32-bit build copies a double through the x87, and
  // a service does that under the control word of the callback that called
  // it: a signalling NaN comes out quiet, a denormal raises a flag that traps
  // where the caller unmasked it, and QEMU's x87 rounds even a plain load to
  // the caller's precision.
  void copy_var(UINT32 token, VAR_VALUE* to) const {
    const VAR_VALUE* from = token < small_vars_.size() ? &small_vars_[token] : large_var(token);
    uint64_t bits = 0;  // unset: 0.0
    if (from != nullptr) std::memcpy(&bits, from, sizeof bits);
    std::memcpy(to, &bits, sizeof bits);
  }

  const std::vector<TraceEntry>& trace() const { return trace_; }
  // On from the start. Off, calls are no longer written down, so that a
  // measurement of a gauge's frame time sees the gauge and not the record
  // of it; events and problems are kept either way.
  bool tracing() const { return tracing_; }
  void set_tracing(bool on) { tracing_ = on; }
  const std::vector<KeyEvent>& events() const { return events_; }
  // What the host found wrong: overrun buffers, malformed records, calls it
  // cannot serve. Empty while every module behaves. Each problem is kept
  // once, with how often it happened.
  const std::vector<std::string>& problems() const { return problems_; }
  size_t occurrences(size_t problem) const { return occurrences_.at(problem); }
  // The problems from `first` on, each as one line: "... (N times)" when it
  // happened more than once.
  std::vector<std::string> problem_lines(size_t first = 0) const;
  void clear_log();

  void trace_call(TraceEntry::Direction direction, std::string name, std::vector<uint64_t> args,
                  std::string note = "");
  void problem(const std::string& text);
  void send_event(UINT32 id, UINT32 value, bool from_module);

  // Gauges register themselves while they are loaded.
  void attach(Gauge* gauge);
  void detach(Gauge* gauge);
  Gauge* gauge_of(const GAUGEHDR* header) const;
  Gauge* gauge_of(const ELEMENT_HEADER* element) const;

  // The gauge the host is calling into; services without a gauge argument
  // (variables, key events) act for it.
  Gauge* active() const { return active_; }
  void set_active(Gauge* gauge) { active_ = gauge; }
  // The calls into modules in progress, for a watchdog on another thread.
  CallsInProgress& calls() { return calls_; }
  const CallsInProgress& calls() const { return calls_; }

  // A slot no gauge may call: reported, then the process ends, since the
  // caller's arguments cannot be taken off its stack.
  [[noreturn]] void trap(unsigned slot);

  // Whether memory a module hands a service lies in a loaded module's image,
  // and whether the host may write there.
  bool module_memory(const void* address, size_t bytes) const;
  bool module_writable(const void* address, size_t bytes) const;

  // Services, as the table's entries call them.
  void lookup_var(MODULE_VAR* var);
  void initialize_var(MODULE_VAR* var);

 private:
  void store(UINT32 token, VAR_VALUE value);
  const VAR_VALUE* large_var(UINT32 token) const;  // null when unset
  [[gnu::cold, gnu::noinline]] void foreign_var(const char* service, const MODULE_VAR* var);
  [[gnu::noinline]] void trace_var(const char* service, const MODULE_VAR* var);

  PANELS panels_;
  // Host variables by token. Tokens are small numbers: those are kept in a
  // table indexed by the token, so that a callback's lookup_var costs no
  // search; any larger one goes to the map.
  std::vector<VAR_VALUE> small_vars_;
  std::map<UINT32, VAR_VALUE> vars_;
  std::vector<TraceEntry> trace_;
  std::vector<KeyEvent> events_;
  std::vector<std::string> problems_;
  std::vector<size_t> occurrences_;
  std::unordered_map<std::string, size_t> problem_index_;
  std::vector<Gauge*> gauges_;
  Gauge* active_ = nullptr;
  CallsInProgress calls_;
  bool tracing_ = true;
};

// Calls into a module with `gauge` active, restoring the previous one after.
class ActiveGauge {
 public:
  ActiveGauge(Host& host, Gauge* gauge) : host_(host), previous_(host.active()) { host.set_active(gauge); }
  ~ActiveGauge() { host_.set_active(previous_); }
  ActiveGauge(const ActiveGauge&) = delete;
  ActiveGauge& operator=(const ActiveGauge&) = delete;

 private:
  Host& host_;
  Gauge* previous_;
};

}  // namespace gaugehost
