// What the render and panel commands share: reading their arguments, driving
// a gauge through its life, reporting the events it made the host send.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "host/gauge.h"
#include "host/host.h"

namespace gaugehost::render {

// A command-line argument the host cannot use.
class ArgumentError : public std::runtime_error {
 public:
  explicit ArgumentError(const std::string& what) : std::runtime_error(what) {}
};

// A host variable to set: TOKEN=VALUE, the token decimal or 0x hex; `whole`
// for variables the gauges read as a signed 32-bit integer.
struct Setting {
  UINT32 token = 0;
  double value = 0;
  bool whole = false;
};

// A click at a background pixel: X,Y.
struct Click {
  SINT32 x = 0;
  SINT32 y = 0;
};

// A variable taken through `steps` evenly spaced values: TOKEN=FROM:TO:STEPS.
struct Sweep {
  UINT32 token = 0;
  double from = 0;
  double to = 0;
  int steps = 0;
  bool whole = false;

  std::vector<double> values() const;
};

using Action = std::variant<Setting, Click>;

Setting parse_setting(const std::string& text, bool whole);
Click parse_click(const std::string& text);
Sweep parse_sweep(const std::string& text, bool whole);
int parse_count(const std::string& text, const char* what, int low, int high);
double parse_scale(const std::string& text);

void apply(Host& host, const Setting& setting);
void apply(Gauge& gauge, const Action& action);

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
