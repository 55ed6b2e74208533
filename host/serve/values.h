// Host variables as the page sends them: text, read into the values the
// workers are sent, and refused with a reason the page is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/serve/worker_protocol.h"

namespace gaugehost::serve {

// A request the server refuses with 400, saying why.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& what) : std::runtime_error(what) {}
};

// A value the page may set: a number, "nan", "inf", "-inf".
std::optional<double> parse_value(const std::string& text);

// `text` for the host variable `token`, as a worker is sent it: a
// RequestError for token 0, for what is not a value, and for a fraction or
// a number beyond 32 bits where the gauges read a whole number.
VarSetting setting_of(uint32_t token, const std::string& text);

}  // namespace gaugehost::serve
