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
//   a + b, a - b    r = (ra |va| + rb |vb|) / |v|, or ra + rb when the two
//                   terms cannot cancel (the estimates' signs tell)
//   sqrt a          r = 1 - sqrt(1 - ra) <= ra (1/2 + ra)
//   a ^ 2           r = 2 ra + ra^2, and the 2^-48.9 by which power's square
//                   may stand off the exact one (see formula_bounded.hpp)
//   a ^ y, y not 2  power's own result, from its steps, for an exact a only
// Each bound is taken a little larger (rounding, below, and a factor of
// 1 + 2^-48) so that its own rounding in binary64 never makes it too small.
//
// The bounds hold only while every value stays well inside binary64's range:
// the loads must be normal singles, and the least and the greatest magnitude
// the steps meet must lie between 2^-900 and 2^900 (so no zero and no
// infinity; a NaN, which every operation keeps, reaches the result and fails
// there). A divisor and a root's operand
// must have r <= 2^-20, so that their bounds take in no zero or negative
// value and the first-order forms above hold. Then the extended values meet
// none of the operations' faults either: no division by zero, no root of a
// negative value, no overflow, no special case of power.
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

// What the steps have met: the least and the greatest magnitude of their
// values, and whether every divisor and every root's operand had a small
// bound. A NaN that slips past the magnitudes reaches the result (every
// operation keeps it), where it fails; a bound that is a NaN or an infinity
// does the same, since every bound is a sum that takes in its operands'.
struct Track {
  double smallest = most;
  double largest = least;
  bool ok = true;
};

[[gnu::always_inline]] inline Near seen(Near r, Track& t) {
  const double m = std::fabs(r.value);
  t.smallest = m < t.smallest ? m : t.smallest;
  t.largest = m > t.largest ? m : t.largest;
  return r;
}
// A step whose magnitudes are known to lie within the limits beforehand (see
// formula_fixed.hpp) is not watched: watching it could not fail.
template <bool watch>
[[gnu::always_inline]] inline Near kept(Near r, Track& t) {
  if constexpr (watch) {
    return seen(r, t);
  } else {
    (void)t;
    return r;
  }
}
// The first-order forms of a quotient's and a root's bound need rb <= 2^-20.
[[gnu::always_inline]] inline void small_bound(Near a, Track& t) {
  t.ok &= a.bound <= bound_limit;
}

// What watching a load finds, from its bits: whether it is a normal single
// (which always lies within the limits). A subnormal one is left to the exact
// way too, so that nothing depends on whether the binary64 unit is set to
// take subnormal operands as zero.
[[gnu::always_inline]] inline void check_single(float x, Track& t) {
  t.ok &= (zvenocal::bit_cast<std::uint32_t>(x) >> 23 & 0xFF) - 1 < 0xFE;
}
[[gnu::always_inline]] inline Near load(float x, Track& t) {
  check_single(x, t);
  return {static_cast<double>(x), 0.0};
}
// Two terms of the same sign cannot cancel: the bound is at most the larger
// of the two (taken as their sum); otherwise it is worked out.
[[gnu::always_inline]] inline Near sum(double v, Near a, Near b, bool same_sign, Track& t) {
  if (same_sign) return seen({v, (a.bound + b.bound) * grow + rounding}, t);
  const double spread = std::fabs(a.value) * a.bound + std::fabs(b.value) * b.bound;
  return seen({v, spread / std::fabs(v) * grow + rounding}, t);
}
[[gnu::always_inline]] inline Near add(Near a, Near b, Track& t) {
  return sum(a.value + b.value, a, b, std::signbit(a.value) == std::signbit(b.value), t);
}
[[gnu::always_inline]] inline Near subtract(Near a, Near b, Track& t) {
  return sum(a.value - b.value, a, b, std::signbit(a.value) != std::signbit(b.value), t);
}
template <bool watch = true>
[[gnu::always_inline]] inline Near multiply(Near a, Near b, Track& t) {
  return kept<watch>({a.value * b.value, (a.bound + b.bound + a.bound * b.bound) * grow + rounding}, t);
}
// With rb <= 2^-20, 1 / (1 - rb) <= 1 + 2^-19.
template <bool watch = true>
[[gnu::always_inline]] inline Near divide(Near a, Near b, Track& t) {
  small_bound(b, t);
  return kept<watch>({a.value / b.value, (a.bound + b.bound) * (1 + 0x1p-18) + rounding}, t);
}
// A negative estimate gives a NaN, which reaches the result.
template <bool watch = true>
[[gnu::always_inline]] inline Near root(Near a, Track& t) {
  small_bound(a, t);
  return kept<watch>({std::sqrt(a.value), a.bound * (0.5 + 0x1p-18) + rounding}, t);
}
template <bool watch = true>
[[gnu::always_inline]] inline Near square(Near a, Track& t) {
  return kept<watch>({a.value * a.value, (2 * a.bound + a.bound * a.bound) * grow + square_rounding}, t);
}

// power's results for exact bases (loads) and exponents other than 2, the
// last few by the singles' bits: the program raises the same constants again
// and again (10^6 and 10^-12 every pass).
struct PowerEntry {
  const Arithmetic* arithmetic = nullptr;
  std::uint32_t base = 0;
  std::uint32_t exponent = 0;
  double value = 0;
};
inline thread_local std::array<PowerEntry, 4> recent_powers;

// power's own result for the singles with those bits, rounded to binary64,
// put in `entry`; false on a fault.
[[gnu::noinline]] bool compute_power(const Arithmetic& arithmetic, std::uint32_t base, std::uint32_t exponent,
                                     PowerEntry& entry);

// Within 2^-53 of power's result; false on a fault or a base that is not exact.
[[gnu::always_inline]] inline bool exact_power(const Arithmetic& arithmetic, Near base, float exponent,
                                               Near& out) {
  if (base.bound != 0) return false;  // only a load is exact, and a load is a single
  const auto b = zvenocal::bit_cast<std::uint32_t>(static_cast<float>(base.value));
  const auto y = zvenocal::bit_cast<std::uint32_t>(exponent);
  PowerEntry& e = recent_powers[(b ^ y ^ y >> 23) & 3];
  if ((e.arithmetic != &arithmetic || e.base != b || e.exponent != y) && !compute_power(arithmetic, b, y, e))
    return false;
  out = {e.value, rounding};
  return true;
}

[[gnu::always_inline]] inline Near power(const Arithmetic& arithmetic, Near a, float exponent, Track& t) {
  if (exponent == 2.0F) return square(a, t);
  Near r{};
  t.ok &= exact_power(arithmetic, a, exponent, r);
  return seen(r, t);
}

// The single the interval around the result rounds to, where it decides.
// The operations are put in line wherever they are used: each is a few
// instructions, and in line the bounds of exact values fold away.
[[gnu::always_inline]] inline bool finish(Near r, const Track& t, float& out) {
  if (!t.ok || !(t.smallest >= least) || !(t.largest <= most)) return false;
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
