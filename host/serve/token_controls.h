// How the page offers a host variable: a slider over a range that suits
// what the token means, in the units a pilot thinks in, and the exact value
// the host holds.
#pragma once

#include <cstdint>
#include <string>

namespace gaugehost::serve {

struct TokenControl {
  std::string label;
  std::string unit;  // of the slider
  double min = 0;    // the slider's range, in `unit`
  double max = 0;
  double step = 1;
  double per_unit = 1;  // the host's value for one `unit`
  bool toggle = false;  // off (0) or on (1)
  bool whole = false;   // read by the gauges as a signed 32-bit integer
};

// Any token: those of the shared table (frame/records/host_variables.h),
// else a plain number.
TokenControl token_control(uint32_t token);

// The shared table as the page reads it: each variable by its key, with its
// token, name, unit and the host's value for one unit, so that the page
// speaks of the position and the heading without knowing their tokens.
std::string host_variables_json();
// The names of the key events the project knows, by id in decimal, for the
// page's event log.
std::string key_events_json();

}  // namespace gaugehost::serve
