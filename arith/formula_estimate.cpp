// A formula estimated in binary64 with its bound: power's own results for the
// exponents other than 2, and the evaluation of a formula given as a list.
#include "arith/formula_estimate.hpp"

#include "arith/power.hpp"

namespace zvenocal::estimate {

// `base` and `exponent` are the bits of singles, not numbers. `entry` is the slot of recent_powers
// being replaced: it is written only on success, so after a fault it still holds a result that
// matches its own key.
bool compute_power(const Arithmetic& arithmetic, std::uint32_t base, std::uint32_t exponent,
                   PowerEntry& entry) {
  const extended x = arithmetic.widen(zvenocal::bit_cast<float>(base));
  const extended y = arithmetic.widen(zvenocal::bit_cast<float>(exponent));
  Checked<extended> p{};
  if (!recall_power(arithmetic, x, y, p)) p = arithmetic.power(x, y);
  if (p.fault != ArithFault::none) return false;
  entry = {&arithmetic, base, exponent, to_double(p.value)};
  return true;
}

bool evaluate(const Arithmetic& arithmetic, std::span<const FormulaStep> steps, float& value) {
#ifdef ZVENOCAL_ESTIMATE
  std::array<Near, formula_depth> stack;  // each entry written before it is read
  std::size_t sp = 0;
  // A step that breaks a limit does not stop the loop: it leaves its mark in `track` or in the
  // value itself, and finish then turns the result down.
  Track track;
  for (const FormulaStep& step : steps) {
    switch (step.op) {
      case FormulaOp::load:
        stack[sp++] = load(*step.operand, track);
        continue;
      case FormulaOp::square_root:
        stack[sp - 1] = root(stack[sp - 1], track);
        continue;
      case FormulaOp::power:
        stack[sp - 1] = power(arithmetic, stack[sp - 1], *step.operand, track);
        continue;
      default:
        break;
    }
    const Near top = stack[--sp];
    Near& below = stack[sp - 1];
    switch (step.op) {
      case FormulaOp::add:
        below = add(below, top, track);
        break;
      case FormulaOp::subtract:
        below = subtract(below, top, track);
        break;
      case FormulaOp::multiply:
        below = multiply(below, top, track);
        break;
      case FormulaOp::divide:
        below = divide(below, top, track);
        break;
      default:
        // The divisor is `below` here, so it is below's bound that has to be small.
        below = divide(top, below, track);
        break;
    }
  }
  return finish(stack[sp - 1], track, value);
#else
  (void)arithmetic;
  (void)steps;
  (void)value;
  // With no estimate built in, false sends the software back-end on to its bounded way or the
  // single operations.
  return false;
#endif
}

}  // namespace zvenocal::estimate
