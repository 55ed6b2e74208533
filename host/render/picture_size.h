// How large a picture of the tool may be, and how its sizes are written.
#pragma once

#include <string>

namespace gaugehost::render {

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
