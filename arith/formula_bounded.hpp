// A formula carried out on bounds: every value of the formula as the pair of
// the least and the greatest value it can have, so that a power can stand in
// as a cheap product with a known error instead of its exact steps.
//
// Why the bounds hold: every operation rounds once to nearest, and rounding
// to nearest never reverses an order (x <= y gives round(x) <= round(y)).
// The operation-by-operation value of a step, whatever its operands are
// within their bounds, therefore lies between the rounded results of the
// bounds' corners, which is what each step here keeps. A value both of whose
// bounds are the same exact value (a load, or steps on such values alone) is
// kept as that one value and carried out as the single operations do it.
//
// A power of exponent 2 is bounded without its steps (also for an exact base,
// whose own result may be in power's memo: the bounds are cheaper to take): power gives
// 2^(2 log2|b| (1 + e)) (1 + d), the logarithm rounded once (|e| <= 2^-63,
// and |2 log2|b|| <= 16002 for the bases taken here) and the three steps of
// 2^f each rounded once (|d| <= 2^-61.4), so it lies within a factor of
// 1 +- 2^-48.9 of b*b; the bounds taken are b*b rounded, times 1 -+ 2^-44
// rounded, which lies beyond that. The base must lie well inside the
// extended range (2^-8000 .. 2^8000), where power meets none of its special
// cases, its overflow or a scaling out of the normal range.
//
// The result is decided when the two bounds store as the same finite nonzero
// single and no step met a fault: then the operations one by one store that
// single too. Otherwise (a bound that faults, a divisor or a root whose
// bounds take in zero or a negative value, a result near a rounding boundary
// of the single, a power of another exponent on a value that is not exact)
// the caller goes the exact way, which also finds the fault and its step.
#pragma once

#include <array>
#include <cmath>
#include <span>

#include "arith/extended.hpp"

namespace zvenocal::bounded {

// Whether a formula has a power step, the one this way saves on.
inline bool has_power(std::span<const FormulaStep> steps) {
  for (const FormulaStep& step : steps)
    if (step.op == FormulaOp::power) return true;
  return false;
}

// Ops gives the back-end's own rounded operations on its value type V:
//   bool load(float, V&)                  false for a NaN or an infinity
//   bool add/subtract/multiply/divide(V, V, V&), bool root(V, V&)
//                                          false when the operation faulted
//   bool less(V, V)                        a < b (finite values)
//   bool positive(V), negative(V)          strictly above / below zero
//   bool square_bounds(V lo, V hi, V& lo_out, V& hi_out)
//                                          the power-of-2 bounds above, for
//                                          0 < lo <= hi; false out of range
//   bool exact_power(V base, float exponent, bool recall_only, V&)
//                                          power's own result: from its memo
//                                          only, or computed; false on a fault
//                                          or a miss
// Each writes its result only when it gives true, so that it may be an operand.
//   bool store(V, float&)                  false on a fault
//   bool finish(const float& lo, const float& hi)
//                                          false when a fault was met on the
//                                          way (back-ends that read flags),
//                                          read after the two stores
//
// The evaluation may begin at a later step, with the exact values the steps
// before it left on the stack (bottom first).
template <class Ops>
bool evaluate(const Ops& ops, std::span<const FormulaStep> steps, float& out, std::size_t start = 0,
              std::span<const typename Ops::Value> exact_stack = {}) {
  using V = typename Ops::Value;
  struct Bounds {
    V lo;
    V hi;
    bool exact;
  };
  std::array<Bounds, formula_depth> stack;  // each entry written before it is read
  std::size_t sp = 0;
  for (const V& v : exact_stack) stack[sp++] = {v, v, true};

  const auto order = [&](V a, V b, Bounds& r) {
    if (ops.less(b, a)) {
      r.lo = b;
      r.hi = a;
    } else {
      r.lo = a;
      r.hi = b;
    }
  };
  // The least and the greatest of four rounded corners.
  const auto corners = [&](V a, V b, V c, V d, Bounds& r) {
    Bounds x{}, y{};
    order(a, b, x);
    order(c, d, y);
    r.lo = ops.less(y.lo, x.lo) ? y.lo : x.lo;
    r.hi = ops.less(x.hi, y.hi) ? y.hi : x.hi;
  };

  for (const FormulaStep& step : steps.subspan(start)) {
    switch (step.op) {
      case FormulaOp::load: {
        V v{};
        if (!ops.load(*step.operand, v)) return false;
        stack[sp++] = {v, v, true};
        continue;
      }
      case FormulaOp::square_root: {
        Bounds& a = stack[sp - 1];
        if (a.exact) {
          if (!ops.root(a.lo, a.lo)) return false;
          a.hi = a.lo;
          continue;
        }
        if (ops.negative(a.lo) || !ops.root(a.lo, a.lo) || !ops.root(a.hi, a.hi)) return false;
        continue;
      }
      case FormulaOp::power: {
        Bounds& a = stack[sp - 1];
        const float exponent = *step.operand;
        if (exponent != 2.0F) {
          if (!a.exact ||
              !(ops.exact_power(a.lo, exponent, true, a.lo) || ops.exact_power(a.lo, exponent, false, a.lo)))
            return false;
          a.hi = a.lo;
          continue;
        }
        V lo = a.lo, hi = a.hi;
        if (ops.negative(hi)) {
          V t{};
          if (!ops.subtract(V{}, hi, lo) || !ops.subtract(V{}, a.lo, t)) return false;
          hi = t;
        } else if (!ops.positive(lo)) {
          return false;
        }
        if (!ops.square_bounds(lo, hi, a.lo, a.hi)) return false;
        a.exact = false;
        continue;
      }
      default:
        break;
    }
    const Bounds& top = stack[--sp];
    Bounds& below = stack[sp - 1];  // written last, after top is read
    // divide_reversed is top / below: the same as divide with the two swapped.
    const bool swap = step.op == FormulaOp::divide_reversed;
    const Bounds& a = swap ? top : below;
    const Bounds& b = swap ? below : top;
    Bounds r{};
    r.exact = a.exact && b.exact;
    switch (step.op) {
      case FormulaOp::add:
        if (r.exact) {
          if (!ops.add(a.lo, b.lo, r.lo)) return false;
          r.hi = r.lo;
        } else if (!ops.add(a.lo, b.lo, r.lo) || !ops.add(a.hi, b.hi, r.hi)) {
          return false;
        }
        break;
      case FormulaOp::subtract:
        if (r.exact) {
          if (!ops.subtract(a.lo, b.lo, r.lo)) return false;
          r.hi = r.lo;
        } else if (!ops.subtract(a.lo, b.hi, r.lo) || !ops.subtract(a.hi, b.lo, r.hi)) {
          return false;
        }
        break;
      case FormulaOp::multiply: {
        if (r.exact) {
          if (!ops.multiply(a.lo, b.lo, r.lo)) return false;
          r.hi = r.lo;
          break;
        }
        if (ops.positive(a.lo) && ops.positive(b.lo)) {  // the usual case: both above zero
          if (!ops.multiply(a.lo, b.lo, r.lo) || !ops.multiply(a.hi, b.hi, r.hi)) return false;
          break;
        }
        V p1{}, p2{}, p3{}, p4{};
        if (!ops.multiply(a.lo, b.lo, p1) || !ops.multiply(a.lo, b.hi, p2) || !ops.multiply(a.hi, b.lo, p3) ||
            !ops.multiply(a.hi, b.hi, p4))
          return false;
        corners(p1, p2, p3, p4, r);
        break;
      }
      default: {  // divide, divide_reversed
        if (r.exact) {
          if (!ops.divide(a.lo, b.lo, r.lo)) return false;
          r.hi = r.lo;
          break;
        }
        if (ops.positive(a.lo) && ops.positive(b.lo)) {  // the usual case: both above zero
          if (!ops.divide(a.lo, b.hi, r.lo) || !ops.divide(a.hi, b.lo, r.hi)) return false;
          break;
        }
        // A divisor whose bounds take in zero could divide by zero.
        if (!ops.positive(b.lo) && !ops.negative(b.hi)) return false;
        V q1{}, q2{}, q3{}, q4{};
        if (!ops.divide(a.lo, b.lo, q1) || !ops.divide(a.lo, b.hi, q2) || !ops.divide(a.hi, b.lo, q3) ||
            !ops.divide(a.hi, b.hi, q4))
          return false;
        corners(q1, q2, q3, q4, r);
        break;
      }
    }
    below = r;
  }
  const Bounds& result = stack[sp - 1];
  float lo = 0, hi = 0;
  if (!ops.store(result.lo, lo)) return false;
  if (result.exact) {
    hi = lo;
  } else if (!ops.store(result.hi, hi)) {
    return false;
  }
  if (!ops.finish(lo, hi)) return false;
  // The same finite single, and no zero, whose sign the bounds do not tell.
  if (!(lo == hi) || lo == 0.0F || !std::isfinite(lo)) return false;
  if (std::signbit(lo) != std::signbit(hi)) return false;
  out = lo;
  return true;
}

}  // namespace zvenocal::bounded
