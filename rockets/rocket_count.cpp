/*
 * Writes a count into the caller's buffer, settling NaN and both saturated ranges first, because
 * casting them to SINT32 could be undefined.
 */
#include "rockets/rocket_count.h"

#include "frame/platform/platform.h"

void format_rocket_count(char* text, FLOAT64 count) {
  if (count != count) {
    text[0] = '-';
    text[1] = '-';
    text[2] = '\0';
    return;
  }
  SINT32 shown = 0;
  if (count >= 100.0) {
    shown = 99;
  } else if (count <= -10.0) {
    shown = -9;
  } else {
    shown = static_cast<SINT32>(count);  // truncation toward zero, in range here
  }
  wsprintfA(text, "%02d", shown);
}
