/*
 * Turns the words of a command line into checked values: settings, sweeps, clicks, counts and
 * scales. walk_arguments sorts the words into options and operands and hands them to the caller's
 * functions, and the parse functions read the text of single values. Wrong input throws
 * ArgumentError, with the name of the option in front where a value is at fault, and errors from
 * reading variables are turned into the same type. For a variable, the token is found first, since
 * the reading of its value and the choice of whole number or double depend on it.
 */
#include "host/cli/arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "host/base/limits.h"
#include "host/base/numbers.h"
#include "host/runtime/variable_text.h"

namespace gaugehost::cli {

namespace {

std::string trimmed(const std::string& text) {
  // Text of nothing but blanks gives an empty string; past this test, find_last_not_of is sure to
  // find something.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

double parse_double(const std::string& text, const std::string& what) {
  const std::string t = trimmed(text);
  // from_chars takes no leading plus sign; a user may well write one.
  const size_t skip = !t.empty() && t[0] == '+' ? 1 : 0;
  const std::optional<double> value = read_number<double>(std::string_view(t).substr(skip));
  if (!value) throw ArgumentError(what + ": '" + text + "' is not a number");
  return *value;
}

long long parse_integer(const std::string& text, const std::string& what) {
  // The sign is taken off before the base is looked at, so "-0x10" is read as 10 in base 16 and
  // gives -16.
  std::string t = trimmed(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  const std::optional<unsigned long long> value = read_number<unsigned long long>(t, base);
  // The magnitude must fit a long long, so the negation below cannot overflow. The lowest long
  // long itself is refused, as its magnitude is one too large.
  if (!value || *value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
    throw ArgumentError(what + ": '" + text + "' is not a whole number");
  return negative ? -static_cast<long long>(*value) : static_cast<long long>(*value);
}

UINT32 parse_token(const std::string& text, const std::string& what) {
  const long long token = parse_integer(text, what);
  // Tested before the cast, which would turn 0x100000001 into token 1. Zero is refused too.
  if (token <= 0 || token > 0xFFFFFFFFLL)
    throw ArgumentError(what + ": token '" + text + "' is out of range");
  return static_cast<UINT32>(token);
}

// A token, or a name of the shared table's.
UINT32 parse_variable(const std::string& text, const std::string& what) {
  if (is_token_number(text)) return parse_token(text, what);
  try {
    return variable_named(text).token;
  } catch (const VariableTextError& error) {
    throw ArgumentError(what + ": " + error.what());
  }
}

double parse_value(UINT32 token, const std::string& text, const std::string& what) {
  try {
    return variable_value(token, text);
  } catch (const VariableTextError& error) {
    throw ArgumentError(what + ": " + error.what());
  }
}

// Whether a variable is written as a whole number: asked for with --set-int
// or --sweep-int, or read as one by the gauges. Asked for one the gauges
// read as a double, it would be drawn from the wrong bytes: refused.
bool written_whole(UINT32 token, bool whole, const std::string& what) {
  // Null for a variable the table lacks; then the option alone decides. Otherwise a whole variable
  // is written whole even under --set or --sweep. The message cuts the last four characters off
  // the option, "--set-int" to "--set", so `what` must end in "-int" whenever `whole` is true.
  const HOST_VARIABLE* v = host_variable(token);
  if (whole && v != nullptr && !v->whole)
    throw ArgumentError(what + ": " + variable_title(token) +
                        " is read as a double, not as a whole number; use " +
                        what.substr(0, what.size() - 4));
  return whole || (v != nullptr && v->whole);
}

std::pair<std::string, std::string> split_once(const std::string& text, char separator,
                                               const std::string& what) {
  // Splits at the first separator and leaves later ones in the second part, which lets parse_sweep
  // take its text apart step by step. Either part may be empty.
  const size_t at = text.find(separator);
  if (at == std::string::npos) throw ArgumentError(what + ": '" + text + "' lacks '" + separator + "'");
  return {text.substr(0, at), text.substr(at + 1)};
}

// Named as written: printed back, 2147483648 would read as 2.147484e+09,
// the same as 2147483647, which is taken.
double whole_value(double value, const std::string& text, const std::string& what) {
  if (!is_whole_32(value)) throw ArgumentError(what + ": '" + trimmed(text) + "' is no 32-bit whole number");
  return value;
}

}  // namespace

const std::string& Option::value() {
  // The next word is taken as it stands, even if it begins with '-', so negative numbers can be
  // values. Asking twice takes two words.
  if (at_ + 1 >= args_.size()) throw ArgumentError(name() + " wants a value");
  return args_[++at_];
}

void walk_arguments(const std::vector<std::string>& args, const std::function<bool(Option&)>& option,
                    const std::function<void(const std::string&)>& operand) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty word count as operands. A negative number such as "-5" goes to
    // `option`.
    if (a.size() < 2 || a[0] != '-') {
      operand(a);
      continue;
    }
    // Help ends the walk at once: words before it have been handled, those after it are not looked
    // at.
    if (a == "--help" || a == "-h") throw HelpWanted{};
    Option given(args, i);
    if (!option(given)) throw ArgumentError("unknown option '" + a + "'");
  }
}

std::function<void(const std::string&)> single_operand(std::string& into, const std::string& what) {
  // `into` is held by reference and must outlive the function returned. It must start out empty,
  // since that is how a first operand is told from a second.
  return [&into, what](const std::string& operand) {
    if (!into.empty())
      throw ArgumentError("one " + what + " at a time ('" + into + "', then '" + operand + "')");
    into = operand;
  };
}

std::vector<double> Sweep::values() const {
  std::vector<double> result;
  // From 0 to 10 in 5 steps t is 0, 0.25, 0.5, 0.75 and 1, which gives 0, 2.5, 5, 7.5 and 10, or
  // 0, 3, 5, 8 and 10 when whole, as halves round away from zero. A single step gives `to`, and no
  // steps an empty list.
  for (int i = 0; i < steps; ++i) {
    // Weighted, not from + (to - from) * t: the difference of two large values
    // of opposite sign would overflow.
    const double t = steps == 1 ? 0.0 : static_cast<double>(i) / (steps - 1);
    // Rounding may carry the weighted sum just past an end: hold it there.
    double v = std::clamp(from * (1.0 - t) + to * t, std::min(from, to), std::max(from, to));
    if (i == steps - 1) v = to;
    if (whole) v = std::round(v);
    result.push_back(v);
  }
  return result;
}

Setting parse_setting(const std::string& text, bool whole) {
  const char* what = whole ? "--set-int" : "--set";
  const auto [name, value] = split_once(text, '=', what);
  const UINT32 token = parse_variable(name, what);
  Setting s{token, 0, written_whole(token, whole, what)};
  s.value = parse_value(token, value, what);
  // Goes by s.whole and not by the argument, since a variable may be whole under plain --set as
  // well.
  if (s.whole) s.value = whole_value(s.value, value, what);
  return s;
}

Click parse_click(const std::string& text) {
  const auto [x, y] = split_once(text, ',', "--click");
  const long long cx = parse_integer(x, "--click"), cy = parse_integer(y, "--click");
  constexpr long long LIMIT = limits::MAX_CLICK_REACH;
  // Both are compared as long long, before the casts to 32 bits could cut them down.
  if (cx < -LIMIT || cx > LIMIT || cy < -LIMIT || cy > LIMIT)
    throw ArgumentError("--click: '" + text + "' is too far out");
  return {static_cast<SINT32>(cx), static_cast<SINT32>(cy)};
}

Sweep parse_sweep(const std::string& text, bool whole) {
  const char* what = whole ? "--sweep-int" : "--sweep";
  // "X=0:10:5" comes apart into X and 0:10:5, then 0 and 10:5, then 10 and 5.
  const auto [name, range] = split_once(text, '=', what);
  const auto [from, rest] = split_once(range, ':', what);
  const auto [to, steps] = split_once(rest, ':', what);
  const UINT32 token = parse_variable(name, what);
  Sweep s{token, 0, 0, 0, written_whole(token, whole, what)};
  s.from = parse_value(token, from, what);
  s.to = parse_value(token, to, what);
  s.steps = parse_count(steps, what, 1, 400);
  // An end that is infinite or not a number would spoil the weighted sums in Sweep::values.
  if (!std::isfinite(s.from) || !std::isfinite(s.to))
    throw ArgumentError(std::string(what) + ": the ends must be finite");
  if (s.whole) {
    whole_value(s.from, from, what);
    whole_value(s.to, to, what);
  }
  return s;
}

int parse_count(const std::string& text, const char* what, int low, int high) {
  const long long n = parse_integer(text, what);
  // The bounds are ints, so a number that passes fits the cast.
  if (n < low || n > high)
    throw ArgumentError(std::string(what) + " wants a number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not '" + text + "'");
  return static_cast<int>(n);
}

double parse_scale(const std::string& text) {
  const double k = parse_double(text, "--scale");
  // Written as a negated "within", because a NaN fails both comparisons and is refused this way.
  if (!(k >= 0.05 && k <= 16.0))
    throw ArgumentError("--scale wants a factor from 0.05 to 16, not '" + text + "'");
  return k;
}

}  // namespace gaugehost::cli
