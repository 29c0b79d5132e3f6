// A formula laid out when the program is built, carried out as straight code.
//
// The steps and their meaning are those of a FormulaStep list, and the
// result is what Arithmetic::evaluate gives for that list. What is known
// beforehand is known here at build time: the stack's depth at each step and
// which of its values are exact (depend on no square, see
// formula_bounded.hpp), so no step is looked up while the formula runs and the
// compiler keeps the values where it likes. On every back-end the formula's
// binary64 estimate (formula_estimate.hpp) goes first; on the x87 unit this
// way then decides every formula it can, exact ones and ones with squares on
// bounds; whatever it leaves open (a fault, a result neither decides, other
// settings, the software back-end) goes to the back-end's own evaluation of
// the same formula as a list.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "arith/extended.hpp"
#include "arith/formula_estimate.hpp"
#include "arith/x87_bounds.hpp"

namespace zvenocal::fixed {

// One step: its operation; for a load or a power the index of its single
// among the formula's operands. A power marked `square` has the exponent 2
// (checked again as the formula runs); the bounds stand in for it.
struct Step {
  FormulaOp op;
  std::uint8_t operand = 0;
  bool square = false;
};

// What is known of each step beforehand: the values on the stack before it,
// and which of them are exact (bit k: the k-th from the bottom).
template <std::size_t N>
struct Plan {
  std::array<std::uint8_t, N + 1> depth{};
  std::array<std::uint16_t, N + 1> exact{};
  bool valid = true;  // the stack stays within 1..formula_depth and ends with one value
};

template <std::size_t N>
constexpr Plan<N> plan_of(const std::array<Step, N>& steps) {
  Plan<N> p;
  std::size_t depth = 0;
  unsigned exact = 0;
  for (std::size_t i = 0; i < N; ++i) {
    p.depth[i] = static_cast<std::uint8_t>(depth);
    p.exact[i] = static_cast<std::uint16_t>(exact);
    const Step s = steps[i];
    if (s.op == FormulaOp::load) {
      if (depth == formula_depth) p.valid = false;
      exact |= 1u << depth;
      ++depth;
    } else if (s.op == FormulaOp::square_root || s.op == FormulaOp::power) {
      if (depth < 1) return p.valid = false, p;
      if (s.op == FormulaOp::power && s.square) exact &= ~(1u << (depth - 1));
    } else {
      if (depth < 2) return p.valid = false, p;
      const bool both = (exact >> (depth - 1) & 1) != 0 && (exact >> (depth - 2) & 1) != 0;
      exact &= ~(3u << (depth - 2));
      if (both) exact |= 1u << (depth - 2);
      --depth;
    }
    if (!p.valid) return p;
  }
  p.depth[N] = static_cast<std::uint8_t>(depth);
  p.exact[N] = static_cast<std::uint16_t>(exact);
  if (depth != 1) p.valid = false;
  return p;
}

// The formula's steps as the list the back-ends evaluate; `operands` are
// the singles the steps name.
template <std::size_t N>
constexpr std::array<FormulaStep, N> general_steps(const std::array<Step, N>& steps,
                                                   const float* const* operands) {
  std::array<FormulaStep, N> list{};
  for (std::size_t i = 0; i < N; ++i) {
    const bool named = steps[i].op == FormulaOp::load || steps[i].op == FormulaOp::power;
    list[i] = {steps[i].op, named ? operands[steps[i].operand] : nullptr};
  }
  return list;
}

template <class V>
struct Slot {
  V lo;
  V hi;  // only for a value that is not exact
};

template <bool exact, class V>
[[gnu::always_inline]] inline V upper(const Slot<V>& s) {
  if constexpr (exact) {
    return s.lo;
  } else {
    return s.hi;
  }
}

// The least and the greatest of two rounded values.
template <class Ops, class V>
[[gnu::always_inline]] inline void order(const Ops& ops, V a, V b, Slot<V>& r) {
  if (ops.less(b, a)) {
    r.lo = b;
    r.hi = a;
  } else {
    r.lo = a;
    r.hi = b;
  }
}

// The least and the greatest of four.
template <class Ops, class V>
[[gnu::always_inline]] inline void order(const Ops& ops, V a, V b, V c, V d, Slot<V>& r) {
  Slot<V> x{}, y{};
  order(ops, a, b, x);
  order(ops, c, d, y);
  r.lo = ops.less(y.lo, x.lo) ? y.lo : x.lo;
  r.hi = ops.less(x.hi, y.hi) ? y.hi : x.hi;
}

template <const auto& steps, std::size_t I, class Ops>
[[gnu::always_inline]] inline bool run(const Ops& ops,
                                       std::array<Slot<typename Ops::Value>, formula_depth>& st,
                                       const float* const* operands, float& out) {
  using V = typename Ops::Value;
  constexpr auto plan = plan_of(steps);
  if constexpr (I == steps.size()) {
    float lo = 0;
    if (!ops.store(st[0].lo, lo)) return false;
    if constexpr ((plan.exact[I] & 1) != 0) {
      // An exact result is the operations' own: any finite single, zero too.
      if (!ops.finish(lo, lo) || !std::isfinite(lo)) return false;
    } else {
      float hi = 0;
      if (!ops.store(st[0].hi, hi) || !ops.finish(lo, hi)) return false;
      if (!(lo == hi) || lo == 0.0F || !std::isfinite(lo) || std::signbit(lo) != std::signbit(hi))
        return false;
    }
    out = lo;
    return true;
  } else {
    constexpr Step s = steps[I];
    constexpr std::size_t d = plan.depth[I];
    constexpr unsigned ex = plan.exact[I];
    if constexpr (s.op == FormulaOp::load) {
      if (!ops.load(*operands[s.operand], st[d].lo)) return false;
    } else if constexpr (s.op == FormulaOp::square_root) {
      Slot<V>& a = st[d - 1];
      if constexpr ((ex >> (d - 1) & 1) != 0) {
        if (!ops.root(a.lo, a.lo)) return false;
      } else if (ops.negative(a.lo) || !ops.root(a.lo, a.lo) || !ops.root(a.hi, a.hi)) {
        return false;
      }
    } else if constexpr (s.op == FormulaOp::power) {
      constexpr bool e = (ex >> (d - 1) & 1) != 0;
      Slot<V>& a = st[d - 1];
      const float exponent = *operands[s.operand];
      if constexpr (s.square) {
        if (exponent != 2.0F) return false;
        V lo = a.lo, hi = upper<e>(a);
        if (ops.negative(hi)) {
          V t{};
          if (!ops.subtract(V{}, hi, lo) || !ops.subtract(V{}, a.lo, t)) return false;
          hi = t;
        } else if (!ops.positive(lo)) {
          return false;
        }
        if (!ops.square_bounds(lo, hi, a.lo, a.hi)) return false;
      } else if constexpr (!e) {
        return false;
      } else if (!(ops.exact_power(a.lo, exponent, true, a.lo) ||
                   ops.exact_power(a.lo, exponent, false, a.lo))) {
        return false;
      }
    } else {
      // divide_reversed is top / below: divide with the two swapped.
      constexpr bool swap = s.op == FormulaOp::divide_reversed;
      constexpr std::size_t ia = swap ? d - 1 : d - 2, ib = swap ? d - 2 : d - 1;
      constexpr bool ea = (ex >> ia & 1) != 0, eb = (ex >> ib & 1) != 0;
      const Slot<V> a = st[ia], b = st[ib];
      Slot<V>& r = st[d - 2];
      if constexpr (s.op == FormulaOp::add) {
        if constexpr (ea && eb) {
          if (!ops.add(a.lo, b.lo, r.lo)) return false;
        } else if (!ops.add(a.lo, b.lo, r.lo) || !ops.add(upper<ea>(a), upper<eb>(b), r.hi)) {
          return false;
        }
      } else if constexpr (s.op == FormulaOp::subtract) {
        if constexpr (ea && eb) {
          if (!ops.subtract(a.lo, b.lo, r.lo)) return false;
        } else if (!ops.subtract(a.lo, upper<eb>(b), r.lo) || !ops.subtract(upper<ea>(a), b.lo, r.hi)) {
          return false;
        }
      } else if constexpr (s.op == FormulaOp::multiply) {
        if constexpr (ea && eb) {
          if (!ops.multiply(a.lo, b.lo, r.lo)) return false;
        } else if constexpr (ea || eb) {
          // One exact factor: the other's two bounds times it.
          const V k = ea ? a.lo : b.lo;
          const Slot<V>& x = ea ? b : a;
          V p{}, q{};
          if (!ops.multiply(x.lo, k, p) || !ops.multiply(x.hi, k, q)) return false;
          order(ops, p, q, r);
        } else if (ops.positive(a.lo) && ops.positive(b.lo)) {
          if (!ops.multiply(a.lo, b.lo, r.lo) || !ops.multiply(a.hi, b.hi, r.hi)) return false;
        } else {
          V p1{}, p2{}, p3{}, p4{};
          if (!ops.multiply(a.lo, b.lo, p1) || !ops.multiply(a.lo, b.hi, p2) ||
              !ops.multiply(a.hi, b.lo, p3) || !ops.multiply(a.hi, b.hi, p4))
            return false;
          order(ops, p1, p2, p3, p4, r);
        }
      } else {  // divide, divide_reversed: a / b
        if constexpr (ea && eb) {
          if (!ops.divide(a.lo, b.lo, r.lo)) return false;
        } else if constexpr (eb) {
          if (!ops.positive(b.lo) && !ops.negative(b.lo)) return false;  // by zero: the exact way faults
          V p{}, q{};
          if (!ops.divide(a.lo, b.lo, p) || !ops.divide(a.hi, b.lo, q)) return false;
          order(ops, p, q, r);
        } else {
          // A divisor whose bounds take in zero could divide by zero.
          if (!ops.positive(b.lo) && !ops.negative(b.hi)) return false;
          if constexpr (ea) {
            V p{}, q{};
            if (!ops.divide(a.lo, b.lo, p) || !ops.divide(a.lo, b.hi, q)) return false;
            order(ops, p, q, r);
          } else if (ops.positive(a.lo) && ops.positive(b.lo)) {
            if (!ops.divide(a.lo, b.hi, r.lo) || !ops.divide(a.hi, b.lo, r.hi)) return false;
          } else {
            V q1{}, q2{}, q3{}, q4{};
            if (!ops.divide(a.lo, b.lo, q1) || !ops.divide(a.lo, b.hi, q2) || !ops.divide(a.hi, b.lo, q3) ||
                !ops.divide(a.hi, b.hi, q4))
              return false;
            order(ops, q1, q2, q3, q4, r);
          }
        }
      }
    }
    return run<steps, I + 1>(ops, st, operands, out);
  }
}

// The stored single of the formula `steps` on `operands`, where this way
// decides it (see above): then arithmetic.evaluate of the same formula as a
// list gives that single with no fault.
template <const auto& steps>
bool decide(const Arithmetic& arithmetic, const float* const* operands, float& value) {
  static_assert(plan_of(steps).valid, "a formula's stack stays within its limit and ends with one value");
#ifdef ZVENOCAL_X87_BOUNDS
  if (&arithmetic == hardware_arithmetic() && x87::settings_ready()) {
    x87::clear_fault_flags();
    std::array<Slot<long double>, formula_depth> st;  // each value written before it is read
    return run<steps, 0>(x87::BoundsOps{arithmetic}, st, operands, value);
  }
#else
  (void)arithmetic;
  (void)operands;
  (void)value;
#endif
  return false;
}

// What the estimate's straight code knows of each step beforehand: whether
// its value must be watched, since its magnitude could leave the estimate's
// limits (2^-900 to 2^900), and for a load whether its single is checked
// (the first load of each is). The magnitudes of a value follow from its
// operands' (loads: normal singles, 2^-126 to 2^128; a watched value: within the
// limits, or the estimate fails anyway); a sum, a difference and a power of
// an exponent other than 2 are always watched.
template <std::size_t N>
struct EstimatePlan {
  std::array<bool, N> watch{};
  std::array<bool, N> check{};
};

template <std::size_t N>
constexpr EstimatePlan<N> estimate_plan_of(const std::array<Step, N>& steps) {
  struct Range {  // 2^lo <= |v| < 2^hi
    int lo;
    int hi;
  };
  constexpr int limit = 900;
  EstimatePlan<N> p;
  std::array<Range, formula_depth> st{};
  std::array<bool, 256> loaded{};
  std::size_t d = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const Step s = steps[i];
    if (s.op == FormulaOp::load) {
      p.check[i] = !loaded[s.operand];
      loaded[s.operand] = true;
      st[d++] = {-126, 128};
      continue;
    }
    bool known = true;
    Range r{};
    if (s.op == FormulaOp::square_root) {
      r = {(st[d - 1].lo - 1) / 2 - 1, st[d - 1].hi / 2 + 2};
    } else if (s.op == FormulaOp::power) {
      known = s.square;
      r = {2 * st[d - 1].lo - 1, 2 * st[d - 1].hi + 1};
    } else {
      const bool swap = s.op == FormulaOp::divide_reversed;
      const Range a = swap ? st[d - 1] : st[d - 2], b = swap ? st[d - 2] : st[d - 1];
      --d;
      if (s.op == FormulaOp::multiply) {
        r = {a.lo + b.lo - 1, a.hi + b.hi + 1};
      } else if (s.op == FormulaOp::divide || swap) {
        r = {a.lo - b.hi - 1, a.hi - b.lo + 1};
      } else {
        known = false;  // a sum or a difference may cancel
      }
    }
    p.watch[i] = !known || r.lo < -limit || r.hi > limit;
    st[d - 1] = p.watch[i] ? Range{-limit, limit + 1} : r;
  }
  return p;
}

// The formula estimated in binary64 (formula_estimate.hpp) as straight code.
template <const auto& steps, std::size_t I>
[[gnu::always_inline]] inline bool estimate_run(const Arithmetic& arithmetic,
                                                std::array<estimate::Near, formula_depth>& st,
                                                const float* const* operands, estimate::Track& track,
                                                float& out) {
  if constexpr (I == steps.size()) {
    return estimate::finish(st[0], track, out);
  } else {
    constexpr auto plan = plan_of(steps);
    constexpr auto known = estimate_plan_of(steps);
    constexpr Step s = steps[I];
    constexpr std::size_t d = plan.depth[I];
    constexpr bool watch = known.watch[I];
    if constexpr (s.op == FormulaOp::load) {
      const float x = *operands[s.operand];
      if constexpr (known.check[I]) estimate::check_single(x, track);
      st[d] = {static_cast<double>(x), 0.0};
    } else if constexpr (s.op == FormulaOp::square_root) {
      st[d - 1] = estimate::root<watch>(st[d - 1], track);
    } else if constexpr (s.op == FormulaOp::power) {
      const float exponent = *operands[s.operand];
      if constexpr (s.square) {
        // The magnitudes after it were worked out for a square.
        track.ok &= exponent == 2.0F;
        st[d - 1] = estimate::square<watch>(st[d - 1], track);
      } else {
        st[d - 1] = estimate::power(arithmetic, st[d - 1], exponent, track);
      }
    } else {
      const estimate::Near below = st[d - 2], top = st[d - 1];
      if constexpr (s.op == FormulaOp::add) {
        st[d - 2] = estimate::add(below, top, track);
      } else if constexpr (s.op == FormulaOp::subtract) {
        st[d - 2] = estimate::subtract(below, top, track);
      } else if constexpr (s.op == FormulaOp::multiply) {
        st[d - 2] = estimate::multiply<watch>(below, top, track);
      } else if constexpr (s.op == FormulaOp::divide) {
        st[d - 2] = estimate::divide<watch>(below, top, track);
      } else {
        st[d - 2] = estimate::divide<watch>(top, below, track);
      }
    }
    return estimate_run<steps, I + 1>(arithmetic, st, operands, track, out);
  }
}

// Whether the estimate runs as straight code. The browser's edition leaves
// it to the back-end's evaluation of the list, which estimates first too: the
// straight code of every formula would make the page larger, and that
// edition's software arithmetic gains nearly as much from the list.
#if defined(ZVENOCAL_ESTIMATE) && !defined(__EMSCRIPTEN__)
inline constexpr bool straight_estimate = true;
#else
inline constexpr bool straight_estimate = false;
#endif

// The stored single of the formula `steps` on `operands` where its estimate
// decides it, on any back-end: then arithmetic.evaluate of the same formula
// as a list gives that single with no fault.
template <const auto& steps>
bool estimated(const Arithmetic& arithmetic, const float* const* operands, float& value) {
  static_assert(plan_of(steps).valid, "a formula's stack stays within its limit and ends with one value");
#if defined(ZVENOCAL_ESTIMATE) && !defined(__EMSCRIPTEN__)
  std::array<estimate::Near, formula_depth> st;  // each value written before it is read
  estimate::Track track;
  return estimate_run<steps, 0>(arithmetic, st, operands, track, value);
#else
  (void)arithmetic;
  (void)operands;
  (void)value;
  return false;
#endif
}

// What the estimate leaves open, apart from it, so that the estimate's way
// keeps none of the registers this one needs.
template <const auto& steps>
[[gnu::noinline]] FormulaResult undecided(const Arithmetic& arithmetic, std::span<const FormulaStep> general,
                                          const float* const* operands) {
  float value = 0;
  if (decide<steps>(arithmetic, operands, value)) return {value, ArithFault::none, general.size()};
  return arithmetic.evaluate(general);
}

// The formula `steps` on `operands`: the same result, fault and failing step
// as arithmetic.evaluate(general), where `general` is the same formula as a
// list (general_steps).
template <const auto& steps>
FormulaResult evaluate(const Arithmetic& arithmetic, std::span<const FormulaStep> general,
                       const float* const* operands) {
  float value = 0;
  if (estimated<steps>(arithmetic, operands, value)) return {value, ArithFault::none, general.size()};
  return undecided<steps>(arithmetic, general, operands);
}

}  // namespace zvenocal::fixed
