/*
 * Turns the text of a request into a token and then into a typed setting for a worker, rethrowing
 * each VariableTextError as a RequestError.
 */
#include "host/serve/values.h"

#include <optional>

#include "host/base/numbers.h"
#include "host/runtime/variable_text.h"
#include "host/serve/token_controls.h"

namespace gaugehost::serve {

namespace {

// The longest value text read: longer is no number the page would send.
constexpr size_t LONGEST_VALUE = 64;

}  // namespace

uint32_t token_of(const std::string& name) {
  // Text taken as a number is not tried as a name afterwards: one that does not fit 32 bits is
  // refused here.
  if (is_token_number(name)) {
    const std::optional<uint32_t> token = read_number<uint32_t>(name);
    if (!token) throw RequestError("'" + name.substr(0, 32) + "' is not a token");
    return *token;
  }
  try {
    return variable_named(name).token;
  } catch (const VariableTextError& error) {
    throw RequestError(error.what());
  }
}

VarSetting setting_of(uint32_t token, const std::string& text) {
  if (token == 0) throw RequestError("token 0 names no host variable");
  // Checked before parsing, so an overlong text is refused unread and only its first 64 bytes
  // reach the message.
  if (text.size() > LONGEST_VALUE)
    throw RequestError("'" + text.substr(0, LONGEST_VALUE) + "' is not a number");
  double value = 0;
  try {
    value = variable_value(token, text);
  } catch (const VariableTextError& error) {
    throw RequestError(error.what());
  }
  const bool whole = token_control(token).whole;
  // The worker casts a whole value to a 32-bit integer, so a value such as 1.5 has to be stopped
  // before it is sent.
  if (whole && !is_whole_32(value))
    throw RequestError("token " + std::to_string(token) + " takes a 32-bit whole number");
  return {token, value, whole};
}

}  // namespace gaugehost::serve
