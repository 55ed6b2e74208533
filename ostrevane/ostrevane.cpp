// The radio compass: a compass card from 0 to 359 degrees clockwise from the
// top, with one needle showing the host's direction variable as delivered.
#include "frame/module/module.h"
#include "frame/records/host_variables.h"

namespace {

constexpr UINT32 COMPASS_HELP_ID = 0xA005;

FLOAT64 GAUGE_CALL compass_needle_cb(MODULE_VAR* var);

// The card's 0, 180, 270 and 359: straight up, straight down, left, and just
// left of the top, so the needle reads clockwise from the top.
constinit NONLINEARITY compass_scale[] = {
    {.point = {136, 36}, .value = 0.0},
    {.point = {137, 234}, .value = 180.0},
    {.point = {36, 133}, .value = 270.0},
    {.point = {134, 36}, .value = 359.0},
};

// The needle, pivoting on the centre of the card. Its own variable only
// triggers the callback, which reads the direction itself.
constinit ELEMENT_NEEDLE compass_needle = {
    .header =
        {
            .kind = ELEMENT_KIND_NEEDLE,
            .bitmap_id = 3000,
            .position = {136, 136},
            .offset = {50, 10},
            .gauge_header = &gauge_header,
            .next_list = nullptr,
            .failure_list = nullptr,
            .image_flags = 0x4003,
        },
    .source = {.token = HOST_VAR_WHOLE_NUMBER},
    .callback = compass_needle_cb,
    .tip = {154, 10},
    .scale = compass_scale,
    .scale_count = 4,
    .needle_parameter = 0,
};

ELEMENT_HEADER* compass_face_next[] = {&compass_needle.header, nullptr};

// The card in full colour over the background's; it never changes.
constinit ELEMENT_ICON compass_face = {
    .header =
        {
            .kind = ELEMENT_KIND_ICON,
            .bitmap_id = 2000,
            .position = {0, 0},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = compass_face_next,
            .failure_list = nullptr,
            .image_flags = 0x4001,
        },
    .source = {.token = 0},
    .callback = nullptr,
    .icon_parameter = 1,
};

ELEMENT_HEADER* compass_background_next[] = {&compass_face.header, nullptr};

// The root: the whole instrument, bezel and card.
constinit ELEMENT_STATIC_IMAGE compass_background = {
    .header =
        {
            .kind = ELEMENT_KIND_STATIC_IMAGE,
            .bitmap_id = 1000,
            .position = {0, 0},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = compass_background_next,
            .failure_list = nullptr,
            .image_flags = 0x1,
        },
    .loaded_image = nullptr,
};

ELEMENT_HEADER* compass_root = &compass_background.header;

// The direction the needle shows, in degrees: set up once at initialisation,
// refreshed at every draw of the needle.
constinit MODULE_VAR compass_direction_var = {.token = HOST_VAR_HEADING};

// Nothing to click: one area carrying the help for the whole gauge.
constinit MOUSERECT compass_mouse_list[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = COMPASS_HELP_ID},
    {.type = MOUSE_END_OF_PARENT, .box = {0, 0, 0, 0}, .cursor = -1},
    {.type = MOUSE_END_OF_LIST, .box = {0, 0, 0, 0}, .cursor = -1},
};

// Shows the direction as the host has it: no wrapping into 0..359 and no
// clamping, so what lies beyond the card's ends is the host's to place.
FLOAT64 GAUGE_CALL compass_needle_cb(MODULE_VAR*) {
  panels()->lookup_var(&compass_direction_var);
  return compass_direction_var.value.f;
}

}  // namespace

constinit GAUGEHDR gauge_header = GAUGE_HEADER("Radio_Compass_Gauge", compass_root, 57);

constinit const GAUGE_FRAME gauge_frame = {
    .mouse_list = compass_mouse_list,
    .install_lookup = nullptr,
    .initialize_var = &compass_direction_var,
};
