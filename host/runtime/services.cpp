// The service table's entries: each finds the gauge a call is for and hands
// it over. Apart from the host itself, as they are the one place that knows
// both the host and its gauges.
#include "host/runtime/services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "host/base/address.h"
#include "host/runtime/gauge.h"
#include "host/runtime/host.h"

namespace gaugehost {

namespace {

// Reports and traces are out of line: the services run every frame, and
// their common path stays a few instructions long.
[[gnu::cold, gnu::noinline]] void no_gauge(const char* service, const void* given, const char* what) {
  // The text is built only here, on the failing path, so a call that finds its gauge makes no
  // strings.
  Host::current().problem(std::string(service) + " called with " + hex(address_bits(given)) +
                          ", which is no loaded gauge's " + what);
}

[[gnu::noinline]] void write_note(Host& host, const char* service, std::initializer_list<uint64_t> words) {
  host.trace_call(TraceEntry::Direction::ModuleToHost, service, words);
}

// Finds the gauge by element and reports a miss itself, so a service only has to test for null
// before going on. Services that have nothing to pass to the gauge call it for the check alone.
Gauge* gauge_for(ELEMENT_HEADER* root, const char* service) {
  Gauge* gauge = Host::current().gauge_of(root);
  if (gauge == nullptr) [[unlikely]]
    no_gauge(service, root, "element");
  return gauge;
}

// Each service calls this before its lookup, so a call with an unknown root or header still shows
// in the trace. Pointers must come through address_bits, since static_cast does not turn a pointer
// into an integer.
template <typename... Words>
void note(const char* service, Words... words) {
  Host& host = Host::current();
  if (host.tracing()) [[unlikely]]
    write_note(host, service, {static_cast<uint64_t>(words)...});
}

// The gauge found is not used: the lookup only gets an unknown root reported.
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
// The phase goes into the trace and nowhere else; the gauge is not told of it.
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

// The overload for the mouse services, which are given a gauge header instead of an element; the
// argument's type picks between the two.
Gauge* gauge_for(GAUGEHDR* header, const char* service) {
  Gauge* gauge = Host::current().gauge_of(header);
  if (gauge == nullptr) [[unlikely]]
    no_gauge(service, header, "header");
  return gauge;
}

// The header only serves to find the gauge; the list and the size go on to it as the module gave
// them.
void GAUGE_CALL mouse_list_install(const MOUSERECT* list, GAUGEHDR* header, IMAGE_SIZE* size) {
  note("mouse_list_install", address_bits(list), address_bits(header), address_bits(size));
  if (Gauge* g = gauge_for(header, "mouse_list_install")) g->on_mouse_install(list, size);
}
void GAUGE_CALL mouse_list_register(const MOUSERECT* list, GAUGEHDR* header) {
  note("mouse_list_register", address_bits(list), address_bits(header));
  if (Gauge* g = gauge_for(header, "mouse_list_register")) g->on_mouse_register(list, true);
}
// Registering and unregistering share one gauge method, told apart by the flag: true above, false
// here.
void GAUGE_CALL mouse_list_unregister(const MOUSERECT* list, GAUGEHDR* header) {
  note("mouse_list_unregister", address_bits(list), address_bits(header));
  if (Gauge* g = gauge_for(header, "mouse_list_unregister")) g->on_mouse_register(list, false);
}
// The call carries neither a root nor a header, so there is no gauge to look up and it goes
// straight to the host.
void GAUGE_CALL trigger_key_event(UINT32 event_id, UINT32 value) {
  note("trigger_key_event", event_id, value);
  Host::current().send_event(event_id, value, true);
}
void GAUGE_CALL initialize_var_service(MODULE_VAR* var) { Host::current().initialize_var(var); }
void GAUGE_CALL lookup_var_service(MODULE_VAR* var) { Host::current().lookup_var(var); }

// A table slot is a bare function pointer and cannot say which slot was called, so each gets a
// function of its own with the number built in: trap<5> reports slot 5.
template <unsigned SLOT>
void GAUGE_CALL trap() {
  Host::current().trap(SLOT);
}

template <unsigned... SLOTS>
void fill_traps(PANELS& table, std::integer_sequence<unsigned, SLOTS...>) {
  // Treats the table as an array of slots, so PANELS must be at least PANELS_SLOT_COUNT entries of
  // HOST_SLOT's size, with nothing else between them.
  HOST_SLOT* slots = reinterpret_cast<HOST_SLOT*>(&table);
  ((slots[SLOTS] = trap<SLOTS>), ...);
}

}  // namespace

void fill_services(PANELS& table) {
  // Must run before the assignments below: it writes each slot, and run later it would replace the
  // services with traps. A slot without an assignment here keeps its trap, and calling it ends the
  // process.
  fill_traps(table, std::make_integer_sequence<unsigned, PANELS_SLOT_COUNT>());
  table.element_list_query = element_list_query;
  table.element_list_install = element_list_install;
  table.element_list_initialize = element_list_initialize;
  table.element_list_update = element_list_update;
  table.element_list_generate = element_list_generate;
  table.element_list_plot = element_list_plot;
  table.element_list_kill = element_list_kill;
  table.mouse_list_install = mouse_list_install;
  table.mouse_list_register = mouse_list_register;
  table.mouse_list_unregister = mouse_list_unregister;
  table.trigger_key_event = trigger_key_event;
  table.initialize_var = initialize_var_service;
  table.lookup_var = lookup_var_service;
}

Gauge* Host::gauge_of(const GAUGEHDR* header) const {
  // Matches the header's address, not its contents, so a copy of a header finds no gauge.
  for (Gauge* g : gauges_)
    if (&g->header() == header) return g;
  return nullptr;
}

Gauge* Host::gauge_of(const ELEMENT_HEADER* element) const {
  // A gauge's routines hand over its own root: the gauge being called is
  // asked first, so a panel of many gauges costs no search per frame.
  if (active_ != nullptr && active_->root() == element) return active_;
  // Reached for another gauge's element and also for an element below the active gauge's root,
  // which is recognised by the state its gauge holds for it.
  for (Gauge* g : gauges_)
    if (g->root() == element || g->state(element) != nullptr) return g;
  return nullptr;
}

void Host::trap(unsigned slot) {
  // Traced first, as nothing after this function runs. The arguments are left empty because a trap
  // does not know what its slot was called with.
  trace_call(TraceEntry::Direction::ModuleToHost, "slot " + std::to_string(slot), {},
             "not a service of this host");
  fprintf(stderr, "gaugehost: %s called host service slot %u, which the host does not offer\n",
          active_ ? active_->name().c_str() : "a module", slot);
  // _Exit need not flush open streams, so the message is pushed out by hand.
  fflush(stderr);
  // Ends the process without destructors or exit handlers, so control does not go back to a module
  // waiting for a result that the host cannot give.
  std::_Exit(TRAP_EXIT_STATUS);
}

// Memory of any gauge's library counts, not just the active one's; the active gauge is merely
// asked first.
bool Host::module_writable(const void* address, size_t bytes) const {
  if (active_ != nullptr && active_->library().writable(address, bytes)) return true;
  return std::any_of(gauges_.begin(), gauges_.end(),
                     [&](Gauge* g) { return g->library().writable(address, bytes); });
}

// Asks each gauge's holds(), where module_writable asks its library's writable().
bool Host::module_memory(const void* address, size_t bytes) const {
  // Nearly always the memory of the gauge being called: asked first.
  if (active_ != nullptr && active_->holds(address, bytes)) return true;
  return std::any_of(gauges_.begin(), gauges_.end(),
                     [&](const Gauge* g) { return g->holds(address, bytes); });
}

}  // namespace gaugehost
