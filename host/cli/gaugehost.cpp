// gaugehost: loads gauge modules outside the simulator to check and show them.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/cli/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* help;
};

const Command COMMANDS[] = {
    {"check", gaugehost::cli::check_command,
     "check [--only-failed] [--trace] [--updates N] [--timeout SECONDS] [--in-process] MODULE...\n"
     "      loads each module, checks its file, records and resources, drives it from\n"
     "      install to kill with hostile variable values and clicks every mouse area"},
    {"render", gaugehost::cli::render_command,
     "render MODULE [--set T=V]... [--set-int T=N]... [--click X,Y]... [--updates N]\n"
     "             [--sweep T=FROM:TO:N | --sweep-int T=FROM:TO:N] [--columns N] [--scale K] -o OUT.png\n"
     "      draws the gauge after those settings and clicks (or a sheet over the sweep)"},
    {"panel", gaugehost::cli::panel_command,
     "panel PANEL.ini [--window N] [--set T=V]... [--set-int T=N]... [--updates N] [--modules DIR]\n"
     "            [--scale K] -o OUT.png\n"
     "      draws the gauges a window of a panel file names, each in its box, on one picture"},
    {"serve", gaugehost::cli::serve_command,
     "serve [PANEL.ini | MODULE...] [--modules DIR] [--port N] [--host ADDR] [--timeout SECONDS]\n"
     "      shows the gauges live in a browser tab: variables, clicks, key events"},
};

void usage() {
  fputs("usage: gaugehost COMMAND ...\n", stderr);
  for (const Command& c : COMMANDS) fprintf(stderr, "  %s\n", c.help);
  fputs("a command given no arguments or an option it does not know lists all of its own\n", stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    usage();
    return args.empty() ? gaugehost::cli::EXIT_USAGE : gaugehost::cli::EXIT_OK;
  }
  const std::string name = args[0];
  args.erase(args.begin());
  for (const Command& c : COMMANDS) {
    if (name != c.name) continue;
    try {
      return c.run(args);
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
  usage();
  return gaugehost::cli::EXIT_USAGE;
}
