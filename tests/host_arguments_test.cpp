// The command line's value parsers at each bound: the last value taken, read
// as written, and the first refused, with the one line said for it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/cli/arguments.h"
#include "host/cli/commands.h"

namespace {

namespace cli = gaugehost::cli;

struct Edge {
  const char* name;
  std::function<double()> parse;  // what it read, as a number to compare
  double read;                    // when taken
  const char* says;               // null: taken
};

double click_sum(const std::string& text) {
  const gaugehost::Click c = cli::parse_click(text);
  return static_cast<double>(c.x) * 10000000 + c.y;
}

TEST(Arguments, EachBoundAtItsEdge) {
  const Edge cases[] = {
      // The counts of the commands, --timeout's 1 to 86400 among them.
      {"--timeout 1", [] { return cli::parse_count("1", "--timeout", 1, 86400); }, 1, nullptr},
      {"--timeout 86400", [] { return cli::parse_count("86400", "--timeout", 1, 86400); }, 86400, nullptr},
      {"--timeout 0", [] { return cli::parse_count("0", "--timeout", 1, 86400); }, 0,
       "--timeout wants a number from 1 to 86400, not '0'"},
      {"--timeout 86401", [] { return cli::parse_count("86401", "--timeout", 1, 86400); }, 0,
       "--timeout wants a number from 1 to 86400, not '86401'"},
      {"--timeout in hex", [] { return cli::parse_count(" 0x15180 ", "--timeout", 1, 86400); }, 86400,
       nullptr},
      {"--timeout with a sign", [] { return cli::parse_count("+1", "--timeout", 1, 86400); }, 1, nullptr},
      {"a count beyond 64 bits",
       [] { return cli::parse_count("9223372036854775808", "--updates", 0, 100000); }, 0,
       "--updates: '9223372036854775808' is not a whole number"},
      {"a count at the 64-bit limit",
       [] { return cli::parse_count("9223372036854775807", "--updates", 0, 100000); }, 0,
       "--updates wants a number from 0 to 100000, not '9223372036854775807'"},
      {"0x alone", [] { return cli::parse_count("0x", "--updates", 0, 100000); }, 0,
       "--updates: '0x' is not a whole number"},
      // A click within 2^20 pixels each way.
      {"a click at the far corner", [] { return click_sum("1048576,-1048576"); },
       1048576.0 * 10000000 - 1048576, nullptr},
      {"a click at the near corner", [] { return click_sum("-1048576,1048576"); },
       -1048576.0 * 10000000 + 1048576, nullptr},
      {"a click a pixel right", [] { return click_sum("1048577,0"); }, 0,
       "--click: '1048577,0' is too far out"},
      {"a click a pixel left", [] { return click_sum("-1048577,0"); }, 0,
       "--click: '-1048577,0' is too far out"},
      {"a click a pixel down", [] { return click_sum("0,1048577"); }, 0,
       "--click: '0,1048577' is too far out"},
      {"a click a pixel up", [] { return click_sum("0,-1048577"); }, 0,
       "--click: '0,-1048577' is too far out"},
      {"a click without its comma", [] { return click_sum("5"); }, 0, "--click: '5' lacks ','"},
      // --scale from 0.05 to 16.
      {"--scale 0.05", [] { return cli::parse_scale("0.05"); }, 0.05, nullptr},
      {"--scale 16", [] { return cli::parse_scale("16"); }, 16, nullptr},
      {"--scale 0.0499", [] { return cli::parse_scale("0.0499"); }, 0,
       "--scale wants a factor from 0.05 to 16, not '0.0499'"},
      {"--scale 16.001", [] { return cli::parse_scale("16.001"); }, 0,
       "--scale wants a factor from 0.05 to 16, not '16.001'"},
      {"--scale nan", [] { return cli::parse_scale("nan"); }, 0,
       "--scale wants a factor from 0.05 to 16, not 'nan'"},
      // A sweep of 1 to 400 steps between finite ends.
      {"a sweep of 1 step", [] { return static_cast<double>(cli::parse_sweep("86=0:9:1", false).steps); }, 1,
       nullptr},
      {"a sweep of 400 steps",
       [] { return static_cast<double>(cli::parse_sweep("86=0:9:400", false).steps); }, 400, nullptr},
      {"a sweep of no steps", [] { return static_cast<double>(cli::parse_sweep("86=0:9:0", false).steps); },
       0, "--sweep wants a number from 1 to 400, not '0'"},
      {"a sweep of 401 steps", [] { return static_cast<double>(cli::parse_sweep("86=0:9:401", true).steps); },
       0, "--sweep-int wants a number from 1 to 400, not '401'"},
      {"a sweep to infinity", [] { return cli::parse_sweep("86=0:inf:2", false).to; }, 0,
       "--sweep: the ends must be finite"},
      {"a whole sweep to 2^31 - 1", [] { return cli::parse_sweep("86=0:2147483647:2", true).to; },
       2147483647.0, nullptr},
      {"a whole sweep to 2^31", [] { return cli::parse_sweep("86=0:2147483648:2", true).to; }, 0,
       "--sweep-int: '2147483648' is no 32-bit whole number"},
      {"a whole sweep from -2^31 - 1", [] { return cli::parse_sweep("86=-2147483649:0:2", true).from; }, 0,
       "--sweep-int: '-2147483649' is no 32-bit whole number"},
      // Tokens from 1 to 2^32 - 1; whole values within 32 bits.
      {"token 1", [] { return static_cast<double>(cli::parse_setting("1=5", false).token); }, 1, nullptr},
      {"token 2^32 - 1", [] { return static_cast<double>(cli::parse_setting("0xFFFFFFFF=5", false).token); },
       4294967295.0, nullptr},
      {"token 0", [] { return static_cast<double>(cli::parse_setting("0=5", false).token); }, 0,
       "--set: token '0' is out of range"},
      {"token 2^32", [] { return static_cast<double>(cli::parse_setting("0x100000000=5", true).token); }, 0,
       "--set-int: token '0x100000000' is out of range"},
      {"a whole value of 2^31 - 1", [] { return cli::parse_setting("86=2147483647", true).value; },
       2147483647.0, nullptr},
      {"a whole value of -2^31", [] { return cli::parse_setting("86=-2147483648", true).value; },
       -2147483648.0, nullptr},
      {"a whole value of 2^31", [] { return cli::parse_setting("86=2147483648", true).value; }, 0,
       "--set-int: '2147483648' is no 32-bit whole number"},
      {"a whole value of -2^31 - 1", [] { return cli::parse_setting("86=-2147483649", true).value; }, 0,
       "--set-int: '-2147483649' is no 32-bit whole number"},
      {"a whole value with a fraction", [] { return cli::parse_setting("86=1.5", true).value; }, 0,
       "--set-int: '1.5' is no 32-bit whole number"},
      {"a setting without its '='", [] { return cli::parse_setting("86", false).value; }, 0,
       "--set: '86' lacks '='"},
  };
  for (const Edge& c : cases) {
    try {
      const double read = c.parse();
      if (c.says) {
        ADD_FAILURE() << c.name << ": taken as " << read;
        continue;
      }
      EXPECT_EQ(read, c.read) << c.name;
    } catch (const cli::ArgumentError& error) {
      if (!c.says) {
        ADD_FAILURE() << c.name << ": refused: " << error.what();
        continue;
      }
      EXPECT_EQ(std::string(error.what()), c.says) << c.name;
    }
  }
}

// An option takes the argument after it, the last one included; "-" alone
// is an operand.
TEST(Arguments, AnOptionsValueToTheLastArgument) {
  const std::vector<std::string> args{"-", "x", "--port", "8080"};
  std::vector<std::string> seen;
  cli::walk_arguments(
      args,
      [&](cli::Option& option) {
        seen.push_back(option.name() + "=" + option.value());
        return true;
      },
      [&](const std::string& operand) { seen.push_back(operand); });
  EXPECT_EQ(seen, (std::vector<std::string>{"-", "x", "--port=8080"}));

  const std::vector<std::string> last{"x", "--port"};
  try {
    cli::walk_arguments(
        last, [](cli::Option& option) { return !option.value().empty(); }, [](const std::string&) {});
    ADD_FAILURE() << "an option without its value was taken";
  } catch (const cli::ArgumentError& error) {
    EXPECT_EQ(std::string(error.what()), "--port wants a value");
  }
}

// A command's usage is written once and printed in two places: its own,
// after "usage: gaugehost NAME", and the top-level help's, after "  NAME";
// in each its synopsis' further lines stand in line with its first, and its
// details or summary follow, a line each.
TEST(Arguments, AUsageLinesUpWhereverItIsPrinted) {
  const cli::Command command{"frob", "A [--b N]\n[--c]", "frobs A\nand more", "--b is B", nullptr};
  EXPECT_EQ(cli::usage_text(command),
            "usage: gaugehost frob A [--b N]\n"
            "                      [--c]\n"
            "  --b is B\n");
  EXPECT_EQ(cli::help_text(command),
            "  frob A [--b N]\n"
            "       [--c]\n"
            "      frobs A\n"
            "      and more\n");
  const cli::Command bare{"x", "Y", "", "", nullptr};
  EXPECT_EQ(cli::usage_text(bare), "usage: gaugehost x Y\n");
}

}  // namespace
