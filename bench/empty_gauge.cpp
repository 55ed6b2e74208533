// The three kinds of module function the host calls, each doing nothing, in
// records of their own: a needle for the element callback, a string for the
// text callback, a mouse area for the mouse function. A library of its own
// keeps the compiler from seeing through the call. A second needle does
// nothing but set the module's x87 setting and give the host's back, as the
// callbacks whose results are defined to the bit do: what that guard costs.
#include "frame/module/fpu.h"
#include "frame/platform/platform.h"
#include "frame/records/elements.h"

namespace {

FLOAT64 GAUGE_CALL empty_element_callback(MODULE_VAR*) { return 0.0; }
// Aligned: on some processors a control-word load costs some hundred times
// more at one place in the instruction fetch block than at the next (seen
// on an AMD EPYC: about 100 ns against under 1 ns); the row is to show the
// guard, not where the linker happened to put it.
[[gnu::aligned(64)]] FLOAT64 GAUGE_CALL guarded_element_callback(MODULE_VAR*) {
  MODULE_FPU fpu;
  module_fpu_enter(&fpu);
  return module_fpu_leave(fpu, 0.0);
}
FLOAT64 GAUGE_CALL empty_text_callback(FLOAT64 value) { return value; }
SINT32 GAUGE_CALL empty_mouse_function(PIXPOINT*, UINT32) { return 0; }

}  // namespace

extern "C" {

GAUGE_EXPORT constinit ELEMENT_NEEDLE empty_needle = {
    .header = {.kind = ELEMENT_KIND_NEEDLE, .bitmap_id = -1},
    .source = {.token = 1},
    .callback = empty_element_callback,
};

GAUGE_EXPORT constinit ELEMENT_NEEDLE guarded_needle = {
    .header = {.kind = ELEMENT_KIND_NEEDLE, .bitmap_id = -1},
    .source = {.token = 1},
    .callback = guarded_element_callback,
};

GAUGE_EXPORT constinit ELEMENT_STRING empty_string = {
    .header = {.kind = ELEMENT_KIND_STRING, .bitmap_id = -1},
    .source = {{.token = 1}, {.token = 0}, {.token = 0}},
    .callback = empty_text_callback,
    .max_length = 4,
};

GAUGE_EXPORT constinit MOUSERECT empty_mouse_area = {
    .type = MOUSE_CHILD,
    .box = {0, 0, 1, 1},
    .cursor = 5,
    .mouse_flags = MOUSE_LEFT_SINGLE,
    .function = empty_mouse_function,
};
}
