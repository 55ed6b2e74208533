// The flap indicator: a needle over the flap scale from UP to 50, a red-lit
// copy of the face shown while the light variable is non-zero, two click
// areas beside the ends of the scale and a lever that sets the flaps directly.
#include <bit>

#include "frame/module/fpu.h"
#include "frame/module/module.h"
#include "frame/records/host_variables.h"
#include "frame/records/key_events.h"
#include "merrowdial/flap_lever.h"

namespace {

// Key events: the host sends the first two for the click areas beside the UP
// and the 50 end of the scale; the lever sends the third with a flap position.
constexpr UINT32 UPPER_AREA_EVENT = KEY_EVENT_FLAP_UPPER_AREA;
constexpr UINT32 LOWER_AREA_EVENT = KEY_EVENT_FLAP_LOWER_AREA;
constexpr UINT32 FLAP_POSITION_EVENT = KEY_EVENT_FLAP_POSITION;

constexpr UINT32 FLAP_HELP_ID = 0xA015;
constexpr SINT32 HAND_CURSOR = 5;

FLOAT64 GAUGE_CALL flap_needle_cb(MODULE_VAR* position);
FLOAT64 GAUGE_CALL flap_lit_face_cb(MODULE_VAR* var);
SINT32 GAUGE_CALL flap_lever_mouse(PIXPOINT* position, UINT32 flags);

// Where the needle points for no, half and full flap: UP, the short mark
// between 20 and 30, and 50.
constinit NONLINEARITY flap_scale[] = {
    {.point = {101, 8}, .value = 0.0},
    {.point = {190, 124}, .value = 8192.0},
    {.point = {41, 173}, .value = 16383.0},
};

// The host failure the needle answers to; how it answers is the host's.
constinit FAILURE_RECORD flap_needle_failures[] = {
    {.key = 1, .action = 0},
    {.key = 0, .action = 0},
};

// The needle, pivoting in the middle of the dial, showing the flap position.
constinit ELEMENT_NEEDLE flap_needle = {
    .header =
        {
            .kind = ELEMENT_KIND_NEEDLE,
            .bitmap_id = 5376,
            .position = {103, 101},
            .offset = {5, 3},
            .gauge_header = &gauge_header,
            .next_list = nullptr,
            .failure_list = flap_needle_failures,
            .image_flags = 0x3,
        },
    .source = {.token = HOST_VAR_FLAP_POSITION},
    .callback = flap_needle_cb,
    .tip = {79, 3},
    .scale = flap_scale,
    .scale_count = 3,
    .needle_parameter = 360,
};

ELEMENT_HEADER* flap_lit_face_next[] = {&flap_needle.header, nullptr};

// The face with its markings in red, laid over the plain one; its callback
// hides it while the light variable is zero.
constinit ELEMENT_ICON flap_lit_face = {
    .header =
        {
            .kind = ELEMENT_KIND_ICON,
            .bitmap_id = 5632,
            .position = {26, 26},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = flap_lit_face_next,
            .failure_list = nullptr,
            .image_flags = 0x7,
        },
    .source = {.token = HOST_VAR_WHOLE_NUMBER},
    .callback = flap_lit_face_cb,
    .icon_parameter = 1,
};

ELEMENT_HEADER* flap_background_next[] = {&flap_lit_face.header, nullptr};

// The root: the whole instrument with its plain face; its height scales the lever.
constinit ELEMENT_STATIC_IMAGE flap_background = {
    .header =
        {
            .kind = ELEMENT_KIND_STATIC_IMAGE,
            .bitmap_id = 4096,
            .position = {0, 0},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = flap_background_next,
            .failure_list = nullptr,
            .image_flags = 0x3,
        },
    .loaded_image = nullptr,
};

ELEMENT_HEADER* flap_root = &flap_background.header;

// The variable that lights the face, looked up at install and whenever the
// lit face is drawn.
constinit MODULE_VAR flap_light_var = {.token = HOST_VAR_PANEL_LIGHT};

// Two event areas at the upper and lower left and the lever over the right
// half; the left half between them only carries the help.
constinit MOUSERECT flap_mouse_list[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = FLAP_HELP_ID},
    {.type = MOUSE_CHILD,
     .box = {0, 0, 100, 50},
     .cursor = HAND_CURSOR,
     .mouse_flags = MOUSE_LEFT_SINGLE,
     .event_id = UPPER_AREA_EVENT},
    {.type = MOUSE_CHILD,
     .box = {0, 150, 100, 50},
     .cursor = HAND_CURSOR,
     .mouse_flags = MOUSE_LEFT_SINGLE,
     .event_id = LOWER_AREA_EVENT},
    {.type = MOUSE_CHILD,
     .box = {101, 0, 100, 200},
     .cursor = HAND_CURSOR,
     .mouse_flags = MOUSE_LEFT_SINGLE | 0x00800000,
     .function = flap_lever_mouse},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = -1},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = -1},
};

// The clamp compares the value's bits, which order like the values for
// non-negative doubles: no x87 comparison runs, so a host value that is no
// number raises nothing in a host that unmasked the invalid exception.
FLOAT64 GAUGE_CALL flap_needle_cb(MODULE_VAR* position) {
  constexpr uint64_t FULL_BITS = std::bit_cast<uint64_t>(16383.0);
  constexpr uint64_t INFINITY_BITS = 0x7FF0000000000000;
  constexpr uint64_t NEGATIVE_ZERO_BITS = 0x8000000000000000;
  const uint64_t bits = std::bit_cast<uint64_t>(position->value.f);
  if (bits > FULL_BITS && bits <= INFINITY_BITS) return 16383.0;
  // Below the scale or no number at all: the needle rests at UP. Negative
  // zero is not below it and passes as it is.
  if (bits > INFINITY_BITS && bits != NEGATIVE_ZERO_BITS) return 0.0;
  return position->value.f;
}

FLOAT64 GAUGE_CALL flap_lit_face_cb(MODULE_VAR* var) {
  panels()->lookup_var(&flap_light_var);
  MODULE_FPU fpu;
  module_fpu_enter(&fpu);
  const FLOAT64 light = flap_light_var.value.f;
  // A light value that is no number counts as zero.
  if (light == 0.0 || light != light) {
    flap_lit_face.header.image_flags |= IMAGE_HIDDEN;
  } else {
    flap_lit_face.header.image_flags &= ~UINT32{IMAGE_HIDDEN};
  }
  return module_fpu_leave(fpu, var->value.i);
}

SINT32 GAUGE_CALL flap_lever_mouse(PIXPOINT* position, UINT32) {
  const SINT32 height = flap_background.loaded_image->size.height;
  // The division rounds to the x87's precision: the module's, not the host's.
  MODULE_FPU fpu;
  module_fpu_enter(&fpu);
  const SINT32 flap_position = module_fpu_leave(fpu, flap_lever_position(position->y, height));
  panels()->trigger_key_event(FLAP_POSITION_EVENT, static_cast<UINT32>(flap_position));
  return 0;
}

}  // namespace

constinit GAUGEHDR gauge_header = GAUGE_HEADER("merrowdial", flap_root, 65);

constinit const GAUGE_FRAME gauge_frame = {
    .mouse_list = flap_mouse_list,
    .install_lookup = &flap_light_var,
    .initialize_var = nullptr,
};
