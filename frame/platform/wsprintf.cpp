// The native stand-in for the Windows formatter, which writes at most 1024
// characters and the terminating zero and reports the characters written.
#include <stdarg.h>
#include <stdio.h>

#include "frame/platform/platform.h"

namespace {
constexpr int WSPRINTF_LIMIT = 1024;
}

extern "C" int wsprintfA(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int wanted = vsnprintf(buffer, WSPRINTF_LIMIT + 1, format, args);
  va_end(args);
  if (wanted < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return wanted > WSPRINTF_LIMIT ? WSPRINTF_LIMIT : wanted;
}
