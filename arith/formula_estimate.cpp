// A formula estimated in binary64 with its bound: power's own results for the
// exponents other than 2, and the evaluation of a formula given as a list.
#include "arith/formula_estimate.hpp"

#include "arith/power.hpp"

namespace zvenocal::estimate {
namespace {

// The program raises the same few constants again and again (10^6 and
// 10^-12 every pass): their results in binary64, by the singles' bits.
struct PowerEntry {
  const Arithmetic* arithmetic = nullptr;
  std::uint32_t base = 0;
  std::uint32_t exponent = 0;
  double value = 0;
};
thread_local std::array<PowerEntry, 4> recent_powers;

}  // namespace

bool exact_power(const Arithmetic& arithmetic, Near base, float exponent, Near& out) {
  // Only a load is exact, and a load is a single.
  if (base.bound != 0) return false;
  const auto b = static_cast<float>(base.value);
  const auto base_bits = zvenocal::bit_cast<std::uint32_t>(b);
  const auto exponent_bits = zvenocal::bit_cast<std::uint32_t>(exponent);
  PowerEntry& e = recent_powers[(base_bits ^ exponent_bits ^ exponent_bits >> 23) & 3];
  if (e.arithmetic != &arithmetic || e.base != base_bits || e.exponent != exponent_bits) {
    const extended x = arithmetic.widen(b), y = arithmetic.widen(exponent);
    Checked<extended> p{};
    if (!recall_power(arithmetic, x, y, p)) p = arithmetic.power(x, y);
    if (p.fault != ArithFault::none) return false;
    e = {&arithmetic, base_bits, exponent_bits, to_double(p.value)};
  }
  // Rounded once to binary64: within 2^-53 of power's result.
  out = {e.value, rounding};
  return true;
}

bool evaluate(const Arithmetic& arithmetic, std::span<const FormulaStep> steps, float& value) {
#ifdef ZVENOCAL_ESTIMATE
  std::array<Near, formula_depth> stack;  // each entry written before it is read
  std::size_t sp = 0;
  bool ok = true;
  for (const FormulaStep& step : steps) {
    switch (step.op) {
      case FormulaOp::load:
        stack[sp++] = load(*step.operand, ok);
        continue;
      case FormulaOp::square_root:
        stack[sp - 1] = root(stack[sp - 1], ok);
        continue;
      case FormulaOp::power:
        stack[sp - 1] = power(arithmetic, stack[sp - 1], *step.operand, ok);
        continue;
      default:
        break;
    }
    const Near top = stack[--sp];
    Near& below = stack[sp - 1];
    switch (step.op) {
      case FormulaOp::add:
        below = add(below, top, ok);
        break;
      case FormulaOp::subtract:
        below = subtract(below, top, ok);
        break;
      case FormulaOp::multiply:
        below = multiply(below, top, ok);
        break;
      case FormulaOp::divide:
        below = divide(below, top, ok);
        break;
      default:
        below = divide(top, below, ok);
        break;
    }
  }
  return finish(stack[sp - 1], ok, value);
#else
  (void)arithmetic;
  (void)steps;
  (void)value;
  return false;
#endif
}

}  // namespace zvenocal::estimate
