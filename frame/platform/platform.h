// The few Windows pieces the modules use. On Windows they come from the
// system; in the native build from a small layer of our own.
#pragma once

#include "frame/records/abi.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
typedef int BOOL;
typedef void* HINSTANCE;
typedef uint32_t DWORD;
typedef void* LPVOID;
#define WINAPI
#define DLL_PROCESS_ATTACH 1
#define DLL_PROCESS_DETACH 0

// Formats like the Windows function: at most 1024 characters and the zero.
extern "C" int wsprintfA(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif

#if defined(_WIN32)
#define GAUGE_EXPORT __declspec(dllexport)
#else
#define GAUGE_EXPORT __attribute__((visibility("default")))
#endif
