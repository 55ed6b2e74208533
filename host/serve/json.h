// JSON text as the server and its workers write it, and a strict reader for
// what a worker answers: a worker runs a module we do not trust, so its
// answers are read to bounded sizes and depths, and refused when malformed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Taken by reference: a double passed by value goes through the x87 on a
// 32-bit build, which quietens a signalling NaN and loses its bits.
std::string double_bits(const double& value);
bool parse_double_bits(std::string_view text, double& value);

// A JSON value as read.
struct Json {
  enum class Kind { null, boolean, number, string, list, object };
  Kind kind = Kind::null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json, std::less<>> fields;

  bool is(Kind k) const { return kind == k; }
  // A field of an object, or none.
  const Json* field(std::string_view name) const;
};

// The whole of `text` as one JSON value, or none when it is not well formed,
// nests deeper than `max_depth` or holds more than `max_items` values.
std::optional<Json> read_json(std::string_view text, int max_depth = 16, size_t max_items = 100000);

}  // namespace gaugehost::serve
