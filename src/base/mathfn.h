// The few floating-point functions the program needs, without libm: the
// hook starts on every tool call and pays for every shared library it loads,
// and libm cannot be linked statically. Each matches the C library's result
// (Round and LLRound bit for bit; Log2 and PowInt within one unit in the
// last place) and compiles to plain instructions, so no libm symbol remains.
#pragma once

#include <climits>
#include <cmath>

namespace tolvin {

// round(3): the nearest integer, halves away from zero; signed zeros,
// infinities and NaNs as given (a signalling NaN comes back quiet).
inline double Round(double x) {
  if (x != x) return x + x;
  const double ax = std::fabs(x);
  // From 2^52 on every double is an integer.
  if (!(ax < 0x1p52)) return x;
  // Both exact below 2^52: the cast truncates, the difference is the fraction.
  double t = static_cast<double>(static_cast<long long>(ax));
  if (ax - t >= 0.5) t += 1.0;
  return std::copysign(t, x);
}

// llround(3): Round as a long long; NaN and values outside its range give
// LLONG_MIN, what the C library returns on x86-64.
inline long long LLRound(double x) {
  const double ax = std::fabs(x);
  if (ax < 0x1p52) {
    long long t = static_cast<long long>(ax);
    if (ax - static_cast<double>(t) >= 0.5) ++t;
    return x < 0 ? -t : t;
  }
  // Integral already; -2^63 itself is LLONG_MIN too.
  if (ax < 0x1p63) return static_cast<long long>(x);
  return LLONG_MIN;
}

// log2(3). On x86-64 the x87 unit computes it in 80-bit precision (exact on
// powers of two), rounded once to double.
inline double Log2(double x) {
#if defined(__x86_64__)
  long double r;
  // fyl2x: st(0) = st(1) * log2(st(0)), popping; st(1) is 1.
  __asm__("fyl2x" : "=t"(r) : "0"(static_cast<long double>(x)), "u"(1.0L) : "st(1)");
  return static_cast<double>(r);
#else
  return std::log2(x);  // Elsewhere libm's, as there is no x87 unit.
#endif
}

// base^n for n >= 0 (1 for n <= 0), by squaring in long double and rounded
// once to double; overflow gives infinity.
inline double PowInt(double base, int n) {
  long double r = 1.0L;
  long double b = base;
  for (unsigned u = n > 0 ? static_cast<unsigned>(n) : 0u; u != 0; u >>= 1) {
    if (u & 1u) r *= b;
    b *= b;
  }
  return static_cast<double>(r);
}

}  // namespace tolvin
