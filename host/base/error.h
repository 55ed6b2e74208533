// The one error our host raises: a module, file or argument it cannot accept.
#pragma once

#include <stdexcept>
#include <string>

namespace gaugehost {

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace gaugehost
