#include "host/runtime/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "host/base/address.h"
#include "host/base/error.h"
#include "host/runtime/gauge.h"

namespace gaugehost {

namespace {

Host* the_host = nullptr;

// Tokens below this are kept in the host's table rather than its map.
constexpr UINT32 SMALL_TOKENS = 4096;

// Reports and traces are out of line: the services run every frame, and
// their common path stays a few instructions long.
[[gnu::cold, gnu::noinline]] void no_gauge(const char* service, const void* given, const char* what) {
  Host::current().problem(std::string(service) + " called with " + hex(address_bits(given)) +
                          ", which is no loaded gauge's " + what);
}

[[gnu::noinline]] void write_note(Host& host, const char* service, std::initializer_list<uint64_t> words) {
  host.trace_call(TraceEntry::Direction::ModuleToHost, service, words);
}

Gauge* gauge_for(ELEMENT_HEADER* root, const char* service) {
  Gauge* gauge = Host::current().gauge_of(root);
  if (gauge == nullptr) [[unlikely]]
    no_gauge(service, root, "element");
  return gauge;
}

template <typename... Words>
void note(const char* service, Words... words) {
  Host& host = Host::current();
  if (host.tracing()) [[unlikely]]
    write_note(host, service, {static_cast<uint64_t>(words)...});
}

void GAUGE_CALL element_list_query(ELEMENT_HEADER* root) {
  note("element_list_query", address_bits(root));
  gauge_for(root, "element_list_query");
}
void GAUGE_CALL element_list_install(ELEMENT_HEADER* root, RESOURCE_HANDLE resources) {
  note("element_list_install", address_bits(root), resources);
  if (Gauge* g = gauge_for(root, "element_list_install")) g->on_install(root, resources);
}
void GAUGE_CALL element_list_initialize(ELEMENT_HEADER* root) {
  note("element_list_initialize", address_bits(root));
  gauge_for(root, "element_list_initialize");
}
void GAUGE_CALL element_list_update(ELEMENT_HEADER* root) {
  note("element_list_update", address_bits(root));
  if (Gauge* g = gauge_for(root, "element_list_update")) g->on_update(root);
}
void GAUGE_CALL element_list_generate(ELEMENT_HEADER* root, UINT32 phase) {
  note("element_list_generate", address_bits(root), phase);
  gauge_for(root, "element_list_generate");
}
void GAUGE_CALL element_list_plot(ELEMENT_HEADER* root) {
  note("element_list_plot", address_bits(root));
  gauge_for(root, "element_list_plot");
}
void GAUGE_CALL element_list_kill(ELEMENT_HEADER* root) {
  note("element_list_kill", address_bits(root));
  if (Gauge* g = gauge_for(root, "element_list_kill")) g->on_kill(root);
}

Gauge* gauge_for(GAUGEHDR* header, const char* service) {
  Gauge* gauge = Host::current().gauge_of(header);
  if (gauge == nullptr) [[unlikely]]
    no_gauge(service, header, "header");
  return gauge;
}

void GAUGE_CALL mouse_list_install(const MOUSERECT* list, GAUGEHDR* header, IMAGE_SIZE* size) {
  note("mouse_list_install", address_bits(list), address_bits(header), address_bits(size));
  if (Gauge* g = gauge_for(header, "mouse_list_install")) g->on_mouse_install(list, size);
}
void GAUGE_CALL mouse_list_register(const MOUSERECT* list, GAUGEHDR* header) {
  note("mouse_list_register", address_bits(list), address_bits(header));
  if (Gauge* g = gauge_for(header, "mouse_list_register")) g->on_mouse_register(list, true);
}
void GAUGE_CALL mouse_list_unregister(const MOUSERECT* list, GAUGEHDR* header) {
  note("mouse_list_unregister", address_bits(list), address_bits(header));
  if (Gauge* g = gauge_for(header, "mouse_list_unregister")) g->on_mouse_register(list, false);
}
void GAUGE_CALL trigger_key_event(UINT32 event_id, UINT32 value) {
  note("trigger_key_event", event_id, value);
  Host::current().send_event(event_id, value, true);
}
void GAUGE_CALL initialize_var_service(MODULE_VAR* var) { Host::current().initialize_var(var); }
void GAUGE_CALL lookup_var_service(MODULE_VAR* var) { Host::current().lookup_var(var); }

template <unsigned SLOT>
void GAUGE_CALL trap() {
  Host::current().trap(SLOT);
}

template <unsigned... SLOTS>
void fill_traps(PANELS& table, std::integer_sequence<unsigned, SLOTS...>) {
  HOST_SLOT* slots = reinterpret_cast<HOST_SLOT*>(&table);
  ((slots[SLOTS] = trap<SLOTS>), ...);
}

}  // namespace

Host::Host() {
  if (the_host != nullptr) throw HostError("only one host may exist at a time");
  the_host = this;
  fill_traps(panels_, std::make_integer_sequence<unsigned, PANELS_SLOT_COUNT>());
  panels_.element_list_query = element_list_query;
  panels_.element_list_install = element_list_install;
  panels_.element_list_initialize = element_list_initialize;
  panels_.element_list_update = element_list_update;
  panels_.element_list_generate = element_list_generate;
  panels_.element_list_plot = element_list_plot;
  panels_.element_list_kill = element_list_kill;
  panels_.mouse_list_install = mouse_list_install;
  panels_.mouse_list_register = mouse_list_register;
  panels_.mouse_list_unregister = mouse_list_unregister;
  panels_.trigger_key_event = trigger_key_event;
  panels_.initialize_var = initialize_var_service;
  panels_.lookup_var = lookup_var_service;
}

Host::~Host() { the_host = nullptr; }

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
  v.f = 0.0;
  v.i = value;
  store(token, v);
}

void Host::store(UINT32 token, VAR_VALUE value) {
  if (token >= SMALL_TOKENS) {
    vars_[token] = value;
    return;
  }
  if (token >= small_vars_.size()) small_vars_.resize(token + 1, VAR_VALUE{});
  small_vars_[token] = value;
}

const VAR_VALUE* Host::large_var(UINT32 token) const {
  auto found = vars_.find(token);
  return found != vars_.end() ? &found->second : nullptr;
}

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

Gauge* Host::gauge_of(const GAUGEHDR* header) const {
  for (Gauge* g : gauges_)
    if (&g->header() == header) return g;
  return nullptr;
}

Gauge* Host::gauge_of(const ELEMENT_HEADER* element) const {
  // A gauge's routines hand over its own root: the gauge being called is
  // asked first, so a panel of many gauges costs no search per frame.
  if (active_ != nullptr && active_->root() == element) return active_;
  for (Gauge* g : gauges_)
    if (g->root() == element || g->state(element) != nullptr) return g;
  return nullptr;
}

void Host::trap(unsigned slot) {
  trace_call(TraceEntry::Direction::ModuleToHost, "slot " + std::to_string(slot), {},
             "not a service of this host");
  fprintf(stderr, "gaugehost: %s called host service slot %u, which the host does not offer\n",
          active_ ? active_->name().c_str() : "a module", slot);
  fflush(stderr);
  std::_Exit(TRAP_EXIT_STATUS);
}

bool Host::module_writable(const void* address, size_t bytes) const {
  if (active_ != nullptr && active_->library().writable(address, bytes)) return true;
  return std::any_of(gauges_.begin(), gauges_.end(),
                     [&](Gauge* g) { return g->library().writable(address, bytes); });
}

bool Host::module_memory(const void* address, size_t bytes) const {
  // Nearly always the memory of the gauge being called: asked first.
  if (active_ != nullptr && active_->holds(address, bytes)) return true;
  return std::any_of(gauges_.begin(), gauges_.end(),
                     [&](const Gauge* g) { return g->holds(address, bytes); });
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
  if (!module_writable(var, sizeof(MODULE_VAR))) [[unlikely]]
    return foreign_var("lookup_var", var);
  if (tracing_) [[unlikely]]
    trace_var("lookup_var", var);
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
