// gaugehost serve: the gauges of a panel file, or modules, live in a browser
// tab. Each module runs in a worker process of its own (this program again,
// as `serve --worker MODULE --channel IN,OUT`), so a module that crashes or hangs marks its
// gauge failed and the server goes on.
#include <cstdio>
#include <string>
#include <vector>

#include "host/base/error.h"
#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/process/child_process.h"
#include "host/process/stop_signal.h"
#include "host/process/worker_channel.h"
#include "host/serve/live_panel.h"
#include "host/serve/server.h"
#include "host/serve/worker.h"

namespace gaugehost::cli {

int serve_command(const std::vector<std::string>& args);

const Command SERVE_COMMAND{
    "serve",
    "[PANEL_FILE | MODULE...] [--modules DIR] [--port N] [--host ADDR]\n"
    "[--timeout SECONDS]",
    "shows the gauges live in a browser tab: variables, clicks, key events",
    "serves a live panel on http://127.0.0.1:N/ (N 8321 unless said otherwise;\n"
    "0 takes any free port); --host another address than the loopback one\n"
    "makes the panel reachable from other machines, with a secret in the\n"
    "address it prints",
    serve_command,
};

namespace {

struct ServeArgs {
  std::vector<std::string> files;
  std::string modules;
  int port = 8321;
  std::string host = "127.0.0.1";
  int timeout = 5;
};

bool is_panel_file(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".ini" || extension == ".cfg" || extension == ".txt";
}

ServeArgs parse(const std::vector<std::string>& args) {
  ServeArgs s;
  const auto take_option = [&s](cli::Option& option) {
    const std::string& a = option.name();
    if (a == "--port") {
      s.port = cli::parse_count(option.value(), "--port", 0, 65535);
    } else if (a == "--host") {
      s.host = option.value();
      if (s.host.empty() || s.host.find_first_of(" /\\") != std::string::npos)
        throw cli::ArgumentError("--host wants an address, not '" + s.host + "'");
    } else if (a == "--modules") {
      s.modules = option.value();
    } else if (a == "--timeout") {
      s.timeout = cli::parse_count(option.value(), "--timeout", 1, 600);
    } else {
      return false;
    }
    return true;
  };
  cli::walk_arguments(args, take_option, [&s](const std::string& a) { s.files.push_back(a); });
  if (s.files.empty()) throw cli::ArgumentError("no panel file or module named");
  if (s.files.size() > 1 && is_panel_file(s.files[0]))
    throw cli::ArgumentError("one panel file, or modules; not both");
  return s;
}

}  // namespace

int serve_command(const std::vector<std::string>& args) {
  if (args.size() == 4 && args[0] == "--worker" && args[2] == "--channel") {
    end_on_crash();
    // Opened first, so that it outlasts the module: should the server go
    // while the module hangs, the worker ends all the same.
    serve::WorkerChannel channel(args[3]);
    serve::WorkerIo io;
    io.read_line = [&channel](std::string& line) { return channel.read_line(line); };
    io.write = [&channel](const std::string& bytes) { return channel.write(bytes.data(), bytes.size()); };
    return serve::run_worker(args[1], io);
  }
  const std::optional<ServeArgs> parsed = parse_or_usage(parse, args, SERVE_COMMAND);
  if (!parsed) return EXIT_USAGE;
  const ServeArgs& s = *parsed;
  serve::PanelPlan plan =
      is_panel_file(s.files[0]) ? serve::plan_panel(s.files[0], s.modules) : serve::plan_modules(s.files);
  if (plan.modules.empty()) {
    for (const std::string& note : plan.notes) fprintf(stderr, "gaugehost: %s\n", note.c_str());
    throw HostError(s.files[0] + ": no module to show");
  }
  serve::WorkerCommand command;
  command.program = own_executable();
  command.args = {"serve", "--worker"};
  command.request_timeout = std::chrono::seconds(s.timeout);
  // Reachable from other machines, the panel wants the secret of this run,
  // which the address printed below carries once into a cookie.
  const std::string secret =
      serve::AccessPolicy::is_loopback(s.host) ? "" : serve::AccessPolicy::make_secret();
  serve::LivePanel panel(std::move(plan), command);
  serve::PanelServer server(panel, s.host, secret);
  // From here a stop from outside (SIGTERM, Ctrl+C) ends the server as a
  // normal stop does, its workers' module copies removed; also before it
  // listens, while the workers start.
  const StopSignal on_stop([&server] { server.stop(); });
  const int port = server.bind(s.port);
  if (port < 0) throw HostError("cannot listen on " + s.host + ":" + std::to_string(s.port));
  panel.start();
  panel.watch(std::chrono::milliseconds(500));
  const std::string shown = server.shown_host();
  printf("serving %zu module%s on http://%s:%d/%s\n", panel.module_count(),
         panel.module_count() == 1 ? "" : "s", shown.c_str(), port,
         secret.empty() ? "" : ("?key=" + secret).c_str());
  fflush(stdout);
  server.run();
  return EXIT_OK;
}

}  // namespace gaugehost::cli
