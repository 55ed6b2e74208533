// The rocket counter: a black box in which the host draws the rocket count
// as two white digits.
#include "frame/module/fpu.h"
#include "frame/module/module.h"
#include "frame/records/host_variables.h"
#include "rockets/rocket_count.h"

namespace {

FLOAT64 GAUGE_CALL rocket_count_cb(FLOAT64 count);

// The count, formatted by the callback into the host's buffer.
constinit ELEMENT_STRING rocket_count_string = {
    .header =
        {
            .kind = ELEMENT_KIND_STRING,
            .bitmap_id = -1,
            .position = {0, 0},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = nullptr,
            .failure_list = nullptr,
            .image_flags = 0x6,
        },
    .source = {{.token = HOST_VAR_ROCKET_COUNT}, {.token = 0}, {.token = HOST_VAR_WHOLE_NUMBER}},
    .callback = rocket_count_cb,
    .text_buffer = nullptr,
    .box_size = {60, 30},
    .text_colour = 0xFFFFFF,
    .background_colour = 0x000000,
    .third_colour = 0x5C5C5C,
    .font_face = "Courier New Bold",
    .font_weight = 400,
    .charset = 1,
    .format_flags = TEXT_FORMAT_CENTRED_LINE,
    .max_length = 2,
};

ELEMENT_HEADER* rockets_background_next[] = {&rocket_count_string.header, nullptr};

// The root: the black box the count stands in.
constinit ELEMENT_STATIC_IMAGE rockets_background = {
    .header =
        {
            .kind = ELEMENT_KIND_STATIC_IMAGE,
            .bitmap_id = 4096,
            .position = {0, 0},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = rockets_background_next,
            .failure_list = nullptr,
            .image_flags = 0,
        },
    .loaded_image = nullptr,
};

ELEMENT_HEADER* rockets_root = &rockets_background.header;

// Converting a fraction raises the inexact exception, which a host may have
// unmasked: the count is formatted under the module's x87 setting.
FLOAT64 GAUGE_CALL rocket_count_cb(FLOAT64 count) {
  MODULE_FPU fpu;
  module_fpu_enter(&fpu);
  format_rocket_count(rocket_count_string.text_buffer, count);
  return module_fpu_leave(fpu, count);
}

}  // namespace

constinit GAUGEHDR gauge_header = GAUGE_HEADER("string", rockets_root, 100);

constinit const GAUGE_FRAME gauge_frame = {
    .mouse_list = nullptr,
    .install_lookup = nullptr,
    .initialize_var = nullptr,
};
