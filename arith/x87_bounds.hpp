// The bounded way's operations on the x87 unit, in the compiler's own long
// double code: each operator is the one instruction under the working
// settings (nearest even, 64-bit precision), the flags stay set once raised
// and are read once at the end. Shared by the back-end's own formulas and by
// formulas laid out when the program is built (formula_fixed.hpp).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "arith/extended.hpp"
#include "arith/power.hpp"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define ZVENOCAL_X87_BOUNDS 1

namespace zvenocal::x87 {

// Invalid, division by zero and overflow: the flags that are faults.
inline constexpr std::uint16_t fault_flags = 0x0D;

// Whether the caller's settings are the working ones (the process default
// differs from them only in the ignored infinity bit and the masks).
inline bool settings_ready() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return (control & 0x0F3F) == 0x033F;
}

inline std::uint16_t status() {
  std::uint16_t s;
  asm volatile("fnstsw %%ax" : "=a"(s));
  return s;
}

// The flags cleared when one that counts is set: the clear costs more than
// the look.
inline void clear_fault_flags() {
  if ((status() & fault_flags) != 0) asm volatile("fnclex");
}

// power's own operations would clear the flags they find, so a power the
// memo does not hold is left to the exact way, which puts it in the memo.
struct BoundsOps {
  using Value = long double;
  const Arithmetic& arith;

  static bool load(float x, long double& out) {
    if (!std::isfinite(x)) return false;
    out = x;
    return true;
  }
  static bool add(long double a, long double b, long double& out) {
    out = a + b;
    return true;
  }
  static bool subtract(long double a, long double b, long double& out) {
    out = a - b;
    return true;
  }
  static bool multiply(long double a, long double b, long double& out) {
    out = a * b;
    return true;
  }
  static bool divide(long double a, long double b, long double& out) {
    out = a / b;
    return true;
  }
  static bool root(long double a, long double& out) {
    asm("fsqrt" : "=t"(out) : "0"(a));
    return true;
  }
  static bool less(long double a, long double b) { return a < b; }
  static bool positive(long double a) { return a > 0; }
  static bool negative(long double a) { return a < 0; }
  static bool square_bounds(long double lo, long double hi, long double& lo_out, long double& hi_out) {
    if (lo < 0x1p-8000L || hi > 0x1p8000L) return false;
    lo_out = lo * lo * (1 - 0x1p-44L);
    hi_out = hi * hi * (1 + 0x1p-44L);
    return true;
  }
  bool exact_power(long double base, float exponent, bool recall_only, long double& out) const {
    const extended b = from_long_double(base), y = arith.widen(exponent);
    Checked<extended> r{};
    if (!recall_only || !recall_power(arith, b, y, r) || r.fault != ArithFault::none) return false;
    out = to_long_double(r.value);
    return true;
  }
  static bool store(long double x, float& out) {
    out = static_cast<float>(x);
    return true;
  }
  // The stored results as the read's operands: the compiler's own code
  // cannot move their stores, or anything before them, past the read.
  static bool finish(const float& lo, const float& hi) {
    std::uint16_t s;
    asm volatile("fnstsw %%ax" : "=a"(s) : "m"(lo), "m"(hi));
    return (s & fault_flags) == 0;
  }
};

}  // namespace zvenocal::x87

#endif
