// Reading gaugehost's command lines: the walk over a command's options and
// operands, and the values its options take. Whatever cannot be used is an
// ArgumentError of one line, which the command prints with its usage.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/records/abi.h"
#include "host/runtime/actions.h"

namespace gaugehost::cli {

// A command-line argument the host cannot use.
class ArgumentError : public std::runtime_error {
 public:
  explicit ArgumentError(const std::string& what) : std::runtime_error(what) {}
};

// A command's help asked for (--help or -h among its options): not an
// error, so its usage goes to standard output and it ends with success.
struct HelpWanted {};

// The option a command is handed while its arguments are walked.
class Option {
 public:
  Option(const std::vector<std::string>& args, size_t& at) : args_(args), at_(at), name_(args[at]) {}
  const std::string& name() const { return name_; }
  // The argument after it, which it takes: "NAME wants a value" when none follows.
  const std::string& value();

 private:
  const std::vector<std::string>& args_;
  size_t& at_;  // the walk's place, which a value moves on
  const std::string& name_;
};

// Hands each argument that starts with '-' (a lone "-" aside) to `option`,
// which returns false for an option the command does not know ("unknown
// option"), and every other argument to `operand`, in the order given.
// --help and -h, where an option stands, throw HelpWanted.
void walk_arguments(const std::vector<std::string>& args, const std::function<bool(Option&)>& option,
                    const std::function<void(const std::string&)>& operand);

// An operand handler for a command that takes one `what` ("module"), into
// `into`: a second is refused naming both.
std::function<void(const std::string&)> single_operand(std::string& into, const std::string& what);

// A host variable is named by its token (decimal or 0x hex) or by a name of
// the shared table's (runtime/variable_text.h), and given a value as the
// host holds it or in a unit of the table's ("50.95deg"). It is written as a
// whole number where asked (--set-int, --sweep-int) or where the gauges read
// one; asked for a variable the gauges read as a double, it is refused.

// A variable taken through `steps` evenly spaced values: NAME=FROM:TO:STEPS.
struct Sweep {
  UINT32 token = 0;
  double from = 0;
  double to = 0;
  int steps = 0;
  bool whole = false;

  std::vector<double> values() const;
};

// A host variable to set: NAME=VALUE.
Setting parse_setting(const std::string& text, bool whole);
// A click at a background pixel: X,Y.
Click parse_click(const std::string& text);
Sweep parse_sweep(const std::string& text, bool whole);
// A whole number from `low` to `high` for the option `what`: decimal or 0x
// hex, a sign and spaces around it allowed.
int parse_count(const std::string& text, const char* what, int low, int high);
double parse_scale(const std::string& text);

}  // namespace gaugehost::cli
