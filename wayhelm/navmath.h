// The double-precision functions the navigator's arithmetic is built on.
//
// The module ships into whatever C runtime the host process has, and that
// runtime's cos and atan2 may use the x87 unit under the host's precision
// control and may differ in the last bit from one runtime to the next. The
// navigator's results are rounded to single precision and truncated to whole
// degrees at fixed points, so a one-bit difference can move a displayed
// value. These are our own, built from IEEE double operations alone, so they
// give the same bits in every build. cos and atan2 carry some 75 correct bits
// in double-double arithmetic and round once at the end: the result is the
// correctly rounded one unless the exact value lies within about 2^-20 of an
// ulp of a rounding boundary.
#pragma once

#include "frame/records/abi.h"

// cos in radians, any argument: NaN for NaN and for infinities.
FLOAT64 nav_cos(FLOAT64 x);

// nav_cos(x) narrowed to single precision, bit for bit, mostly without the
// double-double arithmetic: a plain double evaluation settles the single
// result except within about 2^-16 of a single's rounding boundary, and
// near multiples of pi/2, where nav_cos decides.
FLOAT32 nav_cos_single(FLOAT64 x);

// The angle of the vector (x, y) counter-clockwise from the positive x axis,
// -pi..pi, with the usual signed-zero, infinity and NaN results.
FLOAT64 nav_atan2(FLOAT64 y, FLOAT64 x);

// Bounds on nav_atan2(y, x) from a plain double evaluation, 2^-40 of the
// angle apart; false where only nav_atan2 itself will do (zeros, infinities,
// NaN, extreme magnitudes or ratios).
bool nav_atan2_bounds(FLOAT64 y, FLOAT64 x, FLOAT64* low, FLOAT64* high);

// The correctly rounded square root (one instruction, SSE2's or the x87's;
// no errno path).
FLOAT64 nav_sqrt(FLOAT64 x);

// x rounded toward zero to a whole number; infinities and NaN as they are.
FLOAT64 nav_trunc(FLOAT64 x);

// x rounded to single precision: the navigator's fixed points. SSE rounds
// as it converts; the x87 rounds a value only when it stores it and may keep
// one in a register with more bits, so there the store through a volatile is
// the rounding (a store and a load the SSE build need not pay for).
inline FLOAT32 nav_single(FLOAT64 x) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
  const volatile FLOAT32 stored = static_cast<FLOAT32>(x);
  return stored;
#else
  return static_cast<FLOAT32>(x);
#endif
}
