// The frame every gauge module is built on: the exported records, the seven
// gauge routines and what a gauge hands them.
//
// Every record the host is handed a pointer to is writable data, never
// const: the host of that era may write into any of them (its work space
// lies inside them), and a record in a read-only section would fault it.
// Only a module's own tables, which the host never sees, are const.
#pragma once

#include "frame/panels/panels.h"
#include "frame/platform/platform.h"

// What the seven routines hand the host besides the root element. Each gauge
// defines one, next to its header.
struct GAUGE_FRAME {
  MOUSERECT* mouse_list;       // installed and registered after the elements, or null
  MODULE_VAR* install_lookup;  // looked up right after element_list_install, or null
  MODULE_VAR* initialize_var;  // initialised right after element_list_initialize, or null
};

extern "C" {
extern GAUGE_EXPORT LINKAGE Linkage;
extern GAUGE_EXPORT IMPORT_TABLE ImportTable;
}

// Defined by each gauge: its one header and its frame record.
extern GAUGEHDR gauge_header;
extern const GAUGE_FRAME gauge_frame;

void GAUGE_CALL module_init();
void GAUGE_CALL module_deinit();
void GAUGE_CALL gauge_query();
void GAUGE_CALL gauge_install(RESOURCE_HANDLE resources);
void GAUGE_CALL gauge_initialize();
void GAUGE_CALL gauge_update();
void GAUGE_CALL gauge_generate(UINT32 phase);
void GAUGE_CALL gauge_draw();
void GAUGE_CALL gauge_kill();

// The host's service table, read afresh at every call: the host may move it.
inline PANELS* panels() { return *static_cast<PANELS* volatile*>(&ImportTable.panels); }

// The gauge header's fields, with the header version and the seven routines
// every module shares.
// clang-format off
#define GAUGE_HEADER(gauge_name, root_variable, size_mm) \
  {                                                      \
    .version = GAUGEHDR_VERSION,                         \
    .name = gauge_name,                                  \
    .root = &(root_variable),                            \
    .query = gauge_query,                                \
    .install = gauge_install,                            \
    .initialize = gauge_initialize,                      \
    .update = gauge_update,                              \
    .generate = gauge_generate,                          \
    .draw = gauge_draw,                                  \
    .kill = gauge_kill,                                  \
    .reserved = 0,                                       \
    .default_size_mm = size_mm,                          \
  }
// clang-format on
