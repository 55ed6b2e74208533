// What the render and panel commands share: driving a gauge through its life
// from what their arguments ask, reporting the events it made the host send.
#pragma once

#include <string>

#include "host/cli/arguments.h"
#include "host/runtime/gauge.h"
#include "host/runtime/host.h"

namespace gaugehost::render {

void apply(Host& host, const cli::Setting& setting);
void apply(Gauge& gauge, const cli::Action& action);

// The host's side of a gauge's life up to the first update, and after the
// last drawing.
void start(Gauge& gauge);
void stop(Gauge& gauge);

// One line per event: id, value and who sent it.
std::string describe(const KeyEvent& event);

// How a value is written in labels and messages: as short as it stays exact.
std::string number_text(double value);

// A picture of `width` x `height` pixels (or `pixels` in all, for pictures
// held together), refused with a HostError naming `what` before anything is
// allocated when it is beyond what one picture of the tool may hold.
void budget_pixels(double width, double height, const std::string& what);
void budget_pixels(double pixels, const std::string& what);

// The side of a picture of `side` pixels resized by `factor`, as scaled()
// rounds it.
double scaled_side(int side, double factor);

}  // namespace gaugehost::render
