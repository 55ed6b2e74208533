// The two records the host finds by name.
#include "frame/module/module.h"

extern "C" {

// Leads the host to the module's start and stop routines and its one gauge.
constinit LINKAGE Linkage = {
    .id = LINKAGE_ID,
    .init = module_init,
    .deinit = module_deinit,
    .reserved = {0, 0, 0},
    .gauges = {&gauge_header, nullptr},
};

// The host writes its service table here before it calls anything.
constinit IMPORT_TABLE ImportTable = {
    .panels_id = IMPORT_ID_PANELS,
    .panels = nullptr,
    .end_id = 0,
    .end = nullptr,
};
}

void GAUGE_CALL module_init() {}
void GAUGE_CALL module_deinit() {}
