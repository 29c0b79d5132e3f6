// Random formulas, most of their powers squares, on random singles: where the
// bounded way decides a formula, each back-end's operations one by one give the
// same single with no fault; and the whole evaluation, which goes the bounded
// way first, gives what the operations one by one give.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arith/extended.hpp"
#include "fuzz_formula.hpp"

namespace {

using zvenocal::FormulaOp;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

bool same(const FormulaResult& a, const FormulaResult& b) {
  return std::memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.fault == b.fault &&
         a.failed_step == b.failed_step;
}

void check(const zvenocal::Arithmetic& arith, const std::vector<FormulaStep>& steps) {
  const FormulaResult single = arith.zvenocal::Arithmetic::evaluate(steps);
  float value = 0;
  if (arith.evaluate_bounded(steps, value)) {
    if (single.fault != zvenocal::ArithFault::none) std::abort();
    if (std::memcmp(&value, &single.value, sizeof value) != 0) std::abort();
  }
  if (!same(arith.evaluate(steps), single)) std::abort();
}

}  // namespace

// The input read as a formula by read_fuzz_formula (fuzz_formula.hpp).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzFormula formula = read_fuzz_formula(data, size);
  const std::vector<FormulaStep>& steps = formula.steps;

  check(zvenocal::software_arithmetic(), steps);
  if (const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic()) check(*hardware, steps);
  return 0;
}
