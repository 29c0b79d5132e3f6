// A formula evaluated operation by operation through the back-end's own
// operations: the meaning every faster evaluation has to match; and the same
// formula on bounds through those operations.
#include <array>

#include "arith/extended_core.hpp"
#include "arith/formula_bounded.hpp"
#include "arith/power.hpp"

namespace zvenocal {
namespace {

// The bounded way through a back-end's operations on extended values; every
// fault ends it.
struct ExtendedOps {
  using Value = extended;
  const Arithmetic& arith;

  // `out` may be an operand: it is written only when there is no fault.
  static bool set(Checked<extended> r, extended& out) {
    if (r.fault != ArithFault::none) return false;
    out = r.value;
    return true;
  }
  bool load(float x, extended& out) const {
    if (!std::isfinite(x)) return false;
    out = arith.widen(x);
    return true;
  }
  bool add(extended a, extended b, extended& out) const { return set(arith.add(a, b), out); }
  bool subtract(extended a, extended b, extended& out) const { return set(arith.subtract(a, b), out); }
  bool multiply(extended a, extended b, extended& out) const { return set(arith.multiply(a, b), out); }
  bool divide(extended a, extended b, extended& out) const { return set(arith.divide(a, b), out); }
  bool root(extended a, extended& out) const { return set(arith.square_root(a), out); }
  static bool less(extended a, extended b) { return soft::compare(a, b) < 0; }
  // A zero of either sign is neither positive nor negative, so inexact bounds that touch zero fail
  // both tests and are turned away as a divisor or as the base of a square.
  static bool positive(extended a) { return !sign_of(a) && classify(a) != ExtendedClass::zero; }
  static bool negative(extended a) { return sign_of(a) && classify(a) != ExtendedClass::zero; }
  bool square_bounds(extended lo, extended hi, extended& lo_out, extended& hi_out) const {
    // Squares of values between 2^-8000 and 2^8000 stay between 2^-16000 and 2^16000, inside the
    // normal exponents of -16382 to 16383, so the products below meet neither overflow nor
    // underflow.
    constexpr extended least = make_extended(false, extended_bias - 8000, integer_bit);
    constexpr extended most = make_extended(false, extended_bias + 8000, integer_bit);
    constexpr extended below_one =
        make_extended(false, extended_bias - 1, ~std::uint64_t{0} << 20);  // 1 - 2^-44
    // The significand 2^63 + 2^19 over 2^63 gives 1 + 2^-44.
    constexpr extended above_one = make_extended(false, extended_bias, integer_bit | std::uint64_t{1} << 19);
    if (less(lo, least) || less(most, hi)) return false;
    extended l{}, h{};
    return multiply(lo, lo, l) && multiply(l, below_one, lo_out) && multiply(hi, hi, h) &&
           multiply(h, above_one, hi_out);
  }
  // bounded::evaluate asks first with recall_only and, on false, again without it. A failed recall
  // leaves `out` alone, so the base, which sits in the same slot, is still there for the second
  // call.
  bool exact_power(extended base, float exponent, bool recall_only, extended& out) const {
    const extended y = arith.widen(exponent);
    Checked<extended> r{};
    if (recall_only) {
      if (!recall_power(arith, base, y, r)) return false;
    } else {
      r = arith.power(base, y);
    }
    return set(r, out);
  }
  // Unlike the operations above, this writes `out` even on a fault, so the value counts only when
  // the result is true.
  bool store(extended x, float& out) const {
    const Checked<float> r = arith.store_single(x);
    out = r.value;
    return r.fault == ArithFault::none;
  }
  static bool finish(const float&, const float&) { return true; }
};

}  // namespace

bool Arithmetic::evaluate_bounded(std::span<const FormulaStep> steps, float& value) const {
  return bounded::evaluate(ExtendedOps{*this}, steps, value);
}

// The steps must be well formed: nothing here checks that the stack holds enough operands, stays
// within formula_depth or ends with a value on it.
FormulaResult Arithmetic::evaluate(std::span<const FormulaStep> steps) const {
  std::array<extended, formula_depth> stack{};
  std::size_t sp = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const FormulaStep& step = steps[i];
    Checked<extended> r{};
    switch (step.op) {
      case FormulaOp::load:
        // widen reports no fault, so the check after the switch is skipped, and a NaN or an
        // infinity goes on the stack as it is.
        stack[sp++] = widen(*step.operand);
        continue;
      case FormulaOp::square_root:
        r = square_root(stack[sp - 1]);
        break;
      case FormulaOp::power:
        r = power(stack[sp - 1], widen(*step.operand));
        break;
      default: {
        // Loads of 6 and then 2 leave below = 6 and top = 2: divide gives 3, divide_reversed 2 /
        // 6. The result takes below's slot, leaving the stack one shorter.
        const extended top = stack[--sp];
        const extended below = stack[sp - 1];
        switch (step.op) {
          case FormulaOp::add:
            r = add(below, top);
            break;
          case FormulaOp::subtract:
            r = subtract(below, top);
            break;
          case FormulaOp::multiply:
            r = multiply(below, top);
            break;
          case FormulaOp::divide:
            r = divide(below, top);
            break;
          default:
            r = divide(top, below);
            break;
        }
        break;
      }
    }
    // A faulting step ends the formula with its own index; steps.size() in the last return means
    // no fault or one in the final store.
    if (r.fault != ArithFault::none) return {0.0F, r.fault, i};
    stack[sp - 1] = r.value;
  }
  const Checked<float> stored = store_single(stack[sp - 1]);
  return {stored.value, stored.fault, steps.size()};
}

}  // namespace zvenocal
