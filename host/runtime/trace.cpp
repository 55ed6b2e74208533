/*
 * Turns trace entries and key events into text for people, with calls from the module indented
 * under those the host makes.
 */
#include "host/runtime/trace.h"

#include <cstdio>

namespace gaugehost {

std::string TraceEntry::text() const {
  std::string out = direction == Direction::HostToModule ? "host -> " : "  module -> ";
  out += name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    char word[32];
    // Every word but the first brings its own separator: 1 and 255 give "0x1, 0xff".
    snprintf(word, sizeof word, "%s0x%llx", i ? ", " : "", static_cast<unsigned long long>(args[i]));
    out += word;
  }
  out += ")";
  if (!note.empty()) out += "  " + note;
  return out;
}

std::string describe(const KeyEvent& event) {
  char line[128];
  snprintf(line, sizeof line, "event 0x%X value %u (%d), sent by %s", static_cast<unsigned>(event.id),
           static_cast<unsigned>(event.value), static_cast<int>(event.value),
           event.from_module ? "the gauge" : "the host for a mouse area");
  return line;
}

}  // namespace gaugehost
