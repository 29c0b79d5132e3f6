// A formula evaluated operation by operation through the back-end's own
// operations: the meaning every faster evaluation has to match.
#include <array>

#include "arith/extended.hpp"

namespace zvenocal {

FormulaResult Arithmetic::evaluate(std::span<const FormulaStep> steps) const {
  std::array<extended, formula_depth> stack{};
  std::size_t sp = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const FormulaStep& step = steps[i];
    Checked<extended> r{};
    switch (step.op) {
      case FormulaOp::load:
        stack[sp++] = widen(*step.operand);
        continue;
      case FormulaOp::square_root:
        r = square_root(stack[sp - 1]);
        break;
      case FormulaOp::power:
        r = power(stack[sp - 1], widen(*step.operand));
        break;
      default: {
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
    if (r.fault != ArithFault::none) return {0.0F, r.fault, i};
    stack[sp - 1] = r.value;
  }
  const Checked<float> stored = store_single(stack[sp - 1]);
  return {stored.value, stored.fault, steps.size()};
}

}  // namespace zvenocal
