/*
 * Looks up how a host variable is to be controlled, and writes the host variable and key event
 * tables as JSON objects.
 */
#include "host/serve/token_controls.h"

#include "frame/records/host_variables.h"
#include "frame/records/key_events.h"
#include "host/serve/json.h"

namespace gaugehost::serve {

TokenControl token_control(uint32_t token) {
  if (const HOST_VARIABLE* v = host_variable(token))
    return {v->label, v->unit, v->min, v->max, v->step, v->per_unit, v->toggle, v->whole};
  // A token missing from the table still gets a usable control: token 70000 is labelled "token
  // 70000", without a unit, from -1000 to 1000 in steps of 1.
  return {"token " + std::to_string(token), "", -1000, 1000, 1, 1, false, false};
}

std::string host_variables_json() {
  std::string out = "{";
  for (const HOST_VARIABLE& v : HOST_VARIABLES) {
    if (out.size() > 1) out += ",";
    out += json_string(v.key);
    out += ":{\"token\":" + std::to_string(v.token) + ",\"label\":" + json_string(v.label) +
           ",\"unit\":" + json_string(v.unit) + ",\"per_unit\":" + json_number(v.per_unit) + "}";
  }
  return out + "}";
}

std::string key_events_json() {
  std::string out = "{";
  for (const KEY_EVENT_NAME& e : KEY_EVENTS) {
    if (out.size() > 1) out += ",";
    // JSON allows only strings as member names, so the numeric id is quoted.
    out += '"';
    out += std::to_string(e.id);
    out += "\":";
    out += json_string(e.name);
  }
  return out + "}";
}

}  // namespace gaugehost::serve
