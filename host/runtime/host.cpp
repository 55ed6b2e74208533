/*
 * Keeps the one live host's state: variables by token, the trace, key events, problems and the
 * attached gauges. Module services come back through the single host pointer, which the
 * constructor sets and the destructor clears. A value set by the host goes into a table or a map
 * by the size of its token, and lookup_var or initialize_var later copies it into the module's
 * record, once that record is known to be writable module memory. Refused records end up in the
 * problem list.
 */
#include "host/runtime/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "host/base/address.h"
#include "host/base/error.h"
#include "host/runtime/services.h"

namespace gaugehost {

namespace {

Host* the_host = nullptr;

// Tokens below this are kept in the host's table rather than its map.
constexpr UINT32 SMALL_TOKENS = 4096;

}  // namespace

Host::Host() {
  if (the_host != nullptr) throw HostError("only one host may exist at a time");
  the_host = this;
  fill_services(panels_);
}

Host::~Host() { the_host = nullptr; }

// _Exit runs no destructors or exit handlers, since the host state they might rely on is already
// gone.
Host& Host::current() {
  if (the_host == nullptr) {
    fputs("gaugehost: a module called the host after it was gone\n", stderr);
    std::_Exit(TRAP_EXIT_STATUS);
  }
  return *the_host;
}

void Host::set_var(UINT32 token, FLOAT64 value) {
  VAR_VALUE v{};
  v.f = value;
  store(token, v);
}

void Host::set_var_int(UINT32 token, SINT32 value) {
  VAR_VALUE v{};
  // Clears all eight bytes before the integer is written, because copy_var hands the module all
  // eight.
  v.f = 0.0;
  v.i = value;
  store(token, v);
}

void Host::store(UINT32 token, VAR_VALUE value) {
  if (token >= SMALL_TOKENS) {
    vars_[token] = value;
    return;
  }
  // Growing fills the gap with zeros: token 100 on an empty table makes 101 entries, and tokens 0
  // to 99 read as unset. The table never exceeds SMALL_TOKENS entries, so copy_var's size test
  // sends every larger token to the map.
  if (token >= small_vars_.size()) small_vars_.resize(token + 1, VAR_VALUE{});
  small_vars_[token] = value;
}

const VAR_VALUE* Host::large_var(UINT32 token) const {
  auto found = vars_.find(token);
  return found != vars_.end() ? &found->second : nullptr;
}

// The three problem containers must be emptied together: problem_index_ holds positions in the
// other two.
void Host::clear_log() {
  trace_.clear();
  events_.clear();
  problems_.clear();
  occurrences_.clear();
  problem_index_.clear();
}

void Host::trace_call(TraceEntry::Direction direction, std::string name, std::vector<uint64_t> args,
                      std::string note) {
  if (!tracing_) return;
  trace_.push_back(TraceEntry{direction, std::move(name), std::move(args), std::move(note)});
}

void Host::problem(const std::string& text) {
  // A fault that recurs every update is one problem, however often it comes.
  const auto [found, added] = problem_index_.try_emplace(text, problems_.size());
  if (!added) {
    ++occurrences_[found->second];
    return;
  }
  problems_.push_back(text);
  occurrences_.push_back(1);
}

std::vector<std::string> Host::problem_lines(size_t first) const {
  std::vector<std::string> lines;
  for (size_t i = first; i < problems_.size(); ++i)
    lines.push_back(occurrences_[i] == 1 ? problems_[i]
                                         : problems_[i] + " (" + std::to_string(occurrences_[i]) + " times)");
  return lines;
}

void Host::send_event(UINT32 id, UINT32 value, bool from_module) {
  events_.push_back(KeyEvent{id, value, from_module});
}

void Host::attach(Gauge* gauge) { gauges_.push_back(gauge); }

void Host::detach(Gauge* gauge) {
  gauges_.erase(std::remove(gauges_.begin(), gauges_.end(), gauge), gauges_.end());
  if (active_ == gauge) active_ = nullptr;
}

void Host::foreign_var(const char* service, const MODULE_VAR* var) {
  if (module_memory(var, sizeof(MODULE_VAR)))
    problem(std::string(service) + " was given " + hex(address_bits(var)) +
            ", which lies in read-only data of a module, where the host cannot write its value");
  else
    problem(std::string(service) + " was given " + hex(address_bits(var)) +
            ", which lies in no loaded module");
}

void Host::trace_var(const char* service, const MODULE_VAR* var) {
  trace_call(TraceEntry::Direction::ModuleToHost, service, {reinterpret_cast<uintptr_t>(var)},
             "token " + std::to_string(var->token));
}

void Host::lookup_var(MODULE_VAR* var) {
  // This comes first because trace_var and the copy both dereference var.
  if (!module_writable(var, sizeof(MODULE_VAR))) [[unlikely]]
    return foreign_var("lookup_var", var);
  // Tested here as well as in trace_call, so that an untraced lookup builds no strings.
  if (tracing_) [[unlikely]]
    trace_var("lookup_var", var);
  // Token 0 names no variable, and the record's value stays as it was.
  if (var->token != 0) copy_var(var->token, &var->value);
}

void Host::initialize_var(MODULE_VAR* var) {
  if (!module_writable(var, sizeof(MODULE_VAR))) [[unlikely]]
    return foreign_var("initialize_var", var);
  if (tracing_) [[unlikely]]
    trace_var("initialize_var", var);
  if (var->token != 0) copy_var(var->token, &var->value);
}

}  // namespace gaugehost
