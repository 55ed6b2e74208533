// JSON text as the server and its workers write it: only what they send, no
// reader (requests come as query parameters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gaugehost::serve {

// `text` as a JSON string, quotes included; bytes that are not printable
// ASCII are escaped, so whatever a module wrote stays valid JSON.
std::string json_string(std::string_view text);

// Appends one item to a JSON list being written, after a comma unless the
// list, opened by the `[` that `out` ends with, is still empty.
void append_item(std::string& out, const std::string& item);

// A number as JSON has it; NaN and the infinities, which JSON lacks, as the
// strings "NaN", "Infinity" and "-Infinity" that the page reads back.
std::string json_number(double value);

// The bits of a double as 16 hex digits, and back: how values cross the
// pipe to a worker exactly, NaN payloads included.
std::string double_bits(double value);
bool parse_double_bits(std::string_view text, double& value);

}  // namespace gaugehost::serve
