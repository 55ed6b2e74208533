// What a gauge is driven with between its frames: host variables set and
// clicks, in the order a command was given them.
#pragma once

#include <variant>

#include "frame/records/abi.h"

namespace gaugehost {

class Gauge;
class Host;

// A host variable to set; `whole` for variables the gauges read as a signed
// 32-bit integer.
struct Setting {
  UINT32 token = 0;
  double value = 0;
  bool whole = false;
};

// A click at a background pixel.
struct Click {
  SINT32 x = 0;
  SINT32 y = 0;
};

using Action = std::variant<Setting, Click>;

void apply(Host& host, const Setting& setting);
void apply(Gauge& gauge, const Action& action);

}  // namespace gaugehost
