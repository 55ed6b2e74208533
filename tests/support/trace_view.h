// Reading a host's trace in tests: the service calls a module made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/address.h"
#include "host/runtime/host.h"

namespace gaugetest {

struct Call {
  std::string name;
  std::vector<uint64_t> args;
  bool operator==(const Call&) const = default;
};

// The module's calls into the host from entry `from` of the trace on.
inline std::vector<Call> module_calls(const gaugehost::Host& host, size_t from = 0) {
  std::vector<Call> calls;
  for (size_t i = from; i < host.trace().size(); ++i) {
    const gaugehost::TraceEntry& e = host.trace()[i];
    if (e.direction == gaugehost::TraceEntry::Direction::ModuleToHost) calls.push_back({e.name, e.args});
  }
  return calls;
}

using gaugehost::address_bits;

}  // namespace gaugetest

// Lets gtest print a call when a comparison fails.
namespace gaugetest {
inline void PrintTo(const Call& call, std::ostream* out) {
  *out << call.name << "(";
  for (size_t i = 0; i < call.args.size(); ++i) *out << (i ? ", " : "") << gaugehost::hex(call.args[i]);
  *out << ")";
}
}  // namespace gaugetest
