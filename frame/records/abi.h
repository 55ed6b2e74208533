// The boundary between a gauge module and its host: the calling convention
// and the basic types every record is made of.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Every function that crosses the boundary, in either direction, uses this
// convention. On 32-bit Windows that is stdcall; elsewhere (the native build
// used for testing) the platform's default.
#if defined(_WIN32) && defined(__i386__)
#define GAUGE_CALL __stdcall
#else
#define GAUGE_CALL
#endif

// The real target: 32-bit words and pointers. Only there do the records have
// the host's byte layout, so only there is the layout asserted.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define GAUGE_ABI_32 1
#else
#define GAUGE_ABI_32 0
#endif

// Records put a FLOAT64 on any 4-byte boundary; the Windows compilers would
// align it to 8. Wrap record definitions in these.
#if GAUGE_ABI_32
#define GAUGE_RECORDS_BEGIN _Pragma("pack(push, 4)")
#define GAUGE_RECORDS_END _Pragma("pack(pop)")
#else
#define GAUGE_RECORDS_BEGIN
#define GAUGE_RECORDS_END
#endif

#define GAUGE_ASSERT_SIZE(type, bytes) static_assert(!GAUGE_ABI_32 || sizeof(type) == (bytes), #type " size")
#define GAUGE_ASSERT_AT(type, field, byte) \
  static_assert(!GAUGE_ABI_32 || offsetof(type, field) == (byte), #type "." #field " offset")

typedef uint8_t BYTE;
typedef uint32_t UINT32;
typedef int32_t SINT32;
typedef uint16_t UINT16;
typedef float FLOAT32;
typedef double FLOAT64;

static_assert(sizeof(FLOAT64) == 8 && sizeof(FLOAT32) == 4, "IEEE double and single");

// Handle of the module's resources as the host passes it to the install
// routine; the module never looks at it.
typedef uintptr_t RESOURCE_HANDLE;
