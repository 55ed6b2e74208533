// The services the host offers a module, written into its table.
#pragma once

#include "frame/panels/panels.h"

namespace gaugehost {

// Every slot of `table`: the services the host offers, and a trap in each
// slot it does not.
void fill_services(PANELS& table);

}  // namespace gaugehost
