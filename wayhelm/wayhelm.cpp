// The waypoint navigator: a dark display showing, for the selected one of
// 102 waypoints, an arrow turned to it, the distance to it and its name; a
// power button and previous and next buttons along the bottom.
#include "frame/module/fpu.h"
#include "frame/module/module.h"
#include "frame/records/host_variables.h"
#include "frame/records/key_events.h"
#include "wayhelm/navigation.h"
#include "wayhelm/waypoints.h"

namespace {

// Every button press sends this event, with value 0, before it acts.
constexpr UINT32 BUTTON_EVENT = KEY_EVENT_NAVIGATOR_BUTTON;

constexpr UINT32 DISPLAY_GREY = 0xCBCBCB;
constexpr UINT32 THIRD_GREY = 0x5C5C5C;

FLOAT64 GAUGE_CALL distance_cb(FLOAT64 value);
FLOAT64 GAUGE_CALL name_cb(FLOAT64 value);
FLOAT64 GAUGE_CALL bearing_cb(MODULE_VAR* var);
SINT32 GAUGE_CALL power_button(PIXPOINT* position, UINT32 flags);
SINT32 GAUGE_CALL previous_button(PIXPOINT* position, UINT32 flags);
SINT32 GAUGE_CALL next_button(PIXPOINT* position, UINT32 flags);

// 0 off, 1 on; the gauge starts switched off.
UINT16 power_state = 0;

// The arrow: the texture turns by the bearing callback's value times -1.
constinit ELEMENT_SPRITE bearing_sprite = {
    .header =
        {
            .kind = ELEMENT_KIND_SPRITE,
            .bitmap_id = 16384,
            .position = {6, 10},
            .offset = {32, 36},
            .gauge_header = &gauge_header,
            .next_list = nullptr,
            .failure_list = nullptr,
            .image_flags = 0x7,
        },
    .group =
        {
            {.source = {.token = 0}, .callback = nullptr, .factor = 0.0},
            {.source = {.token = 0}, .callback = nullptr, .factor = 0.0},
            {.source = {.token = HOST_VAR_WHOLE_NUMBER}, .callback = bearing_cb, .factor = -1.0},
        },
    .texture_factor = {3.5f, 3.5f},
};

ELEMENT_HEADER* name_string_next[] = {&bearing_sprite.header, nullptr};

// The selected waypoint's name. Its first source variable names no host
// variable, so the host leaves its value alone: the selection lives there.
constinit ELEMENT_STRING name_string = {
    .header =
        {
            .kind = ELEMENT_KIND_STRING,
            .bitmap_id = -1,
            .position = {5, 63},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = name_string_next,
            .failure_list = nullptr,
            .image_flags = 0x6,
        },
    .source = {{.token = 0, .value = {.f = 0.0}}, {.token = 0}, {.token = HOST_VAR_WHOLE_NUMBER}},
    .callback = name_cb,
    .text_buffer = nullptr,
    .box_size = {112, 25},
    .text_colour = DISPLAY_GREY,
    .background_colour = 0,
    .third_colour = THIRD_GREY,
    .font_face = "Courier New Bold",
    .font_weight = 400,
    .charset = 1,
    .format_flags = TEXT_FORMAT_CENTRED_LINE,
    .max_length = 9,
};

ELEMENT_HEADER* distance_string_next[] = {&name_string.header, nullptr};

// The distance to the selected waypoint in arc minutes, from the aircraft
// position the host keeps in its first two source variables.
constinit ELEMENT_STRING distance_string = {
    .header =
        {
            .kind = ELEMENT_KIND_STRING,
            .bitmap_id = -1,
            .position = {59, 10},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = distance_string_next,
            .failure_list = nullptr,
            .image_flags = 0x6,
        },
    .source = {{.token = HOST_VAR_LATITUDE}, {.token = HOST_VAR_LONGITUDE}, {.token = HOST_VAR_WHOLE_NUMBER}},
    .callback = distance_cb,
    .text_buffer = nullptr,
    .box_size = {58, 25},
    .text_colour = DISPLAY_GREY,
    .background_colour = 0,
    .third_colour = THIRD_GREY,
    .font_face = "Courier New Bold",
    .font_weight = 400,
    .charset = 1,
    .format_flags = TEXT_FORMAT_CENTRED_LINE,
    .max_length = 4,
};

ELEMENT_HEADER* navigator_background_next[] = {&distance_string.header, nullptr};

// The root: the face with its frame, display and buttons, always drawn.
constinit ELEMENT_STATIC_IMAGE navigator_background = {
    .header =
        {
            .kind = ELEMENT_KIND_STATIC_IMAGE,
            .bitmap_id = 4096,
            .position = {0, 0},
            .offset = {0, 0},
            .gauge_header = &gauge_header,
            .next_list = navigator_background_next,
            .failure_list = nullptr,
            .image_flags = 0,
        },
    .loaded_image = nullptr,
};

ELEMENT_HEADER* navigator_root = &navigator_background.header;

// The aircraft position and heading, looked up afresh by the bearing callback.
constinit MODULE_VAR latitude_var = {.token = HOST_VAR_LATITUDE};
constinit MODULE_VAR longitude_var = {.token = HOST_VAR_LONGITUDE};
constinit MODULE_VAR heading_var = {.token = HOST_VAR_HEADING};

// The three buttons, inside a parent over the whole face; the globe and the
// display have no area of their own.
constinit MOUSERECT navigator_mouse_list[] = {
    {.type = MOUSE_PARENT, .box = {0, 0, 0, 0}, .cursor = -1},
    {.type = MOUSE_PARENT, .box = {0, 0, 125, 109}, .cursor = -1},
    {.type = MOUSE_CHILD,
     .box = {4, 90, 22, 18},
     .cursor = 5,
     .mouse_flags = MOUSE_LEFT_SINGLE,
     .function = power_button},
    {.type = MOUSE_CHILD,
     .box = {70, 92, 22, 15},
     .cursor = 2,
     .mouse_flags = MOUSE_LEFT_SINGLE | 0x00200000,
     .function = previous_button},
    {.type = MOUSE_CHILD,
     .box = {99, 92, 22, 15},
     .cursor = 1,
     .mouse_flags = MOUSE_LEFT_SINGLE | 0x00200000,
     .function = next_button},
    {.type = MOUSE_END_OF_PARENT, .cursor = -1},
    {.type = MOUSE_END_OF_PARENT, .cursor = -1},
    {.type = MOUSE_END_OF_LIST, .cursor = -1},
};

// The selection, 0.0 to 101.0, kept in the name string's token-0 variable.
FLOAT64 selected_waypoint() { return name_string.source[0].value.f; }
void select_waypoint(FLOAT64 selection) { name_string.source[0].value.f = selection; }

// Callbacks show their element only while the power is on, every time.
void show_while_powered(ELEMENT_HEADER& element) {
  if (power_state == 0)
    element.image_flags |= IMAGE_HIDDEN;
  else
    element.image_flags &= ~UINT32{IMAGE_HIDDEN};
}

// The bearing and the distance are computed under the module's own x87
// setting: their results are defined to the bit, whatever the host process
// set. The name needs none: it compares and converts the selection, a whole
// number, which gives the same result and raises nothing under any setting.
FLOAT64 GAUGE_CALL distance_cb(FLOAT64) {
  MODULE_FPU fpu;
  module_fpu_enter(&fpu);
  const FLOAT64 selection = selected_waypoint();
  show_while_powered(distance_string.header);
  distance_text(selection, distance_string.source[0].value.f, distance_string.source[1].value.f,
                distance_string.text_buffer);
  return module_fpu_leave(fpu, selection);
}

FLOAT64 GAUGE_CALL name_cb(FLOAT64) {
  show_while_powered(name_string.header);
  const FLOAT64 selection = selected_waypoint();
  // Only a whole number from 0 to 101 names a waypoint; the range test comes
  // first, so that the conversion is defined, and lets no NaN through.
  if (selection >= 0.0 && selection <= WAYPOINT_COUNT - 1) {
    const int k = static_cast<int>(selection);
    if (selection == static_cast<FLOAT64>(k)) {
      for (int c = 0; c < 9; ++c) name_string.text_buffer[c] = waypoint_name[k][c];
      name_string.text_buffer[9] = '\0';
    }
  }
  return selection;
}

FLOAT64 GAUGE_CALL bearing_cb(MODULE_VAR*) {
  panels()->lookup_var(&latitude_var);
  panels()->lookup_var(&longitude_var);
  panels()->lookup_var(&heading_var);
  MODULE_FPU fpu;
  module_fpu_enter(&fpu);
  const int16_t bearing =
      relative_bearing(selected_waypoint(), latitude_var.value.f, longitude_var.value.f, heading_var.value.f);
  show_while_powered(bearing_sprite.header);
  return module_fpu_leave(fpu, bearing);
}

SINT32 GAUGE_CALL power_button(PIXPOINT*, UINT32) {
  panels()->trigger_key_event(BUTTON_EVENT, 0);
  power_state = static_cast<UINT16>(power_state + 1);
  if (power_state == 2) power_state = 0;
  return 0;
}

SINT32 GAUGE_CALL previous_button(PIXPOINT*, UINT32) {
  panels()->trigger_key_event(BUTTON_EVENT, 0);
  FLOAT64 selection = selected_waypoint() - 1.0;
  if (selection == -1.0) selection = 101.0;
  select_waypoint(selection);
  return 0;
}

SINT32 GAUGE_CALL next_button(PIXPOINT*, UINT32) {
  panels()->trigger_key_event(BUTTON_EVENT, 0);
  FLOAT64 selection = selected_waypoint() + 1.0;
  if (selection == 102.0) selection = 0.0;
  select_waypoint(selection);
  return 0;
}

}  // namespace

constinit GAUGEHDR gauge_header = GAUGE_HEADER("wayhelm", navigator_root, 100);

constinit const GAUGE_FRAME gauge_frame = {
    .mouse_list = navigator_mouse_list,
    .install_lookup = nullptr,
    .initialize_var = nullptr,
};
