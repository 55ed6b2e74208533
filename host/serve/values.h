// Host variables as the page and scripts send them: text, read into the
// values the workers are sent by the rules the command line reads them by
// (runtime/variable_text.h), and refused with a reason the client is shown.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/serve/worker_protocol.h"

namespace gaugehost::serve {

// A request the server refuses with 400, saying why.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& what) : std::runtime_error(what) {}
};

// The token a request names: a decimal number, or a name of the shared
// table's ("heading", "rocket_count").
uint32_t token_of(const std::string& name);

// `text` for the host variable `token`, as a worker is sent it: a number
// ("nan", "inf" included) or one in a unit of the table's; a RequestError
// for token 0, for what is not a value, and for a fraction or a number
// beyond 32 bits where the gauges read a whole number.
VarSetting setting_of(uint32_t token, const std::string& text);

}  // namespace gaugehost::serve
