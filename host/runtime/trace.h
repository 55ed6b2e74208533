// What passed between the host and a module, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

struct TraceEntry {
  enum class Direction { HostToModule, ModuleToHost };
  Direction direction;
  std::string name;            // routine, callback or service
  std::vector<uint64_t> args;  // as passed: addresses and words, bit for bit
  std::string note;            // what the host made of it, for people

  std::string text() const;
};

struct KeyEvent {
  uint32_t id;
  uint32_t value;
  bool from_module;  // trigger_key_event, or the host acting for a mouse area
};

// One line per event: id, value and who sent it.
std::string describe(const KeyEvent& event);

}  // namespace gaugehost
