// A module's printing, kept from the terminal: while an OutputCapture lives,
// whatever the process writes on its standard output and error (descriptors
// 1 and 2, and on Windows the standard handles a module writes to directly)
// goes into a pipe that a thread of its own drains, keeping the first lines
// and counting the bytes. However much a module prints, it costs the host a
// fixed amount of memory and the terminal nothing. The standard output the
// process had before stays reachable through `write_out`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gaugehost {

struct OutputSummary {
  static constexpr size_t KEPT_LINES = 4;
  static constexpr size_t LINE_LENGTH = 120;  // longer lines end in "..."

  uint64_t bytes = 0;
  // The first KEPT_LINES lines, each cut at LINE_LENGTH, bytes that are not
  // printable ASCII shown as '?'.
  std::vector<std::string> first_lines;

  // "20971520 bytes; first lines: \"a\", \"b\"", or "nothing".
  std::string describe() const;
};

class OutputCapture {
 public:
  // A HostError when the pipe cannot be made or put in place.
  OutputCapture();
  // Puts the standard output and error back, if `finish` has not.
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // What arrived so far; safe from any thread.
  OutputSummary summary() const;
  // Puts the standard output and error back, drains what is left and says
  // what arrived in all.
  OutputSummary finish();
  // Writes to the standard output as it was before the capture; safe from
  // any thread while the capture lives.
  void write_out(std::string_view text) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace gaugehost
