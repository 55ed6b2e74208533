// The module's exported records and its gauge header: how the host finds the
// gauge and the seven routines that drive it.
#pragma once

#include "frame/records/abi.h"

struct ELEMENT_HEADER;
struct PANELS;

typedef void(GAUGE_CALL* MODULE_ROUTINE)();
typedef void(GAUGE_CALL* GAUGE_ROUTINE)();
typedef void(GAUGE_CALL* GAUGE_INSTALL_ROUTINE)(RESOURCE_HANDLE resources);
typedef void(GAUGE_CALL* GAUGE_GENERATE_ROUTINE)(UINT32 phase);

enum : UINT32 {
  LINKAGE_ID = 0x13,
  IMPORT_ID_PANELS = 0x0F,
  GAUGEHDR_VERSION = 610,
};

GAUGE_RECORDS_BEGIN

// One gauge of a module, as the host drives it.
struct GAUGEHDR {
  UINT32 version;
  const char* name;
  ELEMENT_HEADER** root;  // the root variable: one pointer, to the background
  GAUGE_ROUTINE query;
  GAUGE_INSTALL_ROUTINE install;
  GAUGE_ROUTINE initialize;
  GAUGE_ROUTINE update;
  GAUGE_GENERATE_ROUTINE generate;
  GAUGE_ROUTINE draw;
  GAUGE_ROUTINE kill;
  UINT32 reserved;
  UINT32 default_size_mm;
  BYTE host_work[40];
};

// Exported as `Linkage`: the module's start and stop routines and its gauges.
struct LINKAGE {
  UINT32 id;
  MODULE_ROUTINE init;
  MODULE_ROUTINE deinit;
  UINT32 reserved[3];
  GAUGEHDR* gauges[2];  // one header, then null
};

// Exported as `ImportTable`: where the host writes its service table.
struct IMPORT_TABLE {
  UINT32 panels_id;
  PANELS* panels;
  UINT32 end_id;
  void* end;
};

GAUGE_RECORDS_END

GAUGE_ASSERT_SIZE(GAUGEHDR, 88);
GAUGE_ASSERT_AT(GAUGEHDR, version, 0);
GAUGE_ASSERT_AT(GAUGEHDR, name, 4);
GAUGE_ASSERT_AT(GAUGEHDR, root, 8);
GAUGE_ASSERT_AT(GAUGEHDR, query, 12);
GAUGE_ASSERT_AT(GAUGEHDR, install, 16);
GAUGE_ASSERT_AT(GAUGEHDR, initialize, 20);
GAUGE_ASSERT_AT(GAUGEHDR, update, 24);
GAUGE_ASSERT_AT(GAUGEHDR, generate, 28);
GAUGE_ASSERT_AT(GAUGEHDR, draw, 32);
GAUGE_ASSERT_AT(GAUGEHDR, kill, 36);
GAUGE_ASSERT_AT(GAUGEHDR, reserved, 40);
GAUGE_ASSERT_AT(GAUGEHDR, default_size_mm, 44);
GAUGE_ASSERT_AT(GAUGEHDR, host_work, 48);

GAUGE_ASSERT_SIZE(LINKAGE, 32);
GAUGE_ASSERT_AT(LINKAGE, id, 0);
GAUGE_ASSERT_AT(LINKAGE, init, 4);
GAUGE_ASSERT_AT(LINKAGE, deinit, 8);
GAUGE_ASSERT_AT(LINKAGE, reserved, 12);
GAUGE_ASSERT_AT(LINKAGE, gauges, 24);

GAUGE_ASSERT_SIZE(IMPORT_TABLE, 16);
GAUGE_ASSERT_AT(IMPORT_TABLE, panels_id, 0);
GAUGE_ASSERT_AT(IMPORT_TABLE, panels, 4);
GAUGE_ASSERT_AT(IMPORT_TABLE, end_id, 8);
GAUGE_ASSERT_AT(IMPORT_TABLE, end, 12);
