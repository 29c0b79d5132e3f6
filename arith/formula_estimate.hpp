// A formula estimated in binary64, with a bound on how far each value can
// lie from the one the operations give one by one in extended: the stored
// single, when the bound decides it, without a single extended step.
//
// Each value is kept as its binary64 estimate v and a relative bound r: the
// operation-by-operation extended value e of the same step lies within
// |e - v| <= r |v|. A load is exact (r = 0). Every other step adds what its
// own two roundings can add (the binary64 one of the estimate, the extended
// one of e: below 2^-52 together, in any rounding direction) to what its
// operands' bounds carry through the exact operation:
//   a * b           r = ra + rb + ra rb
//   a / b           r = (ra + rb) / (1 - rb)
//   a + b, a - b    r = (ra |va| + rb |vb|) / |v|
//   sqrt a          r = 1 - sqrt(1 - ra) <= ra (1/2 + ra)
//   a ^ 2           r = 2 ra + ra^2, and the 2^-48.9 by which power's square
//                   may stand off the exact one (see formula_bounded.hpp)
//   a ^ y, y not 2  power's own result, from its steps, for an exact a only
// Each bound is taken a little larger (rounding, below, and a factor of
// 1 + 2^-48) so that its own rounding in binary64 never makes it too small.
//
// The bounds hold only while every value stays well inside binary64's range
// and its bound stays small: every value is checked to lie between 2^-900
// and 2^900 in magnitude (so no zero, infinity or NaN) with r <= 2^-20 (so
// no divisor's or root's bound takes in zero or a negative value, and the
// first-order forms above hold). Then the extended values meet none of the
// operations' faults either: no division by zero, no root of a negative
// value, no overflow, no special case of power.
//
// The result is decided when the whole interval v (1 -+ r) rounds to the same
// finite nonzero single: it lies strictly between the midpoints to the
// single's two neighbours, worked out exactly in binary64. That holds in any
// rounding direction of the binary64 unit, and the stored single of the
// operations one by one (which round to nearest) is then that single, with
// no fault. Otherwise the caller goes the exact way.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>

#include "arith/bit_cast.hpp"
#include "arith/extended.hpp"

// binary64 evaluated as binary64: not on an x87 unit that keeps doubles in its
// wider registers.
#if FLT_EVAL_METHOD == 0 && DBL_MANT_DIG == 53 && FLT_MANT_DIG == 24
#define ZVENOCAL_ESTIMATE 1
#endif

namespace zvenocal::estimate {

// A value's estimate and its relative bound.
struct Near {
  double value;
  double bound;
};

inline constexpr double least = 0x1p-900;
inline constexpr double most = 0x1p900;
inline constexpr double bound_limit = 0x1p-20;
// Both roundings of a step, relative: the binary64 one below 2^-52, the
// extended one below 2^-64, with room for the bound's own roundings.
inline constexpr double rounding = 0x1p-51;
inline constexpr double grow = 1 + 0x1p-48;
// power's square against the exact square: below 2^-48.9, taken as the
// bounded way takes it.
inline constexpr double square_rounding = 0x1p-44;

// Every step's result goes through here; `ok` stays true while each value
// lies in range with a small bound (a NaN fails each comparison).
[[gnu::always_inline]] inline Near checked(Near r, bool& ok) {
  const double m = std::fabs(r.value);
  ok &= m >= least;
  ok &= m <= most;
  ok &= r.bound <= bound_limit;
  return r;
}

[[gnu::always_inline]] inline Near load(float x, bool& ok) {
  return checked({static_cast<double>(x), 0.0}, ok);
}
[[gnu::always_inline]] inline Near add(Near a, Near b, bool& ok) {
  const double v = a.value + b.value;
  const double spread = std::fabs(a.value) * a.bound + std::fabs(b.value) * b.bound;
  return checked({v, spread / std::fabs(v) * grow + rounding}, ok);
}
[[gnu::always_inline]] inline Near subtract(Near a, Near b, bool& ok) {
  const double v = a.value - b.value;
  const double spread = std::fabs(a.value) * a.bound + std::fabs(b.value) * b.bound;
  return checked({v, spread / std::fabs(v) * grow + rounding}, ok);
}
[[gnu::always_inline]] inline Near multiply(Near a, Near b, bool& ok) {
  return checked({a.value * b.value, (a.bound + b.bound + a.bound * b.bound) * grow + rounding}, ok);
}
// With rb <= 2^-20, 1 / (1 - rb) <= 1 + 2^-19.
[[gnu::always_inline]] inline Near divide(Near a, Near b, bool& ok) {
  return checked({a.value / b.value, (a.bound + b.bound) * (1 + 0x1p-18) + rounding}, ok);
}
// A negative estimate gives a NaN, which fails the check.
[[gnu::always_inline]] inline Near root(Near a, bool& ok) {
  return checked({std::sqrt(a.value), a.bound * (0.5 + 0x1p-18) + rounding}, ok);
}
[[gnu::always_inline]] inline Near square(Near a, bool& ok) {
  return checked({a.value * a.value, (2 * a.bound + a.bound * a.bound) * grow + square_rounding}, ok);
}

// power's own result for an exact base (a load) and an exponent other than 2,
// rounded to binary64; false on a fault or a base that is not exact.
bool exact_power(const Arithmetic& arithmetic, Near base, float exponent, Near& out);

[[gnu::always_inline]] inline Near power(const Arithmetic& arithmetic, Near a, float exponent, bool& ok) {
  if (exponent == 2.0F) return square(a, ok);
  Near r{};
  ok &= exact_power(arithmetic, a, exponent, r);
  return checked(r, ok);
}

// The single the interval around the result rounds to, where it decides.
inline bool finish(Near r, bool ok, float& out) {
  if (!ok) return false;
  const double m = std::fabs(r.value);
  const double spread = m * (r.bound * grow + rounding);
  const double lo = m - spread, hi = m + spread;
  const auto f = static_cast<float>(m);
  const auto bits = zvenocal::bit_cast<std::uint32_t>(f);
  if (bits == 0 || bits >= 0x7F800000) return false;
  // The neighbours; past the largest single, 2^128, whose midpoint with it is
  // where a store overflows.
  const double here = f;
  const double below = zvenocal::bit_cast<float>(bits - 1);
  const double above = bits == 0x7F7FFFFF ? 0x1p128 : zvenocal::bit_cast<float>(bits + 1);
  if (!((here + below) * 0.5 < lo && hi < (here + above) * 0.5)) return false;
  out = r.value < 0 ? -f : f;
  return true;
}

// The formula `steps` estimated: true with the stored single when the bound
// decides it, which is then the single arithmetic.evaluate(steps) gives with
// no fault.
bool evaluate(const Arithmetic& arithmetic, std::span<const FormulaStep> steps, float& value);

}  // namespace zvenocal::estimate
