// The library entry routine: the module keeps nothing per process or thread,
// so every call succeeds. Windows calls it by itself; natively our host looks
// it up and calls it the same way.
#include "frame/module/module.h"

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return 1; }
#else
extern "C" GAUGE_EXPORT BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return 1; }
#endif
