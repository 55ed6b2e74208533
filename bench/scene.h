// The gauges as the benchmark drives them: the four modules and the empty
// fixture loaded into one host, started, given host values that take their
// usual paths, and the functions they hand the host, found through their
// records and called exactly as the host calls them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module/library.h"
#include "host/runtime/gauge.h"
#include "host/runtime/host.h"

namespace bench {

// A host service a module function calls, with the arguments it passed.
struct ServiceCall {
  enum class Service { LookupVar, InitializeVar, TriggerKeyEvent };
  std::string name;
  Service service = Service::LookupVar;
  MODULE_VAR* var = nullptr;  // the variable services' argument
  UINT32 event = 0;           // trigger_key_event's
  UINT32 value = 0;

  // The same call made directly through the host's service table.
  void call(PANELS& panels) const {
    switch (service) {
      case Service::LookupVar:
        panels.lookup_var(var);
        break;
      case Service::InitializeVar:
        panels.initialize_var(var);
        break;
      case Service::TriggerKeyEvent:
        panels.trigger_key_event(event, value);
        break;
    }
  }
};

// One module function, reached through the record that names it.
struct ModuleFunction {
  enum class Kind { Element, Text, Mouse };
  std::string name;
  Kind kind = Kind::Element;
  ELEMENT_CALLBACK* element = nullptr;  // the record's callback field
  MODULE_VAR* var = nullptr;            // its argument
  ELEMENT_STRING* string = nullptr;     // a text callback's record
  const MOUSERECT* area = nullptr;      // a mouse function's record
  std::vector<ServiceCall> services;    // the host services one call of it makes

  // One call, as the host makes it, the pointer read from the record.
  double call() const {
    switch (kind) {
      case Kind::Element:
        return (*element)(var);
      case Kind::Text:
        return string->callback(string->source[0].value.f);
      case Kind::Mouse: {
        PIXPOINT point{area->box.x, area->box.y};
        return area->function(&point, MOUSE_LEFT_SINGLE);
      }
    }
    return 0.0;
  }
};

const char* kind_name(ModuleFunction::Kind kind);

struct GaugeScene {
  std::string module;
  std::unique_ptr<gaugehost::Gauge> gauge;
  std::vector<ModuleFunction> functions;  // tree order, then mouse list order
};

class Scene {
 public:
  // Loads <module_dir>/<module>.so for each module and the empty fixture.
  Scene(const std::string& module_dir, const std::vector<std::string>& modules);
  ~Scene();

  gaugehost::Host& host() { return host_; }
  std::vector<GaugeScene>& gauges() { return gauges_; }
  GaugeScene& gauge(const std::string& module);

  // The empty function of each kind.
  const ModuleFunction& empty(ModuleFunction::Kind kind) const;
  // An element callback doing nothing under the modules' x87 guard.
  const ModuleFunction& guarded() const { return guarded_; }

  // Puts every gauge back into the state it is measured in (a benchmark of a
  // button changes the selection or the power), updated once, the trace off
  // and the logs empty.
  void prepare();

 private:
  gaugehost::Host host_;
  std::vector<GaugeScene> gauges_;
  std::unique_ptr<gaugehost::ModuleLibrary> empty_library_;
  std::vector<ModuleFunction> empty_;
  ModuleFunction guarded_;
};

}  // namespace bench
