// gaugehost render: one gauge drawn as the host sees it after the settings,
// clicks and updates asked for, or a contact sheet of it over a sweep of one
// variable; the events the gauge made the host send are listed.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/arguments.h"
#include "host/cli/commands.h"
#include "host/render/picture_file.h"
#include "host/render/picture_size.h"
#include "host/render/renderer.h"
#include "host/render/sheet.h"
#include "host/runtime/gauge_life.h"

namespace gaugehost::cli {

int render_command(const std::vector<std::string>& args);

const Command RENDER_COMMAND{
    "render",
    "MODULE [--set NAME=VALUE]... [--set-int NAME=N]... [--click X,Y]...\n"
    "[--updates N] [--scale K] [--sweep NAME=FROM:TO:STEPS] [--sweep-int ...]\n"
    "[--columns N] -o OUT.png",
    "draws the gauge after those settings and clicks (or a sheet over the sweep)",
    "NAME is a token or a variable's name (heading, \"rocket count\"; gaugehost\n"
    "--list-variables); VALUE the host's own value or one with a unit (50.95deg);\n"
    "--set, --set-int and --click act in the order given, after install and initialize;\n"
    "--sweep draws one labelled frame per value (after those) into a contact sheet;\n"
    "--scale resizes the picture (bilinear; averaged when shrinking)",
    render_command,
};

namespace {

// Everything the command line asks for, collected before the module is loaded, so a mistyped
// option ends the command without running any module code.
struct RenderArgs {
  std::string module;
  // Settings and clicks share one list because their order matters: a click between two settings
  // has to act on the first of them and not yet on the second.
  std::vector<Action> actions;
  // Counts for the single picture and again for each frame of a sweep; 0 is accepted.
  int updates = 1;
  double scale = 1.0;
  std::optional<cli::Sweep> sweep;
  // 0 means that no number of columns was given, since the option itself takes 1 to 100; it is
  // passed on as it is to the contact sheet.
  int columns = 0;
  std::string output;
};

RenderArgs parse(const std::vector<std::string>& args) {
  RenderArgs r;
  // Returns false for a name this command does not know and leaves the answer to walk_arguments.
  const auto take_option = [&r](cli::Option& option) {
    const std::string& a = option.name();
    if (a == "--set" || a == "--set-int") {
      r.actions.emplace_back(cli::parse_setting(option.value(), a == "--set-int"));
    } else if (a == "--click") {
      r.actions.emplace_back(cli::parse_click(option.value()));
    } else if (a == "--updates") {
      r.updates = cli::parse_count(option.value(), "--updates", 0, 100000);
    } else if (a == "--scale") {
      r.scale = cli::parse_scale(option.value());
    } else if (a == "--sweep" || a == "--sweep-int") {
      // Both spellings fill the same field, so --sweep followed by --sweep-int is refused as well.
      if (r.sweep) throw cli::ArgumentError("one --sweep at a time");
      r.sweep = cli::parse_sweep(option.value(), a == "--sweep-int");
    } else if (a == "--columns") {
      r.columns = cli::parse_count(option.value(), "--columns", 1, 100);
    } else if (a == "-o" || a == "--output") {
      r.output = option.value();
    } else {
      return false;
    }
    return true;
  };
  cli::walk_arguments(args, take_option, cli::single_operand(r.module, "module"));
  if (r.module.empty()) throw cli::ArgumentError("no module named");
  if (r.output.empty()) throw cli::ArgumentError("no output file (-o OUT.png)");
  return r;
}

// The size of the gauge's background as installed, if it has one.
std::optional<std::pair<int, int>> installed_size(const Gauge& gauge) {
  // The first element stands for the background. Without elements, or with a first element that
  // has no bitmap, there is no size, and the caller then skips the pixel budget.
  if (gauge.elements().empty() || !gauge.elements().front().bitmap) return std::nullopt;
  return std::pair{gauge.elements().front().bitmap->width, gauge.elements().front().bitmap->height};
}

}  // namespace

int render_command(const std::vector<std::string>& args) {
  const std::optional<RenderArgs> parsed = parse_or_usage(parse, args, RENDER_COMMAND);
  if (!parsed) return EXIT_USAGE;
  const RenderArgs& r = *parsed;
  // Warnings come before the module is loaded and do not stop the run. Clicks carry no token and
  // are passed over.
  for (const Action& action : r.actions)
    if (const Setting* s = std::get_if<Setting>(&action)) warn_outside_range(s->token, s->value);
  // Just the two ends of the sweep are checked, not the values between them.
  if (r.sweep)
    for (const double end : {r.sweep->from, r.sweep->to}) warn_outside_range(r.sweep->token, end);
  // The gauge is built on the host and the life on the gauge. Declared in this order they are
  // destroyed in reverse, so neither outlives what it refers to.
  Host host;
  Gauge gauge(host, r.module);
  GaugeLife life(gauge);
  life.start();
  for (const Action& action : r.actions) apply(gauge, action);

  // Pixels are budgeted before any is drawn: a picture too large to hold is
  // refused in one line, not met by running out of memory.
  if (installed_size(gauge)) {
    const auto [width, height] = *installed_size(gauge);
    // Kept as doubles so that the product below cannot overflow an int: 2000 x 1500 over 1000
    // steps is already 3,000,000,000 pixels.
    const double w = render::scaled_side(width, r.scale), h = render::scaled_side(height, r.scale);
    if (r.sweep)
      render::budget_pixels(w * h * static_cast<double>(r.sweep->steps),
                            gauge.name() + ": a sheet of " + std::to_string(r.sweep->steps) + " frames of " +
                                render::number_text(w) + " x " + render::number_text(h));
    else
      render::budget_pixels(w, h, gauge.name() + ": the picture at scale " + render::number_text(r.scale));
  }

  render::Image picture;
  if (r.sweep) {
    std::vector<render::Frame> frames;
    for (double value : r.sweep->values()) {
      // The same running gauge serves the whole sweep. It is not restarted between values, so what
      // it remembers from one frame carries over into the next.
      apply(host, Setting{r.sweep->token, value, r.sweep->whole});
      life.frame({.updates = r.updates});
      frames.push_back({render::scaled(render::render_canvas(gauge), r.scale),
                        std::to_string(r.sweep->token) + "=" + render::number_text(value)});
    }
    picture = render::contact_sheet(frames, r.columns);
  } else {
    life.frame({.updates = r.updates});
    picture = render::scaled(render::render_canvas(gauge), r.scale).to_image();
  }
  // Stopped before the events and problems are read below, so those that arise while stopping are
  // listed too.
  life.stop();

  render::write_png(picture, r.output);
  for (const KeyEvent& event : host.events()) printf("%s\n", describe(event).c_str());
  for (const std::string& problem : host.problem_lines())
    fprintf(stderr, "gaugehost: problem: %s\n", problem.c_str());
  // The picture is written all the same, but a module that misbehaved is not
  // a success.
  const int status = host.problems().empty() ? EXIT_OK : EXIT_FAILED;
  printf("wrote %s (%d x %d)\n", r.output.c_str(), picture.width, picture.height);
  return status;
}

}  // namespace gaugehost::cli
