// What the drawing library throws: a face or picture it cannot read or write.
#pragma once

#include <stdexcept>
#include <string>

namespace draw {

class DrawError : public std::runtime_error {
 public:
  explicit DrawError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace draw
