// The flap lever: the flap position a click on the right half of the dial
// asks for, from the height of the click.
#pragma once

#include "frame/records/abi.h"

// Full flap on the scale of the flap position variable; the lever's bottom edge.
constexpr SINT32 FLAP_POSITION_FULL = 16383;

// The flap position for a click `y` pixels below the top of a background
// `height` pixels high: the smallest whole number not less than
// y * 16383 / height, so the top edge asks for 0 and the bottom edge for full
// flap. Clicks above the top ask for 0 and clicks below the bottom for full
// flap, however far out. A background without height has only its top edge:
// a click there or above asks for 0, any other for full flap.
SINT32 flap_lever_position(SINT32 y, SINT32 height);
