// The binary64 estimate at length: 2*10^7 of the program's formulas on
// operands as a user types them and 2*10^7 random formulas per back-end, each
// estimate that decides against the operations one by one; and 2*10^6
// operand sets through the straight code of the formulas laid out at build
// time, against the list.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/formula_cases.hpp"
#include "arith/formula_estimate.hpp"
#include "arith/formula_fixed_cases.hpp"

namespace {

using formula_cases::Formula;
using zvenocal::ArithFault;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

constexpr int cases = 20'000'000;

class FormulaEstimateLong : public arith_cases::Backend {};

void expect_agreement(const zvenocal::Arithmetic& arith, const Formula& f, int n, long& decided) {
  const std::vector<FormulaStep> steps = f.steps();
  float value = 0;
  if (!zvenocal::estimate::evaluate(arith, steps, value)) return;
  ++decided;
  const FormulaResult single = arith.zvenocal::Arithmetic::evaluate(steps);
  ASSERT_EQ(single.fault, ArithFault::none) << "case " << n << ": " << formula_cases::describe(single);
  ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(single.value)) << "case " << n;
}

TEST_P(FormulaEstimateLong, ProgramFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 40);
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

TEST_P(FormulaEstimateLong, RandomFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 41);
  long decided = 0;
  for (int n = 0; n < cases; ++n) {
    expect_agreement(arith(), formula_cases::random_formula(rng, 60), n, decided);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(decided, cases / 20);
}

TEST_P(FormulaEstimateLong, FixedFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 42);
  for (int n = 0; n < cases / 10; ++n) {
    std::vector<float> values = formula_cases::program_operands(rng);
    if (n % 2 == 1) {
      for (float& v : values)
        if (rng.percent(30)) v = arith_cases::any_single(rng);
    }
    std::array<const float*, formula_cases::count> at{};
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = &values[i];
    for (const formula_cases::FixedShape& s : formula_cases::fixed_shapes) {
      const std::vector<FormulaStep> general = s.general(at.data());
      float fixed = 0, listed = 0;
      const bool by_fixed = s.estimated(arith(), at.data(), fixed);
      const bool by_list = zvenocal::estimate::evaluate(arith(), general, listed);
      // The same decision, but where a square's exponent is not 2: the
      // straight code, which worked out its magnitudes for a square, gives up.
      const bool square_of_two = values[formula_cases::TWO] == 2.0F;
      ASSERT_EQ(by_fixed, zvenocal::fixed::straight_estimate && by_list && (square_of_two || !s.has_square))
          << s.name << " case " << n;
      if (!by_fixed) continue;
      const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(general);
      ASSERT_EQ(single.fault, ArithFault::none) << s.name << " case " << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(fixed), std::bit_cast<std::uint32_t>(single.value))
          << s.name << " case " << n;
    }
  }
}

INSTANTIATE_FOR_BOTH_BACKENDS(FormulaEstimateLong);

}  // namespace
