/*
 * Passes one action on to its target, a setting to the gauge's host and a click to the gauge
 * itself, with whole settings cut to a signed 32-bit integer.
 */
#include "host/runtime/actions.h"

#include "host/runtime/gauge.h"
#include "host/runtime/host.h"

namespace gaugehost {

void apply(Host& host, const Setting& setting) {
  if (setting.whole)
    host.set_var_int(setting.token, static_cast<SINT32>(setting.value));
  else
    host.set_var(setting.token, setting.value);
}

void apply(Gauge& gauge, const Action& action) {
  if (const auto* setting = std::get_if<Setting>(&action)) return apply(gauge.host(), *setting);
  const Click& click = std::get<Click>(action);
  gauge.click(click.x, click.y);
}

}  // namespace gaugehost
