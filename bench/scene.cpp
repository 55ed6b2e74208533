/*
 * Loads each module into one host as a gauge, starts and updates it, then walks its element
 * records and mouse list for the functions it hands over. Each function found is called once under
 * the host's trace, which yields the service calls that can later be repeated on their own. The
 * empty library supplies do-nothing functions of the same kinds. All functions are kept as
 * pointers into the modules' records, so the gauges and the library must outlive them. The traced
 * calls change the gauges' state, so construction ends with prepare(), which sets the host values,
 * the navigator and the logs again.
 */
#include "bench/scene.h"

#include <map>
#include <stdexcept>

#include "frame/records/host_variables.h"
#include "host/runtime/gauge_life.h"

namespace bench {

using gaugehost::Gauge;
using Kind = ModuleFunction::Kind;

namespace {

// The modules' own names for their functions, in the order the records
// reach them; a module that has changed gets plain names instead.
const std::map<std::string, std::vector<std::string>> FUNCTION_NAMES = {
    {"wayhelm", {"distance_cb", "name_cb", "bearing_cb", "power_button", "previous_button", "next_button"}},
    {"merrowdial", {"flap_lit_face_cb", "flap_needle_cb", "flap_lever_mouse"}},
    {"rockets", {"rocket_count_cb"}},
    {"ostrevane", {"compass_needle_cb"}},
};

// Host values for the usual paths: the aircraft at waypoint 74's position
// with waypoint 44 selected (a distance of 67, so the whole-number text), the
// flaps half out with the face lit, seven rockets, a heading of 30 degrees.
void set_values(gaugehost::Host& host) {
  host.set_var(HOST_VAR_LATITUDE, -1000545.0);
  host.set_var(HOST_VAR_LONGITUDE, 1898153506.0 * 65536.0);
  host.set_var(HOST_VAR_HEADING, 30.0);
  host.set_var(HOST_VAR_FLAP_POSITION, 8192.0);
  host.set_var(HOST_VAR_PANEL_LIGHT, 1.0);
  host.set_var(HOST_VAR_ROCKET_COUNT, 7.0);
  host.set_var_int(HOST_VAR_WHOLE_NUMBER, 0);
}

// Position alone ties a function to its name: elements in the order gauge.elements() gives them,
// then the mouse list. A change to the order of either walk, or to which records are skipped, must
// be matched in FUNCTION_NAMES.
std::vector<ModuleFunction> functions_of(const std::string& module, const Gauge& gauge) {
  std::vector<ModuleFunction> found;
  for (const gaugehost::ElementState& s : gauge.elements()) {
    ELEMENT_HEADER* e = s.element;
    switch (e->kind) {
      case ELEMENT_KIND_NEEDLE: {
        auto* needle = reinterpret_cast<ELEMENT_NEEDLE*>(e);
        // The address of the callback field is stored, not the callback, so that each later call
        // reads the pointer from the record as the host does.
        if (needle->callback)
          found.push_back({.kind = Kind::Element, .element = &needle->callback, .var = &needle->source});
        break;
      }
      case ELEMENT_KIND_ICON: {
        auto* icon = reinterpret_cast<ELEMENT_ICON*>(e);
        if (icon->callback)
          found.push_back({.kind = Kind::Element, .element = &icon->callback, .var = &icon->source});
        break;
      }
      case ELEMENT_KIND_SPRITE: {
        auto* sprite = reinterpret_cast<ELEMENT_SPRITE*>(e);
        // One sprite can give several functions, one for each group that has a callback.
        for (SPRITE_SOURCE& group : sprite->group)
          if (group.callback)
            found.push_back({.kind = Kind::Element, .element = &group.callback, .var = &group.source});
        break;
      }
      case ELEMENT_KIND_STRING: {
        auto* string = reinterpret_cast<ELEMENT_STRING*>(e);
        // The whole record is kept here, since call() passes the present value of source[0] as
        // well as reading the callback.
        if (string->callback) found.push_back({.kind = Kind::Text, .string = string});
        break;
      }
      default:
        break;
    }
  }
  for (const MOUSERECT* area : gauge.mouse_list())
    if (area->type == MOUSE_CHILD && area->function != nullptr)
      found.push_back({.kind = Kind::Mouse, .area = area});

  auto names = FUNCTION_NAMES.find(module);
  // Names are used only when their count matches what was found. Otherwise the number runs on
  // across the kinds: a mouse function found third is "mouse function 3". For wayhelm such plain
  // names also make prepare_navigator() throw, as it looks up its buttons by name.
  const bool known = names != FUNCTION_NAMES.end() && names->second.size() == found.size();
  for (size_t i = 0; i < found.size(); ++i)
    found[i].name =
        known ? names->second[i] : std::string(kind_name(found[i].kind)) + " " + std::to_string(i + 1);
  return found;
}

template <typename T>
T& exported(const gaugehost::ModuleLibrary& library, const char* name) {
  // The symbol carries no type, so T must be the record type the library really exports under that
  // name.
  auto* record = static_cast<T*>(library.symbol(name));
  if (record == nullptr) throw std::runtime_error(library.path() + " exports no " + name);
  return *record;
}

// The host services one call of `f` makes, from the host's trace of it.
std::vector<ServiceCall> services_of(gaugehost::Host& host, Gauge& gauge, const ModuleFunction& f) {
  // Emptied first, so that the trace read below holds this one call and nothing from the start,
  // the updates or the function before.
  host.clear_log();
  host.set_tracing(true);
  {
    gaugehost::ActiveGauge active(host, &gauge);
    f.call();
  }
  host.set_tracing(false);
  std::vector<ServiceCall> calls;
  for (const gaugehost::TraceEntry& entry : host.trace()) {
    if (entry.direction != gaugehost::TraceEntry::Direction::ModuleToHost) continue;
    ServiceCall call;
    call.name = entry.name;
    // The number of arguments is checked along with the name, so args is never indexed past its
    // end; a known service with another count ends in the throw below.
    if (entry.name == "trigger_key_event" && entry.args.size() == 2) {
      call.service = ServiceCall::Service::TriggerKeyEvent;
      call.event = static_cast<UINT32>(entry.args[0]);
      call.value = static_cast<UINT32>(entry.args[1]);
    } else if ((entry.name == "lookup_var" || entry.name == "initialize_var") && entry.args.size() == 1) {
      call.service =
          entry.name == "lookup_var" ? ServiceCall::Service::LookupVar : ServiceCall::Service::InitializeVar;
      // The trace holds the argument as a number; turned back into a pointer, it names the
      // variable that ServiceCall::call() passes again, which must therefore still exist then.
      call.var = reinterpret_cast<MODULE_VAR*>(static_cast<uintptr_t>(entry.args[0]));
    } else {
      // Leaving the call out instead would make the repeated services cheaper than those the
      // function really uses.
      throw std::runtime_error(f.name + " calls the host's " + entry.name +
                               ", which the benchmark cannot repeat");
    }
    calls.push_back(call);
  }
  host.clear_log();
  return calls;
}

// Clicks the middle of the area: x 10 and width 24 give 22.
void click(Gauge& gauge, const MOUSERECT& area) {
  gauge.click(area.box.x + area.box.width / 2, area.box.y + area.box.height / 2);
}

// The navigator at waypoint 44 with its display on. The selection lives in
// the name string's token-0 variable; the display is dark while the distance
// string is hidden.
void prepare_navigator(GaugeScene& scene) {
  Gauge& gauge = *scene.gauge;
  ELEMENT_STRING* distance = nullptr;
  ELEMENT_STRING* name = nullptr;
  // The string whose first source has token 0 is the name; any other string is taken for the
  // distance, the last one if there are several.
  for (const gaugehost::ElementState& s : gauge.elements()) {
    if (s.element->kind != ELEMENT_KIND_STRING) continue;
    auto* string = reinterpret_cast<ELEMENT_STRING*>(s.element);
    (string->source[0].token == 0 ? name : distance) = string;
  }
  const MOUSERECT* power = nullptr;
  const MOUSERECT* next = nullptr;
  for (const ModuleFunction& f : scene.functions) {
    if (f.name == "power_button") power = f.area;
    if (f.name == "next_button") next = f.area;
  }
  if (distance == nullptr || name == nullptr || power == nullptr || next == nullptr)
    throw std::runtime_error("wayhelm: not the navigator's records");
  // Pressed only until the selection reads 44, so a navigator already there gets no click. At most
  // 103 presses are made before the throw, which keeps a button that never reaches 44 from looping
  // for ever.
  for (int presses = 0; name->source[0].value.f != 44.0; ++presses) {
    if (presses > 102) throw std::runtime_error("wayhelm: the next button does not reach waypoint 44");
    click(gauge, *next);
  }
  // The flag is read after an update, so that it reflects the present state. Power is pressed only
  // if the string is hidden, since a press with the display on could turn it off; the second
  // update then lets the gauge take up the change.
  gauge.update();
  if ((distance->header.image_flags & IMAGE_HIDDEN) != 0) {
    click(gauge, *power);
    gauge.update();
  }
}

}  // namespace

// The text also forms the plain names that functions_of() gives.
const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Element:
      return "element callback";
    case Kind::Text:
      return "text callback";
    case Kind::Mouse:
      return "mouse function";
  }
  return "function";
}

Scene::Scene(const std::string& module_dir, const std::vector<std::string>& modules) {
  // Set before any module is loaded, so that the start and first update of each gauge already see
  // these values.
  set_values(host_);
  for (const std::string& module : modules) {
    GaugeScene scene;
    scene.module = module;
    scene.gauge = std::make_unique<Gauge>(host_, module_dir + "/" + module + ".so");
    gaugehost::GaugeLife(*scene.gauge).start();
    scene.gauge->update();
    scene.functions = functions_of(module, *scene.gauge);
    // These are real calls: the buttons among them change the selection or the power, which
    // prepare() below puts right.
    for (ModuleFunction& f : scene.functions) f.services = services_of(host_, *scene.gauge, f);
    // Moving the scene leaves the Gauge where it is, behind its unique_ptr.
    gauges_.push_back(std::move(scene));
  }
  empty_library_ = gaugehost::ModuleLibrary::open(module_dir + "/bench_empty.so");
  auto& needle = exported<ELEMENT_NEEDLE>(*empty_library_, "empty_needle");
  auto& string = exported<ELEMENT_STRING>(*empty_library_, "empty_string");
  auto& area = exported<MOUSERECT>(*empty_library_, "empty_mouse_area");
  empty_.push_back({.name = "empty element callback",
                    .kind = Kind::Element,
                    .element = &needle.callback,
                    .var = &needle.source});
  empty_.push_back({.name = "empty text callback", .kind = Kind::Text, .string = &string});
  // Kept out of empty_: it is an element callback too, and empty() tells its entries apart by kind
  // alone.
  auto& guarded = exported<ELEMENT_NEEDLE>(*empty_library_, "guarded_needle");
  guarded_ = {.name = "guarded element callback",
              .kind = Kind::Element,
              .element = &guarded.callback,
              .var = &guarded.source};
  empty_.push_back({.name = "empty mouse function", .kind = Kind::Mouse, .area = &area});
  prepare();
}

Scene::~Scene() {
  // Done in the destructor's body, while the host and the gauges, both members, still exist.
  for (GaugeScene& scene : gauges_) gaugehost::GaugeLife(*scene.gauge).stop();
}

GaugeScene& Scene::gauge(const std::string& module) {
  for (GaugeScene& scene : gauges_)
    if (scene.module == module) return scene;
  throw std::runtime_error("no gauge " + module);
}

const ModuleFunction& Scene::empty(Kind kind) const {
  for (const ModuleFunction& f : empty_)
    if (f.kind == kind) return f;
  throw std::runtime_error("no empty function of that kind");
}

// The order matters: tracing goes off before the updates so that they are not traced, the host
// values are set before the gauges read them, and the logs are cleared last, after the clicks and
// updates that may write to them.
void Scene::prepare() {
  host_.set_tracing(false);
  set_values(host_);
  for (GaugeScene& scene : gauges_) {
    if (scene.module == "wayhelm") prepare_navigator(scene);
    scene.gauge->update();
  }
  host_.clear_log();
}

}  // namespace bench
