// Pieces every instrument here is built from: metal lit from the upper left,
// screw heads, bezels and the recess a dial sits in.
#pragma once

#include "tools/art/drawing.h"

namespace art {

// How bright a surface tilted `tilt_degrees` from facing the viewer, leaning
// toward `lean` (a unit vector in the picture), comes out under the panel
// light; 1 for a surface facing the viewer.
double lighting(Point lean, double tilt_degrees);

// A raised plate whose edges, `bevel` pixels wide, round off downward.
void fill_raised(Canvas& canvas, const Shape& shape, Rgba colour, double bevel);

// The sloping wall of a round opening, from `outer` down to `inner`.
void fill_recess_wall(Canvas& canvas, Point centre, double inner, double outer, Rgba colour);

// A round bezel whose cross-section is a half-round moulding.
void fill_moulding(Canvas& canvas, Point centre, double inner, double outer, Rgba colour);

// A domed slotted screw head sunk in a countersink.
void draw_screw(Canvas& canvas, Point centre, double radius, double slot_degrees);

}  // namespace art
