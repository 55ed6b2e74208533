#include "wayhelm/navmath.h"

#include <float.h>
#include <stdint.h>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Double-double arithmetic relies on every operation being rounded once to
// IEEE double. On the x87 that holds with the precision control at 53 bits,
// which the callbacks set before they call in here (frame/module/fpu.h),
// and a double kept in a register is then the double it would be in memory
// (but for the exponent range, which these steps stay well within). A
// single is not: it is rounded only when stored, as `single` does.

namespace {

// A value held as the unevaluated sum hi + lo with |lo| <= ulp(hi) / 2, so
// that hi alone is the value rounded to double.
struct DD {
  double hi;
  double lo;
};

constexpr DD DD_ZERO = {0.0, 0.0};
constexpr DD DD_ONE = {1.0, 0.0};
constexpr DD DD_PI = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr DD DD_PI_2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DD DD_PI_4 = {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55};

// Requires |a| >= |b| (or a == 0).
inline DD fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline DD two_sum(double a, double b) {
  const double s = a + b;
  const double b_rounded = s - a;
  return {s, (a - (s - b_rounded)) + (b - b_rounded)};
}

// Splits a into two halves of 26 significant bits each, so that products of
// halves are exact. Safe for |a| < 2^996.
inline DD split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

inline DD two_prod(double a, double b) {
  const double p = a * b;
  const DD x = split(a);
  const DD y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

inline DD dd_neg(DD a) { return {-a.hi, -a.lo}; }

inline DD dd_add(DD a, DD b) {
  const DD s = two_sum(a.hi, b.hi);
  const DD t = two_sum(a.lo, b.lo);
  const DD u = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(u.hi, u.lo + t.lo);
}

inline DD dd_sub(DD a, DD b) { return dd_add(a, dd_neg(b)); }

inline DD dd_mul(DD a, DD b) {
  const DD p = two_prod(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DD dd_mul_d(DD a, double b) {
  const DD p = two_prod(a.hi, b);
  return fast_two_sum(p.hi, p.lo + a.lo * b);
}

inline DD dd_div_d(DD a, double b) {
  const double q1 = a.hi / b;
  const DD p = two_prod(q1, b);
  const double rest = ((a.hi - p.hi) - p.lo) + a.lo;
  return fast_two_sum(q1, rest / b);
}

inline DD dd_div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD rest = dd_sub(a, dd_mul_d(b, q1));
  const double q2 = rest.hi / b.hi;
  rest = dd_sub(rest, dd_mul_d(b, q2));
  const double q3 = rest.hi / b.hi;
  return dd_add(fast_two_sum(q1, q2), {q3, 0.0});
}

inline uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }

inline double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

constexpr uint64_t SIGN_BIT = uint64_t{1} << 63;

inline double magnitude(double x) { return from_bits(bits_of(x) & ~SIGN_BIT); }
inline bool sign_set(double x) { return (bits_of(x) & SIGN_BIT) != 0; }

// ---------------------------------------------------------------- cos ----

// cos and sin of |r| <= pi/4 (a little more is harmless) from their series,
// nested so that each step multiplies by r^2 / (k (k + 1)). Thirteen steps
// leave a truncation error below 2^-97. The innermost eight touch the result
// only from about its 25th bit on, so plain doubles are enough for them; the
// outer five are taken in double-double.
constexpr int KERNEL_STEPS = 13;
constexpr int KERNEL_EXACT_STEPS = 5;

DD cos_kernel(DD r) {
  const DD r2 = dd_mul(r, r);
  double tail = 1.0;
  for (int n = KERNEL_STEPS; n > KERNEL_EXACT_STEPS; --n) {
    tail = 1.0 - r2.hi * tail / static_cast<double>((2 * n - 1) * (2 * n));
  }
  DD p = {tail, 0.0};
  for (int n = KERNEL_EXACT_STEPS; n >= 1; --n) {
    p = dd_sub(DD_ONE, dd_div_d(dd_mul(r2, p), static_cast<double>((2 * n - 1) * (2 * n))));
  }
  return p;
}

DD sin_kernel(DD r) {
  const DD r2 = dd_mul(r, r);
  double tail = 1.0;
  for (int n = KERNEL_STEPS; n > KERNEL_EXACT_STEPS; --n) {
    tail = 1.0 - r2.hi * tail / static_cast<double>((2 * n) * (2 * n + 1));
  }
  DD p = {tail, 0.0};
  for (int n = KERNEL_EXACT_STEPS; n >= 1; --n) {
    p = dd_sub(DD_ONE, dd_div_d(dd_mul(r2, p), static_cast<double>((2 * n) * (2 * n + 1))));
  }
  return dd_mul(r, p);
}

// pi/2 in pieces of 33 significant bits and a remainder: k times each of the
// first three is exact for k < 2^20, so arguments below 2^19 reduce with
// the error of the 152-bit sum alone.
constexpr double PI_2_PIECE1 = 0x1.921fb544p+0;
constexpr double PI_2_PIECE2 = 0x1.0b4611a6p-34;
constexpr double PI_2_PIECE3 = 0x1.3198a2ep-69;
constexpr double PI_2_PIECE4 = 0x1.b839a252049c1p-104;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr double SMALL_REDUCTION_LIMIT = 0x1p19;

// ax = k pi/2 + r for ax < 2^19; returns k, sets r.
int reduce_small(double ax, DD* r) {
  const double shifter = 0x1.8p52;  // adding it rounds to a whole number
  const double k = (ax * TWO_OVER_PI + shifter) - shifter;
  const double first = ax - k * PI_2_PIECE1;  // exact: the operands are close
  DD rest = two_sum(first, -(k * PI_2_PIECE2));
  rest = dd_add(rest, {-(k * PI_2_PIECE3), 0.0});
  *r = dd_sub(rest, two_prod(k, PI_2_PIECE4));
  return static_cast<int>(k);
}

// The binary digits of 2/pi after the point, 32 to a word, most significant
// first: enough for the largest double.
constexpr int TWO_OVER_PI_WORDS = 40;
constexpr uint32_t TWO_OVER_PI_BITS[TWO_OVER_PI_WORDS] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
    0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484,
    0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F,
    0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B,
    0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D,
};

uint32_t two_over_pi_word(int i) { return (i < 0 || i >= TWO_OVER_PI_WORDS) ? 0u : TWO_OVER_PI_BITS[i]; }

// 32 digits of 2/pi whose first is worth 2^-j. Digits before the point
// (j < 1) are zero; j >= -63.
uint32_t two_over_pi_digits(int j) {
  const int position = j - 1 + 64;
  const int word = position / 32 - 2;
  const int shift = position % 32;
  const uint64_t pair = (uint64_t{two_over_pi_word(word)} << 32) | two_over_pi_word(word + 1);
  return static_cast<uint32_t>(pair >> (32 - shift));
}

// The same for ax >= 2^19, by multiplying the 53-bit significand with the
// stretch of 192 digits of 2/pi that matters at this exponent: the digits
// before it only add multiples of 4 to ax 2/pi, the ones after it less than
// 2^-137.
int reduce_large(double ax, DD* r) {
  const uint64_t b = bits_of(ax);
  const int exponent = static_cast<int>((b >> 52) & 0x7FF) - 1075;  // ax = m 2^exponent
  const uint64_t m = (b & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const uint32_t m_half[2] = {static_cast<uint32_t>(m), static_cast<uint32_t>(m >> 32)};

  // The stretch, least significant word first; its last digit is worth
  // 2^-(exponent + 190), so m times it is ax 2/pi (mod 4) in units of 2^-190.
  uint32_t v[6];
  for (int i = 0; i < 6; ++i) v[5 - i] = two_over_pi_digits(exponent - 1 + 32 * i);

  uint32_t p[8] = {};
  for (int i = 0; i < 6; ++i) {
    uint64_t carry = 0;
    for (int k = 0; k < 2; ++k) {
      const uint64_t t = uint64_t{v[i]} * m_half[k] + p[i + k] + carry;
      p[i + k] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    p[i + 2] = static_cast<uint32_t>(carry);
  }

  // Bits 190 and 191 are the quarter turns; the 190 below, the fraction.
  int quarter = static_cast<int>(p[5] >> 30);
  p[5] &= 0x3FFFFFFF;
  bool negative = false;
  if ((p[5] & 0x20000000) != 0) {  // fraction >= 1/2: round up, keep 1 - fraction
    ++quarter;
    negative = true;
    uint64_t carry = 1;
    for (int i = 0; i < 6; ++i) {
      const uint64_t t = uint64_t{~p[i]} + carry;
      p[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    p[5] &= 0x3FFFFFFF;
  }

  DD fraction = DD_ZERO;
  double scale = 0x1p-30;
  for (int i = 5; i >= 0; --i) {
    fraction = dd_add(fraction, {static_cast<double>(p[i]) * scale, 0.0});
    scale *= 0x1p-32;
  }
  *r = dd_mul(fraction, DD_PI_2);
  if (negative) *r = dd_neg(*r);
  return quarter;
}

// -------------------------------------------------------------- atan2 ----

// atan(i/8), i = 0..8.
constexpr DD ATAN_EIGHTHS[9] = {
    {0.0, 0.0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// atan(t) for 0 <= t <= 1: atan(c) for the nearest eighth c, plus the
// series of atan(u), u = (t - c) / (1 + t c), |u| <= 1/16. Thirteen terms
// leave less than 2^-100; from the fourth on they touch the result only from
// its 24th bit, so plain doubles are enough for them.
DD atan_unit(DD t) {
  const int eighth = static_cast<int>(t.hi * 8.0 + 0.5);
  const double c = eighth / 8.0;
  DD u = t;
  if (eighth != 0) u = dd_div(dd_sub(t, {c, 0.0}), dd_add(DD_ONE, dd_mul_d(t, c)));
  const DD u2 = dd_mul(u, u);
  double tail = 1.0 / 25.0;
  for (int n = 11; n >= 3; --n) tail = 1.0 / (2 * n + 1) - u2.hi * tail;
  DD p = {tail, 0.0};
  for (int n = 2; n >= 0; --n) {
    p = dd_sub(dd_div_d(DD_ONE, static_cast<double>(2 * n + 1)), dd_mul(u2, p));
  }
  return dd_add(ATAN_EIGHTHS[eighth], dd_mul(u, p));
}

inline int biased_exponent(double x) { return static_cast<int>((bits_of(x) >> 52) & 0x7FF); }

// atan(num / den) for finite 0 < num <= den.
DD atan_ratio(double num, double den) {
  if (biased_exponent(den) - biased_exponent(num) > 60) {
    // atan(t) = t (1 - t^2/3 ...) and t^2 < 2^-120: the quotient itself.
    return {num / den, 0.0};
  }
  // Bring both near 1 (exactly, by a power of two) so that the products
  // below neither overflow nor lose bits to underflow.
  if (den > 0x1p500) {
    num *= 0x1p-600;
    den *= 0x1p-600;
  } else if (den < 0x1p-500) {
    num *= 0x1p600;
    den *= 0x1p600;
  }
  const double q = num / den;
  const DD p = two_prod(q, den);
  const double rest = (num - p.hi) - p.lo;
  return atan_unit(fast_two_sum(q, rest / den));
}

// ------------------------------------------------- cos, then single ----

// cos and sin of |r| <= pi/4 in plain double: their series to the
// eighteenth power (truncation below 2^-68) as polynomials in r^2, taken in
// Estrin's order so that the multiplications overlap. Relative error below
// 2^-50.
constexpr double inverse_factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;  // exact up to 18!
  return 1.0 / f;
}

template <int FIRST>  // 0 for cos (1/0!, 1/2!, ...), 1 for sin (1/1!, 1/3!, ...)
double fast_series(double z) {
  constexpr auto c = [](int n) { return (n % 2 == 0 ? 1.0 : -1.0) * inverse_factorial(2 * n + FIRST); };
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double a0 = c(0) + c(1) * z, a1 = c(2) + c(3) * z, a2 = c(4) + c(5) * z, a3 = c(6) + c(7) * z,
               a4 = c(8) + c(9) * z;
  const double b0 = a0 + a1 * z2, b1 = a2 + a3 * z2;
  return b0 + z4 * (b1 + z4 * a4);
}

double fast_cos_kernel(double r) { return fast_series<0>(r * r); }
double fast_sin_kernel(double r) { return r * fast_series<1>(r * r); }

}  // namespace

FLOAT32 nav_cos_single(FLOAT64 x) {
  const double ax = magnitude(x);
  if (ax < SMALL_REDUCTION_LIMIT) {
    double r = ax;
    int quarter = 0;
    if (ax > DD_PI_4.hi) {
      const double shifter = 0x1.8p52;
      const double k = (ax * TWO_OVER_PI + shifter) - shifter;
      r = ((ax - k * PI_2_PIECE1) - k * PI_2_PIECE2) - k * PI_2_PIECE3;
      quarter = static_cast<int>(k);
    }
    // Near a multiple of pi/2 the pieces left out would count: there, and
    // wherever the single rounding is in doubt, the double-double path decides.
    if (quarter == 0 || magnitude(r) >= 0x1p-20) {
      double c = (quarter & 1) == 0 ? fast_cos_kernel(r) : fast_sin_kernel(r);
      if ((quarter & 3) == 1 || (quarter & 3) == 2) c = -c;
      // nav_cos(x) lies within an ulp of cos(x), c within 2^-48 of it: both
      // inside c +- 2^-40 |c|, whose ends round to one single only when
      // every value between them does.
      const double doubt = magnitude(c) * 0x1p-40;
      const FLOAT32 low = nav_single(c - doubt);
      const FLOAT32 high = nav_single(c + doubt);
      if (low == high) return low;
    }
  }
  return nav_single(nav_cos(x));
}

FLOAT64 nav_cos(FLOAT64 x) {
  const double ax = magnitude(x);
  if (!(ax <= DBL_MAX)) return x - x;  // NaN for NaN and for infinities

  DD r = {ax, 0.0};
  int quarter = 0;
  if (ax > DD_PI_4.hi) {
    quarter = ax < SMALL_REDUCTION_LIMIT ? reduce_small(ax, &r) : reduce_large(ax, &r);
  }
  DD c;
  switch (quarter & 3) {
    case 0:
      c = cos_kernel(r);
      break;
    case 1:
      c = dd_neg(sin_kernel(r));
      break;
    case 2:
      c = dd_neg(cos_kernel(r));
      break;
    default:
      c = sin_kernel(r);
      break;
  }
  return c.hi;
}

FLOAT64 nav_atan2(FLOAT64 y, FLOAT64 x) {
  if (x != x || y != y) return x + y;
  const double ax = magnitude(x);
  const double ay = magnitude(y);
  const bool west = sign_set(x);  // includes -0, which points at pi

  DD angle;
  if (ay == 0.0) {
    angle = west ? DD_PI : DD_ZERO;
  } else if (ax == 0.0) {
    angle = DD_PI_2;
  } else if (ay > DBL_MAX) {
    angle = ax > DBL_MAX ? (west ? dd_add(DD_PI_2, DD_PI_4) : DD_PI_4) : DD_PI_2;
  } else if (ax > DBL_MAX) {
    angle = west ? DD_PI : DD_ZERO;
  } else {
    angle = ay <= ax ? atan_ratio(ay, ax) : dd_sub(DD_PI_2, atan_ratio(ax, ay));
    if (west) angle = dd_sub(DD_PI, angle);
  }
  return sign_set(y) ? -angle.hi : angle.hi;
}

bool nav_atan2_bounds(FLOAT64 y, FLOAT64 x, FLOAT64* low, FLOAT64* high) {
  const double ax = magnitude(x);
  const double ay = magnitude(y);
  // Zeros, infinities, NaN and extreme ratios or magnitudes are left to
  // nav_atan2 itself.
  if (!(ax > 0x1p-500 && ax < 0x1p500 && ay > 0x1p-500 && ay < 0x1p500)) return false;
  const bool steep = ay > ax;
  const double num = steep ? ax : ay, den = steep ? ay : ax;
  if (biased_exponent(den) - biased_exponent(num) > 60) return false;

  // atan(num / den) from the nearest eighth and the series of atan(u),
  // |u| <= 1/16, to u^15 (truncation below 2^-64): error below 2^-50.
  const double t = num / den;
  const int eighth = static_cast<int>(t * 8.0 + 0.5);
  const double c = eighth / 8.0;
  const double u = eighth == 0 ? t : (t - c) / (1.0 + t * c);
  const double z = u * u;
  double p = 1.0 / 15.0;
  for (int n = 6; n >= 0; --n) p = 1.0 / (2 * n + 1) - z * p;
  double angle = ATAN_EIGHTHS[eighth].hi + u * p;
  if (steep) angle = DD_PI_2.hi - angle;
  if (sign_set(x)) angle = DD_PI.hi - angle;
  if (sign_set(y)) angle = -angle;
  // nav_atan2 lies within an ulp of atan2, `angle` within 2^-48 of it.
  const double doubt = magnitude(angle) * 0x1p-40;
  *low = angle - doubt;
  *high = angle + doubt;
  return true;
}

FLOAT64 nav_sqrt(FLOAT64 x) {
#if defined(__SSE2__)
  const __m128d v = _mm_set_sd(x);
  return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
#else
  return __builtin_sqrt(x);
#endif
}

FLOAT64 nav_trunc(FLOAT64 x) {
  uint64_t b = bits_of(x);
  const int exponent = biased_exponent(x) - 1023;
  if (exponent >= 52) return x;                      // whole already, or not finite
  if (exponent < 0) return from_bits(b & SIGN_BIT);  // |x| < 1
  b &= ~((uint64_t{1} << (52 - exponent)) - 1);
  return from_bits(b);
}
