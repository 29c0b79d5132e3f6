// The bounded way of the whole-formula tests at length: 2*10^7 of the
// program's formulas on operands as a user types them and 2*10^7 random
// formulas per back-end, each decided one against the operations one by one.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/formula_cases.hpp"

namespace {

using formula_cases::Formula;
using zvenocal::ArithFault;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

constexpr int cases = 20'000'000;

class FormulaBoundedLong : public arith_cases::Backend {};

void expect_agreement(const zvenocal::Arithmetic& arith, const Formula& f, int n, long& decided) {
  const std::vector<FormulaStep> steps = f.steps();
  const FormulaResult single = arith.zvenocal::Arithmetic::evaluate(steps);
  float value = 0;
  if (!arith.evaluate_bounded(steps, value)) return;
  ++decided;
  ASSERT_EQ(single.fault, ArithFault::none) << "case " << n << ": " << formula_cases::describe(single);
  ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(single.value)) << "case " << n;
}

TEST_P(FormulaBoundedLong, ProgramFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 10);
  const auto shapes = formula_cases::program_shapes();
  long decided = 0;
  for (int n = 0; n < cases; ++n) {
    const Formula f{formula_cases::program_operands(rng),
                    shapes[static_cast<std::size_t>(n) % shapes.size()]};
    expect_agreement(arith(), f, n, decided);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decided, cases / 2);
}

TEST_P(FormulaBoundedLong, RandomFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 11);
  long decided = 0;
  for (int n = 0; n < cases; ++n) {
    expect_agreement(arith(), formula_cases::random_formula(rng, 60), n, decided);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decided, cases / 20);
}

INSTANTIATE_FOR_BOTH_BACKENDS(FormulaBoundedLong);

}  // namespace
