// Host variables as people write them: by token or by the name the shared
// table (frame/records/host_variables.h) gives, with a value as the host
// holds it or in a unit of the table's. The command line and the live
// panel's API read them here alike, so that both take the same names and
// units and refuse alike what a variable's reader could not take as given.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/records/host_variables.h"

namespace gaugehost {

// Text that names no host variable, or no value for it: one line, which the
// caller puts after the option or request it came in.
class VariableTextError : public std::runtime_error {
 public:
  explicit VariableTextError(const std::string& what) : std::runtime_error(what) {}
};

// Whether `text` is a token number (it starts with a digit or a sign), which
// each caller reads as it always has, rather than a name.
bool is_token_number(std::string_view text);

// The table's row a name stands for: its key or its label (or a part of a
// label between '/'), in any case, spaces, '_' and '-' alike; or a prefix of
// those that names one row only. A name that names none or several is a
// VariableTextError listing the names nearest to it.
const HOST_VARIABLE& variable_named(std::string_view text);

// The value `text` gives the variable `token`: a number as the host holds it
// ("nan", "inf" and a sign included), or a number followed by a unit the
// variable's own unit converts from ("50.95deg", "3057 arc min"), scaled to
// the host's value by the table.
double variable_value(UINT32 token, std::string_view text);

// A signed 32-bit whole number, as a whole-number variable is read.
bool is_whole_32(double value);

// How a token is spoken of in messages: "rocket count (token 359)", or
// "token 2000" for one the table does not know.
std::string variable_title(UINT32 token);

// A warning for a value outside the table's range for `token`, in its unit;
// none within it or for a token the table does not know.
std::optional<std::string> outside_range(UINT32 token, double value);

// The table for people: a line per variable with its token, names, unit,
// range and how the gauges read it, after a heading line.
std::string variables_listing();

}  // namespace gaugehost
