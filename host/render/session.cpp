/*
 * Takes a gauge through its module's routines in a fixed order and turns each action into a call
 * on the host or on the gauge. start must come before the first update and stop after the last
 * drawing. The rest is plain text and arithmetic with no state kept between calls, the sizes held
 * as doubles until they are known to fit.
 */
#include "host/render/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/base/error.h"
#include "host/base/limits.h"

namespace gaugehost::render {

void apply(Host& host, const cli::Setting& setting) {
  if (setting.whole)
    host.set_var_int(setting.token, static_cast<SINT32>(setting.value));
  else
    host.set_var(setting.token, setting.value);
}

void apply(Gauge& gauge, const cli::Action& action) {
  if (const auto* setting = std::get_if<cli::Setting>(&action)) return apply(gauge.host(), *setting);
  const cli::Click& click = std::get<cli::Click>(action);
  gauge.click(click.x, click.y);
}

// Install follows module_init because the gauge tracks its life by stages, and an update is
// refused while the element tree is not installed.
void start(Gauge& gauge) {
  gauge.module_init();
  gauge.query();
  gauge.install();
  gauge.initialize();
}

void stop(Gauge& gauge) {
  gauge.kill();
  gauge.module_deinit();
}

std::string describe(const KeyEvent& event) {
  char line[128];
  snprintf(line, sizeof line, "event 0x%X value %u (%d), sent by %s", static_cast<unsigned>(event.id),
           static_cast<unsigned>(event.value), static_cast<int>(event.value),
           event.from_module ? "the gauge" : "the host for a mouse area");
  return line;
}

std::string number_text(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.7g", value);
  return text;
}

void budget_pixels(double pixels, const std::string& what) {
  if (pixels <= static_cast<double>(limits::MAX_PICTURE_PIXELS)) return;
  throw HostError(what + " would take " + std::to_string(static_cast<long long>(pixels)) +
                  " pixels, more than the " + std::to_string(limits::MAX_PICTURE_PIXELS) +
                  " one picture may have");
}

namespace {

// A side in pixels: a whole number in full, as 16777217 and not 1.677722e+07,
// so that a refusal names the very size asked for.
std::string side_text(double side) {
  // Below 2^53 a double holds every whole number exactly, so the cast loses nothing. A side such
  // as 0.5, or one beyond that range, goes to number_text and its seven digits.
  if (std::abs(side) < 9007199254740992.0 && side == std::floor(side))
    return std::to_string(static_cast<long long>(side));
  return number_text(side);
}

}  // namespace

void budget_pixels(double width, double height, const std::string& what) {
  if (width * height <= static_cast<double>(limits::MAX_PICTURE_PIXELS)) return;
  throw HostError(what + " would be " + side_text(width) + " x " + side_text(height) +
                  " pixels, more than the " + std::to_string(limits::MAX_PICTURE_PIXELS) +
                  " one picture may have");
}

// Never below one pixel: side 3 at factor 0.1 gives 0.3, which rounds to 0 and becomes 1. The
// result stays a double, so a huge factor can reach budget_pixels without overflowing an int.
double scaled_side(int side, double factor) { return std::max(1.0, std::round(side * factor)); }

}  // namespace gaugehost::render
