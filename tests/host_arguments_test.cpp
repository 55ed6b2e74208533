// The command line's value parsers at each bound: the last value taken, read
// as written, and the first refused, with the one line said for it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/records/host_variables.h"
#include "host/base/files.h"
#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/process/child_process.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace cli = gaugehost::cli;

// One row of the table. The parsers return different types, so each row wraps its call in a
// function that yields a double. Where says is set the parser must throw, and read is then not
// looked at.
struct ArgumentEdge {
  const char* name;
  std::function<double()> parse;  // what it read, as a number to compare
  double read;                    // when taken
  const char* says;               // null: taken
};

// Folds both coordinates into one double so that a click fits the table. Accepted values of y stay
// within 1048576 either way, far less than the factor, so two different clicks cannot give the
// same sum. The far corner gives 10485760000000 - 1048576 = 10485758951424, which a double holds
// exactly.
double click_sum(const std::string& text) {
  const gaugehost::Click c = cli::parse_click(text);
  return static_cast<double>(c.x) * 10000000 + c.y;
}

// Two kinds of refusal are told apart: 9223372036854775808 is 2^63 and does not fit a signed
// 64-bit number, so it is no whole number at all, while one less is read and then fails the range.
// Spaces and hex are accepted, 0x15180 being 86400.
TEST(Arguments, EachBoundAtItsEdge) {
  const ArgumentEdge cases[] = {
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
      {"a sweep of 401 steps", [] { return static_cast<double>(cli::parse_sweep("1=0:9:401", true).steps); },
       0, "--sweep-int wants a number from 1 to 400, not '401'"},
      {"a sweep to infinity", [] { return cli::parse_sweep("86=0:inf:2", false).to; }, 0,
       "--sweep: the ends must be finite"},
      {"a whole sweep to 2^31 - 1", [] { return cli::parse_sweep("1=0:2147483647:2", true).to; },
       2147483647.0, nullptr},
      {"a whole sweep to 2^31", [] { return cli::parse_sweep("1=0:2147483648:2", true).to; }, 0,
       "--sweep-int: '2147483648' is no 32-bit whole number"},
      {"a whole sweep from -2^31 - 1", [] { return cli::parse_sweep("1=-2147483649:0:2", true).from; }, 0,
       "--sweep-int: '-2147483649' is no 32-bit whole number"},
      // Tokens from 1 to 2^32 - 1; whole values within 32 bits (token 1 is
      // read as a whole number).
      {"token 1", [] { return static_cast<double>(cli::parse_setting("1=5", false).token); }, 1, nullptr},
      {"token 2^32 - 1", [] { return static_cast<double>(cli::parse_setting("0xFFFFFFFF=5", false).token); },
       4294967295.0, nullptr},
      {"token 0", [] { return static_cast<double>(cli::parse_setting("0=5", false).token); }, 0,
       "--set: token '0' is out of range"},
      {"token 2^32", [] { return static_cast<double>(cli::parse_setting("0x100000000=5", true).token); }, 0,
       "--set-int: token '0x100000000' is out of range"},
      {"a whole value of 2^31 - 1", [] { return cli::parse_setting("1=2147483647", true).value; },
       2147483647.0, nullptr},
      {"a whole value of -2^31", [] { return cli::parse_setting("1=-2147483648", true).value; },
       -2147483648.0, nullptr},
      {"a whole value of 2^31", [] { return cli::parse_setting("1=2147483648", true).value; }, 0,
       "--set-int: '2147483648' is no 32-bit whole number"},
      {"a whole value of -2^31 - 1", [] { return cli::parse_setting("1=-2147483649", true).value; }, 0,
       "--set-int: '-2147483649' is no 32-bit whole number"},
      {"a whole value with a fraction", [] { return cli::parse_setting("1=1.5", true).value; }, 0,
       "--set-int: '1.5' is no 32-bit whole number"},
      {"a setting without its '='", [] { return cli::parse_setting("86", false).value; }, 0,
       "--set: '86' lacks '='"},
  };
  for (const ArgumentEdge& c : cases) {
    try {
      const double read = c.parse();
      // A value returned where a refusal was due is a failure in itself. The loop then moves on,
      // since there is nothing meaningful to compare it with.
      if (c.says) {
        ADD_FAILURE() << c.name << ": taken as " << read;
        continue;
      }
      // Compared exactly, not within a tolerance: 0.05 read from text has to be the same double as
      // the literal 0.05.
      EXPECT_EQ(read, c.read) << c.name;
    } catch (const cli::ArgumentError& error) {
      // Checked before the comparison below, because a row that should have been taken has a null
      // text, which must not be made into a string. Only ArgumentError is caught, so any other
      // exception fails the test.
      if (!c.says) {
        ADD_FAILURE() << c.name << ": refused: " << error.what();
        continue;
      }
      EXPECT_EQ(std::string(error.what()), c.says) << c.name;
    }
  }
}

// A variable is named by its token, its table key or its label, in any case
// and spacing, or by a prefix that names it alone; a value is the host's own
// or one in a unit the variable's converts from. Numbers read as they always
// have; what a gauge could not read as given is refused, saying why.
TEST(Arguments, VariablesByNameAndUnit) {
  // Fills the value column of rows that are refused. Those rows end in the catch block, where it
  // is not compared.
  const double NO_VALUE = -12345;  // for a refusal
  const struct {
    const char* option;
    const char* text;
    UINT32 token;
    double value;
    // Expected in the parsed setting, and not simply a copy of the option used: token 1 comes back
    // whole even when given with --set.
    bool whole;
    const char* says;  // null: taken
  } cases[] = {
      {"--set", "359=12", 359, 12, false, nullptr},
      {"--set", "0x167=12", 359, 12, false, nullptr},
      {"--set", "71=5701275", 71, 5701275, false, nullptr},
      {"--set", "rocket_count=12", 359, 12, false, nullptr},
      {"--set", "Rocket Count=12", 359, 12, false, nullptr},
      {"--set", " rocket-count = +12", 359, 12, false, nullptr},
      {"--set", "HEADING=270", 86, 270, false, nullptr},
      {"--set", "direction=135", 86, 135, false, nullptr},
      {"--set", "heading=90deg", 86, 90, false, nullptr},
      {"--set", "heading=90 \xC2\xB0", 86, 90, false, nullptr},
      {"--set", "heading=5400 arcmin", 86, 90, false, nullptr},
      {"--set", "flap=8192", 329, 8192, false, nullptr},
      {"--set", "lat=50.95deg", 71, 50.95 * 60 * LATITUDE_METRES_PER_ARC_MINUTE, false, nullptr},
      {"--set", "latitude=3057 arc min", 71, 3057 * LATITUDE_METRES_PER_ARC_MINUTE, false, nullptr},
      {"--set", "longitude=1.75Arc_Min", 72, 1.75 * LONGITUDE_UNITS_PER_ARC_MINUTE, false, nullptr},
      {"--set", "panel light=1", 10, 1, false, nullptr},
      // Token 1 is read as a whole number, however it is set.
      {"--set", "1=7", 1, 7, true, nullptr},
      {"--set-int", "whole number=-7", 1, -7, true, nullptr},
      {"--set-int", "2000=7", 2000, 7, true, nullptr},
      {"--set", "1=7.5", 0, NO_VALUE, false, "--set: '7.5' is no 32-bit whole number"},
      {"--set-int", "rocket count=12", 0, NO_VALUE, false,
       "--set-int: rocket count (token 359) is read as a double, not as a whole number; use --set"},
      {"--set-int", "359=12", 0, NO_VALUE, false,
       "--set-int: rocket count (token 359) is read as a double, not as a whole number; use --set"},
      {"--set", "l=5", 0, NO_VALUE, false,
       "--set: 'l' names several host variables: latitude, longitude; say which"},
      {"--set", "lattitude=5", 0, NO_VALUE, false,
       "--set: no host variable is named 'lattitude'; near: latitude"},
      {"--set", "rockets=5", 0, NO_VALUE, false,
       "--set: no host variable is named 'rockets'; near: rocket_count"},
      // Near by its first four letters alone, seven edits away.
      {"--set", "flapsdown=5", 0, NO_VALUE, false,
       "--set: no host variable is named 'flapsdown'; near: flap_position"},
      {"--set", "airspeed=5", 0, NO_VALUE, false,
       "--set: no host variable is named 'airspeed'; the names: whole_number, panel_light, latitude, "
       "longitude, "
       "heading, flap_position, rocket_count, or a token number"},
      {"--set", "rocket_count=12deg", 0, NO_VALUE, false,
       "--set: rocket count (token 359) has no unit: '12deg' wants a plain number"},
      {"--set", "2000=12deg", 0, NO_VALUE, false,
       "--set: token 2000 has no unit: '12deg' wants a plain number"},
      {"--set", "heading=12 km", 0, NO_VALUE, false,
       "--set: '12 km' is not a number, nor one in deg or arc min"},
      {"--set", "359=12x", 0, NO_VALUE, false, "--set: '12x' is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.text);
    try {
      // The option's name in the row picks the parser's mode: --set-int asks for a whole number,
      // --set for a double unless the variable itself is whole.
      const gaugehost::Setting s = cli::parse_setting(c.text, std::string(c.option) == "--set-int");
      // Reached only if nothing was thrown, so a row that expects a refusal fails here and shows
      // what was read instead.
      EXPECT_EQ(c.says, nullptr) << "taken as " << s.token << "=" << s.value;
      EXPECT_EQ(s.token, c.token);
      // Unit conversion may round differently from the expression in the table, so the last few
      // bits are allowed to differ. For instance, 50.95 degrees become 50.95 * 60 = 3057 arc
      // minutes before the factor to the variable's own unit is applied.
      EXPECT_DOUBLE_EQ(s.value, c.value);
      EXPECT_EQ(s.whole, c.whole);
    } catch (const cli::ArgumentError& error) {
      // This has to be an assertion that leaves the test, because the next line builds a string
      // from says, which must not be null. Rows after an unexpected refusal are therefore not run.
      ASSERT_NE(c.says, nullptr) << "refused: " << error.what();
      EXPECT_EQ(std::string(error.what()), c.says);
    }
  }
  // A sweep names and values its variable alike.
  const cli::Sweep sweep = cli::parse_sweep("latitude=50deg:3060 arc min:3", false);
  // Each end of a sweep carries its own unit: the first is in degrees, 50 * 60 = 3000 arc minutes,
  // and the second is already in arc minutes. Both come out in the variable's own unit.
  EXPECT_EQ(sweep.token, HOST_VAR_LATITUDE);
  EXPECT_DOUBLE_EQ(sweep.from, 3000 * LATITUDE_METRES_PER_ARC_MINUTE);
  EXPECT_DOUBLE_EQ(sweep.to, 3060 * LATITUDE_METRES_PER_ARC_MINUTE);
  try {
    // The heading is read as a double, so the whole-number form has to throw here. Reaching the
    // next line is the failure.
    cli::parse_sweep("heading=0:90:3", true);
    ADD_FAILURE() << "a whole-number sweep of the heading was taken";
  } catch (const cli::ArgumentError& error) {
    EXPECT_EQ(std::string(error.what()),
              "--sweep-int: heading / direction (token 86) is read as a double, not as a whole number; use "
              "--sweep");
  }
}

// An option takes the argument after it, the last one included; "-" alone
// is an operand.
TEST(Arguments, AnOptionsValueToTheLastArgument) {
  // Covers three roles in one list: a lone dash and a plain word, which are operands, and an
  // option followed by its value.
  const std::vector<std::string> args{"-", "x", "--port", "8080"};
  std::vector<std::string> seen;
  cli::walk_arguments(
      args,
      [&](cli::Option& option) {
        // Asking for value() takes the next argument out of the walk. Without that, 8080 would
        // turn up again as an operand of its own.
        seen.push_back(option.name() + "=" + option.value());
        return true;
      },
      [&](const std::string& operand) { seen.push_back(operand); });
  // Options and operands are collected into one list, so their order relative to each other is
  // checked as well.
  EXPECT_EQ(seen, (std::vector<std::string>{"-", "x", "--port=8080"}));

  const std::vector<std::string> last{"x", "--port"};
  try {
    // Here nothing follows --port, so the call to value() inside the callback throws before its
    // result can be tested for emptiness.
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
  // The fields are the name, the synopsis, the summary and the details. The synopsis and summary
  // each hold a line break to exercise the indenting, and the last field can stay null because the
  // command is only printed, never run.
  const cli::Command command{"frob", "A [--b N]\n[--c]", "frobs A\nand more", "--b is B", nullptr};
  // The second line of the synopsis is indented by the width of what precedes the first: "usage:
  // gaugehost frob " is 22 characters. This form ends with the details and leaves the summary out.
  EXPECT_EQ(cli::usage_text(command),
            "usage: gaugehost frob A [--b N]\n"
            "                      [--c]\n"
            "  --b is B\n");
  // The same synopsis after "  frob " needs only 7 spaces, so the indent has to be worked out from
  // each prefix. This form ends with the summary and leaves the details out.
  EXPECT_EQ(cli::help_text(command),
            "  frob A [--b N]\n"
            "       [--c]\n"
            "      frobs A\n"
            "      and more\n");
  // With no summary or details the text must stop after the synopsis, without a blank line in
  // their place.
  const cli::Command bare{"x", "Y", "", "", nullptr};
  EXPECT_EQ(cli::usage_text(bare), "usage: gaugehost x Y\n");
}

// The tool as a script meets it: help asked for on standard output with
// success, mistakes on standard error with a usage status, and no picture
// drawn from a value its gauge would misread; a value beyond its range is
// drawn, and warned of.
TEST(Arguments, TheToolAnswersOnTheRightStream) {
  const gaugetest::ScratchDir scratch("gauge_tool_streams");
  // Each stream goes to a file of its own, so that text on the wrong one is noticed.
  const std::string out = (scratch.path() / "out.txt").string(), err = (scratch.path() / "err.txt").string();
  const std::string picture = (scratch.path() / "rockets.png").string();
  const std::string rockets = gaugetest::module_path("rockets");
  // The two texts are fragments to be found somewhere in the stream, except that an empty one
  // demands an empty stream. The last row expects both: the picture is written with success and
  // the warning still goes to standard error.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* printed;  // on standard output; "" for nothing
    const char* said;     // on standard error; "" for nothing
  } cases[] = {
      {{"--help"}, 0, "usage: gaugehost COMMAND", ""},
      {{"-h"}, 0, "--list-variables", ""},
      {{"render", "--help"}, 0, "usage: gaugehost render MODULE [--set NAME=VALUE]", ""},
      {{"panel", "--updates", "3", "-h"}, 0, "usage: gaugehost panel", ""},
      {{"serve", "--help"}, 0, "usage: gaugehost serve", ""},
      {{"check", "--help"}, 0, "i586 (the default)", ""},
      {{"--list-variables"}, 0, "  359  rocket_count   rocket count", ""},
      {{}, 2, "", "usage: gaugehost COMMAND"},
      {{"draw"}, 2, "", "gaugehost: unknown command 'draw'"},
      {{"render", rockets, "--set-int", "359=12", "-o", picture},
       2,
       "",
       "gaugehost: --set-int: rocket count (token 359) is read as a double, not as a whole number; use "
       "--set"},
      {{"render", rockets, "--set", "rocket count=150", "-o", picture},
       0,
       "wrote ",
       "gaugehost: warning: rocket count (token 359): 150 lies outside its range, -20 to 120; the gauges are "
       "given it as it is"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("gaugehost" + line);
    // The rows share one picture path, so a file left by an earlier row would make the existence
    // check at the end of the loop meaningless.
    std::filesystem::remove(picture);
    const gaugehost::ChildOutcome run =
        gaugehost::run_child(gaugetest::gaugehost_path(), c.args, 60, out, err);
    // The exit status and the captured streams say nothing useful about a run that did not finish,
    // so the test stops here and gives the reason.
    ASSERT_TRUE(run.finished) << run.failure;
    EXPECT_EQ(run.exit_code, c.status);
    // A missing file is read as "(no file)" and not as an empty text, so a row that expects
    // silence fails if the stream was never captured.
    const auto text = [](const std::string& path) {
      const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(path);
      return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(no file)");
    };
    const std::string printed = text(out), said = text(err);
    // The empty case needs its own branch, because searching for an empty string succeeds in any
    // text and would check nothing.
    if (*c.printed == 0)
      EXPECT_EQ(printed, "");
    else
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    if (*c.said == 0)
      EXPECT_EQ(said, "");
    else
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // A picture is due only from a render that succeeds and is more than a request for help.
    // "render --help" also exits with 0 but has just two arguments, and the refused --set-int row
    // names a picture yet must not leave one.
    EXPECT_EQ(std::filesystem::exists(picture), c.status == 0 && c.args.size() > 2 && c.args[0] == "render");
  }
}

// A variable set by name draws the very picture its token draws.
TEST(Arguments, ANameDrawsWhatItsTokenDraws) {
  const gaugetest::ScratchDir scratch("gauge_tool_names");
  const std::string log = (scratch.path() / "log.txt").string();
  // Both lists of a row must describe the same state. For wayhelm, 3057.25 arc minutes is the same
  // latitude as 5662564.8495370373 in the variable's own unit, the longitude is the same bare
  // number twice, and the click is repeated so that only the naming differs.
  const struct {
    const char* module;
    std::vector<std::string> by_token, by_name;
  } cases[] = {
      {"rockets", {"--set", "359=12"}, {"--set", "rocket count=12"}},
      {"ostrevane", {"--set", "86=270"}, {"--set", "Heading=270deg"}},
      {"wayhelm",
       {"--click", "15,99", "--set", "71=5662564.8495370373", "--set", "72=22804365312"},
       {"--click", "15,99", "--set", "latitude=3057.25arcmin", "--set", "longitude=22804365312"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pictures;
    // The token form runs first, so it becomes pictures[0] and the named form pictures[1].
    for (const auto* words : {&c.by_token, &c.by_name}) {
      // The number of pictures taken so far goes into the file name, giving rockets0.png and then
      // rockets1.png, so the second run cannot overwrite or reuse the first one's file.
      const std::string png =
          (scratch.path() / (std::string(c.module) + std::to_string(pictures.size()) + ".png")).string();
      std::vector<std::string> args{"render", gaugetest::module_path(c.module)};
      args.insert(args.end(), words->begin(), words->end());
      args.insert(args.end(), {"-o", png});
      const gaugehost::ChildOutcome run = gaugehost::run_child(gaugetest::gaugehost_path(), args, 60, log);
      // Leaves the test on failure, since the comparison after the loop indexes two pictures and
      // would read past the end if one had not been added.
      ASSERT_TRUE(run.finished && run.exit_code == 0) << c.module << ": " << run.failure << run.exit_code;
      const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(png);
      ASSERT_TRUE(bytes.has_value()) << png;
      pictures.emplace_back(bytes->begin(), bytes->end());
    }
    // The files are compared byte for byte, so this also depends on equal pictures being encoded
    // into equal PNG files.
    EXPECT_EQ(pictures[0], pictures[1]) << c.module;
  }
}

}  // namespace
