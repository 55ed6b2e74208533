// The key events our gauges make the host send, by id, with a name for each.
// One table for everyone who speaks of them: a module sends the constants,
// the live page names each event of its log from the table. Constant data
// only: a module takes the ids and leaves the table out of its file. (Not
// KEY_EVENT: Windows headers define that name.)
#pragma once

#include "frame/records/abi.h"

// Each of the navigator's three buttons sends it, value 0, before its own
// effect.
inline constexpr UINT32 KEY_EVENT_NAVIGATOR_BUTTON = 0x10000;
// The flap indicator's upper and lower click boxes, sent by the host.
inline constexpr UINT32 KEY_EVENT_FLAP_UPPER_AREA = 0x1003B;
inline constexpr UINT32 KEY_EVENT_FLAP_LOWER_AREA = 0x10043;
// The flap lever: the position from the height of the click, 0 to 16383.
inline constexpr UINT32 KEY_EVENT_FLAP_POSITION = 0x100A2;

struct KEY_EVENT_NAME {
  UINT32 id;
  const char* name;
};

inline constexpr KEY_EVENT_NAME KEY_EVENTS[] = {
    {KEY_EVENT_NAVIGATOR_BUTTON, "navigator button"},
    {KEY_EVENT_FLAP_UPPER_AREA, "flap upper box"},
    {KEY_EVENT_FLAP_LOWER_AREA, "flap lower box"},
    {KEY_EVENT_FLAP_POSITION, "flap lever position"},
};
