#include "host/serve/values.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "host/base/numbers.h"
#include "host/serve/token_controls.h"

namespace gaugehost::serve {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<double> parse_value(const std::string& text) {
  const std::string t = lower(text);
  if (t == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (t == "inf" || t == "+inf" || t == "infinity" || t == "+infinity") return HUGE_VAL;
  if (t == "-inf" || t == "-infinity") return -HUGE_VAL;
  if (t.size() > 64) return std::nullopt;
  return read_number<double>(std::string_view(t).substr(!t.empty() && t[0] == '+' ? 1 : 0));
}

VarSetting setting_of(uint32_t token, const std::string& text) {
  if (token == 0) throw RequestError("token 0 names no host variable");
  const std::optional<double> value = parse_value(text);
  if (!value) throw RequestError("'" + text.substr(0, 64) + "' is not a number");
  const bool whole = token_control(token).whole;
  if (whole && !(*value >= std::numeric_limits<int32_t>::min() &&
                 *value <= std::numeric_limits<int32_t>::max() && *value == std::trunc(*value)))
    throw RequestError("token " + std::to_string(token) + " takes a 32-bit whole number");
  return {token, *value, whole};
}

}  // namespace gaugehost::serve
