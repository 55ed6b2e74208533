// The host's service table. A module calls slot N as the entry point at
// byte 4*N; every slot not named here belongs to the host.
#pragma once

#include "frame/records/elements.h"

// Shared by the query, initialize, update, plot and kill services, which need only the root
// element.
typedef void(GAUGE_CALL* ELEMENT_LIST_SERVICE)(ELEMENT_HEADER* root);
typedef void(GAUGE_CALL* ELEMENT_LIST_INSTALL_SERVICE)(ELEMENT_HEADER* root, RESOURCE_HANDLE resources);
typedef void(GAUGE_CALL* ELEMENT_LIST_GENERATE_SERVICE)(ELEMENT_HEADER* root, UINT32 phase);
// The host reads a mouse list and never writes it: it may stand in read-only data.
typedef void(GAUGE_CALL* MOUSE_LIST_INSTALL_SERVICE)(const MOUSERECT* list, GAUGEHDR* header,
                                                     IMAGE_SIZE* size);
// Registering and unregistering take the same pair, so gauge_kill() can undo what gauge_install()
// did with the same list and header.
typedef void(GAUGE_CALL* MOUSE_LIST_SERVICE)(const MOUSERECT* list, GAUGEHDR* header);
typedef void(GAUGE_CALL* KEY_EVENT_SERVICE)(UINT32 event_id, UINT32 value);
typedef void(GAUGE_CALL* VAR_SERVICE)(MODULE_VAR* var);
// Its signature is only a placeholder; what matters is that it takes up one pointer.
typedef void(GAUGE_CALL* HOST_SLOT)();  // a slot no module calls

// Indices into the table, not byte offsets: slot 24 is byte 96 where pointers have 4 bytes. The
// numbering skips 30, 35, 37 and 39, which have placeholders in PANELS.
enum : UINT32 {
  PANELS_SLOT_ELEMENT_LIST_QUERY = 24,
  PANELS_SLOT_ELEMENT_LIST_INSTALL = 25,
  PANELS_SLOT_ELEMENT_LIST_INITIALIZE = 26,
  PANELS_SLOT_ELEMENT_LIST_UPDATE = 27,
  PANELS_SLOT_ELEMENT_LIST_GENERATE = 28,
  PANELS_SLOT_ELEMENT_LIST_PLOT = 29,
  PANELS_SLOT_ELEMENT_LIST_KILL = 31,
  PANELS_SLOT_MOUSE_LIST_INSTALL = 32,
  PANELS_SLOT_MOUSE_LIST_REGISTER = 33,
  PANELS_SLOT_MOUSE_LIST_UNREGISTER = 34,
  PANELS_SLOT_TRIGGER_KEY_EVENT = 36,
  PANELS_SLOT_INITIALIZE_VAR = 38,
  PANELS_SLOT_LOOKUP_VAR = 40,
  PANELS_SLOT_COUNT = 64,
};

// Field order is the interface, since a call goes to whatever pointer stands at that position. To
// name another slot, replace its placeholder in place and split host_0 or host_41 around it if
// need be, then add the slot number and an assertion.
struct PANELS {
  HOST_SLOT host_0[24];
  ELEMENT_LIST_SERVICE element_list_query;
  ELEMENT_LIST_INSTALL_SERVICE element_list_install;
  ELEMENT_LIST_SERVICE element_list_initialize;
  ELEMENT_LIST_SERVICE element_list_update;
  ELEMENT_LIST_GENERATE_SERVICE element_list_generate;
  ELEMENT_LIST_SERVICE element_list_plot;
  HOST_SLOT host_30;
  ELEMENT_LIST_SERVICE element_list_kill;
  MOUSE_LIST_INSTALL_SERVICE mouse_list_install;
  MOUSE_LIST_SERVICE mouse_list_register;
  MOUSE_LIST_SERVICE mouse_list_unregister;
  HOST_SLOT host_35;
  KEY_EVENT_SERVICE trigger_key_event;
  HOST_SLOT host_37;
  VAR_SERVICE initialize_var;
  HOST_SLOT host_39;
  VAR_SERVICE lookup_var;
  // Slots 41 to 63, 23 in number, fill the table up to its full count.
  HOST_SLOT host_41[PANELS_SLOT_COUNT - 41];
};

// Scales by the pointer size, so the same check holds in 32-bit and 64-bit builds.
#define PANELS_ASSERT_SLOT(field, slot) \
  static_assert(offsetof(PANELS, field) == (slot) * sizeof(void*), "PANELS." #field " slot")

// Catches a wrong length in the filler after lookup_var, which no offset check below would notice.
static_assert(sizeof(PANELS) == PANELS_SLOT_COUNT * sizeof(void*), "PANELS size");
PANELS_ASSERT_SLOT(element_list_query, PANELS_SLOT_ELEMENT_LIST_QUERY);
PANELS_ASSERT_SLOT(element_list_install, PANELS_SLOT_ELEMENT_LIST_INSTALL);
PANELS_ASSERT_SLOT(element_list_initialize, PANELS_SLOT_ELEMENT_LIST_INITIALIZE);
PANELS_ASSERT_SLOT(element_list_update, PANELS_SLOT_ELEMENT_LIST_UPDATE);
PANELS_ASSERT_SLOT(element_list_generate, PANELS_SLOT_ELEMENT_LIST_GENERATE);
PANELS_ASSERT_SLOT(element_list_plot, PANELS_SLOT_ELEMENT_LIST_PLOT);
// Depends on host_30: without that placeholder this field would move up to slot 30 and the build
// would stop.
PANELS_ASSERT_SLOT(element_list_kill, PANELS_SLOT_ELEMENT_LIST_KILL);
PANELS_ASSERT_SLOT(mouse_list_install, PANELS_SLOT_MOUSE_LIST_INSTALL);
PANELS_ASSERT_SLOT(mouse_list_register, PANELS_SLOT_MOUSE_LIST_REGISTER);
PANELS_ASSERT_SLOT(mouse_list_unregister, PANELS_SLOT_MOUSE_LIST_UNREGISTER);
PANELS_ASSERT_SLOT(trigger_key_event, PANELS_SLOT_TRIGGER_KEY_EVENT);
PANELS_ASSERT_SLOT(initialize_var, PANELS_SLOT_INITIALIZE_VAR);
// As the last named field, it shifts if any earlier filler has the wrong length.
PANELS_ASSERT_SLOT(lookup_var, PANELS_SLOT_LOOKUP_VAR);
