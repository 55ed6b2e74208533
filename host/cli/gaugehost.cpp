// gaugehost: loads gauge modules outside the simulator to check and show them.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "gauges_version.h"
#include "host/base/error.h"
#include "host/cli/commands.h"
#include "host/runtime/variable_text.h"

namespace {

using gaugehost::cli::Command;

const Command* const COMMANDS[] = {
    &gaugehost::cli::CHECK_COMMAND,
    &gaugehost::cli::RENDER_COMMAND,
    &gaugehost::cli::PANEL_COMMAND,
    &gaugehost::cli::SERVE_COMMAND,
};

// On standard output when asked for, on standard error after a mistake.
void usage(FILE* to) {
  fputs("usage: gaugehost COMMAND ...\n", to);
  for (const Command* c : COMMANDS) fputs(gaugehost::cli::help_text(*c).c_str(), to);
  fputs("  --list-variables\n      lists the host variables by token, name, unit and range\n", to);
  fputs("  --version\n      prints the version and the commit the program was built from\n", to);
  fputs(gaugehost::cli::VARIABLES_HELP, to);
  fputs(
      "COMMAND --help prints its own usage; a command given no arguments or an option\n"
      "it does not know prints it on standard error\n",
      to);
}

// One line, which a panel author can quote: the release, and the commit the
// program was built from, since a build between releases has the same version.
void version() {
  std::string from = "commit ";
  from += GAUGES_COMMIT;
  if (std::string(GAUGES_COMMIT) == "none") from = "not built from a git checkout";
  if (GAUGES_COMMIT_CHANGED) from += ", with changes not committed";
  printf("gaugehost %s (%s)\n", GAUGES_VERSION, from.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    usage(stderr);
    return gaugehost::cli::EXIT_USAGE;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    usage(stdout);
    return gaugehost::cli::EXIT_OK;
  }
  if (args[0] == "--list-variables") {
    fputs(gaugehost::variables_listing().c_str(), stdout);
    return gaugehost::cli::EXIT_OK;
  }
  if (args[0] == "--version") {
    version();
    return gaugehost::cli::EXIT_OK;
  }
  const std::string name = args[0];
  args.erase(args.begin());
  for (const Command* c : COMMANDS) {
    if (name != c->name) continue;
    try {
      return c->run(args);
    } catch (const gaugehost::cli::HelpWanted&) {
      fputs(gaugehost::cli::usage_text(*c).c_str(), stdout);
      return gaugehost::cli::EXIT_OK;
    } catch (const gaugehost::HostError& error) {
      fprintf(stderr, "gaugehost: %s\n", error.what());
      return gaugehost::cli::EXIT_FAILED;
    } catch (const std::bad_alloc&) {
      // Whatever the tool was asked, it ends with one line, never an abort.
      fprintf(stderr, "gaugehost: %s: out of memory\n", name.c_str());
      return gaugehost::cli::EXIT_FAILED;
    } catch (const std::exception& error) {
      fprintf(stderr, "gaugehost: %s: %s\n", name.c_str(), error.what());
      return gaugehost::cli::EXIT_FAILED;
    }
  }
  fprintf(stderr, "gaugehost: unknown command '%s'\n", name.c_str());
  usage(stderr);
  return gaugehost::cli::EXIT_USAGE;
}
