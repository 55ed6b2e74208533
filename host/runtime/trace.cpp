#include "host/runtime/trace.h"

#include <cstdio>

namespace gaugehost {

std::string TraceEntry::text() const {
  std::string out = direction == Direction::HostToModule ? "host -> " : "  module -> ";
  out += name + "(";
  for (size_t i = 0; i < args.size(); ++i) {
    char word[32];
    snprintf(word, sizeof word, "%s0x%llx", i ? ", " : "", static_cast<unsigned long long>(args[i]));
    out += word;
  }
  out += ")";
  if (!note.empty()) out += "  " + note;
  return out;
}

}  // namespace gaugehost
