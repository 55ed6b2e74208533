// The records a gauge describes itself with: elements, variables, scales,
// failures and mouse areas. The host reads them, keeps its work data in them
// and calls the functions they name.
#pragma once

#include "frame/records/abi.h"
#include "frame/records/linkage.h"

struct MODULE_VAR;
struct PIXPOINT;

// Functions of the module that the host calls.
typedef FLOAT64(GAUGE_CALL* ELEMENT_CALLBACK)(MODULE_VAR* var);
typedef FLOAT64(GAUGE_CALL* TEXT_CALLBACK)(FLOAT64 value);
typedef SINT32(GAUGE_CALL* MOUSE_FUNCTION)(PIXPOINT* position, UINT32 flags);

enum ELEMENT_KIND : UINT32 {
  ELEMENT_KIND_STATIC_IMAGE = 0,
  ELEMENT_KIND_NEEDLE = 1,
  ELEMENT_KIND_STRING = 2,
  ELEMENT_KIND_ICON = 4,
  ELEMENT_KIND_SPRITE = 6,
};

enum : UINT32 {
  IMAGE_TRANSPARENT_BLACK = 0x1,
  IMAGE_HIDDEN = 0x40000000,
};

// Text format flags of a string: centred across (0x1) and vertically (0x4) on
// a single line (0x20).
enum : UINT32 { TEXT_FORMAT_CENTRED_LINE = 0x25 };

// Mouse flags: in a mouse area, the clicks it answers; to an area's function,
// the click the host reports. Our host reports a press of the left button
// alone; an area may ask for further kinds by bits that have no name here.
enum : UINT32 { MOUSE_LEFT_SINGLE = 0x20000000 };

enum MOUSE_RECORD_TYPE : UINT32 {
  MOUSE_END_OF_LIST = 0,
  MOUSE_PARENT = 1,
  MOUSE_CHILD = 2,
  MOUSE_END_OF_PARENT = 3,
};

GAUGE_RECORDS_BEGIN

struct PIXPOINT {
  SINT32 x;
  SINT32 y;
};

// The width and height of a bitmap as the host keeps them.
struct IMAGE_SIZE {
  SINT32 width;
  SINT32 height;
};

// The head of the host's record of a loaded bitmap; the rest is the host's.
struct LOADED_IMAGE {
  UINT32 host_word;
  IMAGE_SIZE size;
};

union VAR_VALUE {
  FLOAT64 f;  // most variables
  SINT32 i;   // whole-number variables: the first four bytes
};

// A host variable named by its token; token 0 names none and leaves the value
// to the module.
struct MODULE_VAR {
  UINT32 token;
  UINT32 host_word_4;
  UINT32 host_word_8;
  VAR_VALUE value;
  BYTE host_work[8];
};

// One point of a needle's scale: the needle points at `point` for `value`.
struct NONLINEARITY {
  PIXPOINT point;
  FLOAT64 value;
  BYTE host_work[8];
};

// A failure list is a run of these ended by key 0.
struct FAILURE_RECORD {
  UINT32 key;
  UINT32 action;
};

struct ELEMENT_HEADER {
  ELEMENT_KIND kind;
  SINT32 bitmap_id;
  PIXPOINT position;
  BYTE host_work_16[8];
  PIXPOINT offset;
  GAUGEHDR* gauge_header;
  BYTE host_work_36[4];
  ELEMENT_HEADER** next_list;  // children, ended by null
  FAILURE_RECORD* failure_list;
  UINT32 image_flags;
  UINT32 second_flags;
  UINT32 reserved;
};

struct ELEMENT_STATIC_IMAGE {
  ELEMENT_HEADER header;
  LOADED_IMAGE* loaded_image;  // written by the host at install
  BYTE host_work[16];
};

struct ELEMENT_NEEDLE {
  ELEMENT_HEADER header;
  MODULE_VAR source;
  ELEMENT_CALLBACK callback;
  BYTE host_work_92[12];
  PIXPOINT tip;
  NONLINEARITY* scale;
  UINT32 scale_count;
  SINT32 needle_parameter;
  BYTE host_work_124[100];
};

struct ELEMENT_STRING {
  ELEMENT_HEADER header;
  MODULE_VAR source[3];
  BYTE host_work_144[36];
  TEXT_CALLBACK callback;
  char* text_buffer;  // the host's buffer, set before each callback
  BYTE host_work_188[4];
  PIXPOINT box_size;
  BYTE host_work_200[8];
  UINT32 text_colour;  // 0x00BBGGRR
  UINT32 background_colour;
  UINT32 third_colour;
  BYTE host_work_220[28];
  char font_face[32];
  UINT32 font_weight;
  UINT32 charset;
  UINT32 format_flags;
  UINT32 max_length;  // characters, not counting the terminating zero
  BYTE host_work_296[16];
};

struct ELEMENT_ICON {
  ELEMENT_HEADER header;
  MODULE_VAR source;
  ELEMENT_CALLBACK callback;
  BYTE host_work_92[20];
  UINT32 icon_parameter;
  BYTE host_work_116[16];
};

struct SPRITE_SOURCE {
  MODULE_VAR source;
  ELEMENT_CALLBACK callback;
  FLOAT64 factor;
};

struct ELEMENT_SPRITE {
  ELEMENT_HEADER header;
  SPRITE_SOURCE group[3];  // the third turns the texture
  FLOAT32 texture_factor[2];
  BYTE host_work_188[132];
};

struct MOUSE_BOX {
  SINT32 x;
  SINT32 y;
  SINT32 width;
  SINT32 height;
};

struct MOUSERECT {
  MOUSE_RECORD_TYPE type;
  MOUSE_BOX box;
  SINT32 cursor;
  UINT32 help_id;
  UINT32 mouse_flags;
  UINT32 event_id;
  MOUSE_FUNCTION function;
  UINT32 extra;
};

GAUGE_RECORDS_END

GAUGE_ASSERT_SIZE(PIXPOINT, 8);
GAUGE_ASSERT_SIZE(IMAGE_SIZE, 8);
GAUGE_ASSERT_AT(LOADED_IMAGE, size, 4);

GAUGE_ASSERT_SIZE(MODULE_VAR, 28);
GAUGE_ASSERT_AT(MODULE_VAR, token, 0);
GAUGE_ASSERT_AT(MODULE_VAR, host_word_4, 4);
GAUGE_ASSERT_AT(MODULE_VAR, host_word_8, 8);
GAUGE_ASSERT_AT(MODULE_VAR, value, 12);
GAUGE_ASSERT_AT(MODULE_VAR, host_work, 20);

GAUGE_ASSERT_SIZE(NONLINEARITY, 24);
GAUGE_ASSERT_AT(NONLINEARITY, point, 0);
GAUGE_ASSERT_AT(NONLINEARITY, value, 8);
GAUGE_ASSERT_AT(NONLINEARITY, host_work, 16);

GAUGE_ASSERT_SIZE(FAILURE_RECORD, 8);
GAUGE_ASSERT_AT(FAILURE_RECORD, key, 0);
GAUGE_ASSERT_AT(FAILURE_RECORD, action, 4);

GAUGE_ASSERT_SIZE(ELEMENT_HEADER, 60);
GAUGE_ASSERT_AT(ELEMENT_HEADER, kind, 0);
GAUGE_ASSERT_AT(ELEMENT_HEADER, bitmap_id, 4);
GAUGE_ASSERT_AT(ELEMENT_HEADER, position, 8);
GAUGE_ASSERT_AT(ELEMENT_HEADER, host_work_16, 16);
GAUGE_ASSERT_AT(ELEMENT_HEADER, offset, 24);
GAUGE_ASSERT_AT(ELEMENT_HEADER, gauge_header, 32);
GAUGE_ASSERT_AT(ELEMENT_HEADER, host_work_36, 36);
GAUGE_ASSERT_AT(ELEMENT_HEADER, next_list, 40);
GAUGE_ASSERT_AT(ELEMENT_HEADER, failure_list, 44);
GAUGE_ASSERT_AT(ELEMENT_HEADER, image_flags, 48);
GAUGE_ASSERT_AT(ELEMENT_HEADER, second_flags, 52);
GAUGE_ASSERT_AT(ELEMENT_HEADER, reserved, 56);

GAUGE_ASSERT_SIZE(ELEMENT_STATIC_IMAGE, 80);
GAUGE_ASSERT_AT(ELEMENT_STATIC_IMAGE, loaded_image, 60);
GAUGE_ASSERT_AT(ELEMENT_STATIC_IMAGE, host_work, 64);

GAUGE_ASSERT_SIZE(ELEMENT_NEEDLE, 224);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, source, 60);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, callback, 88);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, host_work_92, 92);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, tip, 104);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, scale, 112);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, scale_count, 116);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, needle_parameter, 120);
GAUGE_ASSERT_AT(ELEMENT_NEEDLE, host_work_124, 124);

GAUGE_ASSERT_SIZE(ELEMENT_STRING, 312);
GAUGE_ASSERT_AT(ELEMENT_STRING, source, 60);
GAUGE_ASSERT_AT(ELEMENT_STRING, source[1], 88);
GAUGE_ASSERT_AT(ELEMENT_STRING, source[2], 116);
GAUGE_ASSERT_AT(ELEMENT_STRING, host_work_144, 144);
GAUGE_ASSERT_AT(ELEMENT_STRING, callback, 180);
GAUGE_ASSERT_AT(ELEMENT_STRING, text_buffer, 184);
GAUGE_ASSERT_AT(ELEMENT_STRING, host_work_188, 188);
GAUGE_ASSERT_AT(ELEMENT_STRING, box_size, 192);
GAUGE_ASSERT_AT(ELEMENT_STRING, host_work_200, 200);
GAUGE_ASSERT_AT(ELEMENT_STRING, text_colour, 208);
GAUGE_ASSERT_AT(ELEMENT_STRING, background_colour, 212);
GAUGE_ASSERT_AT(ELEMENT_STRING, third_colour, 216);
GAUGE_ASSERT_AT(ELEMENT_STRING, host_work_220, 220);
GAUGE_ASSERT_AT(ELEMENT_STRING, font_face, 248);
GAUGE_ASSERT_AT(ELEMENT_STRING, font_weight, 280);
GAUGE_ASSERT_AT(ELEMENT_STRING, charset, 284);
GAUGE_ASSERT_AT(ELEMENT_STRING, format_flags, 288);
GAUGE_ASSERT_AT(ELEMENT_STRING, max_length, 292);
GAUGE_ASSERT_AT(ELEMENT_STRING, host_work_296, 296);

GAUGE_ASSERT_SIZE(ELEMENT_ICON, 132);
GAUGE_ASSERT_AT(ELEMENT_ICON, source, 60);
GAUGE_ASSERT_AT(ELEMENT_ICON, callback, 88);
GAUGE_ASSERT_AT(ELEMENT_ICON, host_work_92, 92);
GAUGE_ASSERT_AT(ELEMENT_ICON, icon_parameter, 112);
GAUGE_ASSERT_AT(ELEMENT_ICON, host_work_116, 116);

GAUGE_ASSERT_SIZE(SPRITE_SOURCE, 40);
GAUGE_ASSERT_AT(SPRITE_SOURCE, source, 0);
GAUGE_ASSERT_AT(SPRITE_SOURCE, callback, 28);
GAUGE_ASSERT_AT(SPRITE_SOURCE, factor, 32);

GAUGE_ASSERT_SIZE(ELEMENT_SPRITE, 320);
GAUGE_ASSERT_AT(ELEMENT_SPRITE, group, 60);
GAUGE_ASSERT_AT(ELEMENT_SPRITE, group[1], 100);
GAUGE_ASSERT_AT(ELEMENT_SPRITE, group[2], 140);
GAUGE_ASSERT_AT(ELEMENT_SPRITE, texture_factor, 180);
GAUGE_ASSERT_AT(ELEMENT_SPRITE, texture_factor[1], 184);
GAUGE_ASSERT_AT(ELEMENT_SPRITE, host_work_188, 188);

GAUGE_ASSERT_SIZE(MOUSE_BOX, 16);
GAUGE_ASSERT_SIZE(MOUSERECT, 44);
GAUGE_ASSERT_AT(MOUSERECT, type, 0);
GAUGE_ASSERT_AT(MOUSERECT, box, 4);
GAUGE_ASSERT_AT(MOUSERECT, cursor, 20);
GAUGE_ASSERT_AT(MOUSERECT, help_id, 24);
GAUGE_ASSERT_AT(MOUSERECT, mouse_flags, 28);
GAUGE_ASSERT_AT(MOUSERECT, event_id, 32);
GAUGE_ASSERT_AT(MOUSERECT, function, 36);
GAUGE_ASSERT_AT(MOUSERECT, extra, 40);
