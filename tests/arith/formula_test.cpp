// Whole formulas: each back-end's evaluation against the same formula done
// one operation at a time, and the two back-ends against each other, on the
// program's formula shapes and on random ones, with any single as operand.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/formula_cases.hpp"

namespace {

using formula_cases::describe;
using formula_cases::Formula;
using formula_cases::random_formula;
using formula_cases::same;
using zvenocal::ArithFault;
using zvenocal::FormulaOp;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

class FormulaTest : public arith_cases::Backend {};

TEST_P(FormulaTest, AgreesWithTheSingleOperationsOnRandomFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed);
  int faults = 0;
  for (int n = 0; n < 200000; ++n) {
    const Formula f = random_formula(rng);
    const std::vector<FormulaStep> steps = f.steps();
    const FormulaResult whole = arith().evaluate(steps);
    const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(steps);
    faults += whole.fault != ArithFault::none;
    ASSERT_TRUE(same(whole, single)) << "formula " << n << ": " << describe(whole) << " against "
                                     << describe(single);
  }
  // The random formulas reach the faults, not only clean results.
  EXPECT_GT(faults, 10000);
}

// The program's own formulas, with the faults they meet.
TEST_P(FormulaTest, ProgramFormulasAndTheirFaults) {
  using O = FormulaOp;
  struct Case {
    std::vector<float> values;  // R1, R2, Q, one, two
    ArithFault fault;
    std::size_t step;
  };
  // sqrt((Q^2 + 1) * R1 / R2 - 1) * R2
  const std::vector<std::pair<O, std::size_t>> xl2 = {
      {O::load, 2},        {O::power, 4}, {O::load, 3},    {O::add, 0},  {O::load, 0},
      {O::multiply, 0},    {O::load, 1},  {O::divide, 0},  {O::load, 3}, {O::subtract, 0},
      {O::square_root, 0}, {O::load, 1},  {O::multiply, 0}};
  const Case cases[] = {
      {{50, 600, 5, 1, 2}, ArithFault::none, 13},
      {{50, 0, 5, 1, 2}, ArithFault::divide_by_zero, 7},
      {{0, 0, 5, 1, 2}, ArithFault::invalid, 7},
      {{50, 600, 1, 1, 2}, ArithFault::negative_sqrt, 10},
      {{1e19F, 1e19F, 1e20F, 1, 2}, ArithFault::overflow, 13},  // the store
      {{50, 600, 0, 1, -12}, ArithFault::power_pole, 1},
      {{50, 600, -5, 1, 0.5F}, ArithFault::power_domain, 1},
  };
  for (const Case& c : cases) {
    Formula f{c.values, xl2};
    const FormulaResult r = arith().evaluate(f.steps());
    EXPECT_EQ(r.fault, c.fault) << c.values[0] << " " << c.values[1] << " " << c.values[2];
    EXPECT_EQ(r.failed_step, c.step) << c.values[0] << " " << c.values[1] << " " << c.values[2];
    if (c.fault == ArithFault::none) {
      EXPECT_NEAR(r.value, 648.0741, 1e-3);  // 600 * sqrt(26 * 50 / 600 - 1)
    }
  }
}

// The bounded way, where it decides, gives what the single operations give;
// on the program's own formulas it nearly always decides.
TEST_P(FormulaTest, BoundedWayAgreesWhereItDecides) {
  arith_cases::Rng rng(arith_cases::differential_seed + 2);
  int decided = 0;
  for (int n = 0; n < 100000; ++n) {
    const Formula f = random_formula(rng, 60);
    const std::vector<FormulaStep> steps = f.steps();
    float value = 0;
    if (!arith().evaluate_bounded(steps, value)) continue;
    ++decided;
    const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(steps);
    ASSERT_TRUE(same({value, ArithFault::none, steps.size()}, single))
        << "formula " << n << ": " << std::bit_cast<std::uint32_t>(value) << " against " << describe(single);
  }
  EXPECT_GT(decided, 10000);
}

TEST_P(FormulaTest, BoundedWayOnTheProgramFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 3);
  const auto shapes = formula_cases::program_shapes();
  int decided = 0, faults = 0, tried = 0;
  for (int n = 0; n < 20000; ++n) {
    const Formula f{formula_cases::program_operands(rng),
                    shapes[static_cast<std::size_t>(n) % shapes.size()]};
    const std::vector<FormulaStep> steps = f.steps();
    const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(steps);
    float value = 0;
    const bool bounded = arith().evaluate_bounded(steps, value);
    if (single.fault != ArithFault::none) {
      ++faults;
      ASSERT_FALSE(bounded) << "formula " << n << " faults: " << describe(single);
    } else {
      ++tried;
      decided += bounded;
      if (bounded) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(single.value)) << n;
      }
    }
    // The whole evaluation gives the single operations' result either way.
    ASSERT_TRUE(same(arith().evaluate(steps), single)) << "formula " << n;
  }
  EXPECT_GT(faults, 100);  // a Q or a C beyond what the resistances allow
  EXPECT_GT(decided, tried * 99 / 100);
}

// Squares whose exact value is a tie between two singles: the stored single
// depends on the last bits of power's own result, so the bounds must leave
// it to the exact way, which the whole evaluation then follows.
TEST_P(FormulaTest, BoundedWayLeavesTiesOfTheSingleToTheExactWay) {
  using O = FormulaOp;
  for (const float base :
       {1.0F + 0x1p-12F, 1.0F + 0x1p-11F + 0x1p-12F, -(1.0F + 0x1p-12F), 0x1p-40F * (1.0F + 0x1p-12F)}) {
    const Formula f{{base, 2.0F}, {{O::load, 0}, {O::power, 1}}};
    const std::vector<FormulaStep> steps = f.steps();
    float value = 0;
    EXPECT_FALSE(arith().evaluate_bounded(steps, value)) << base;
    EXPECT_TRUE(same(arith().evaluate(steps), arith().zvenocal::Arithmetic::evaluate(steps))) << base;
  }
  // The same squares a little off the tie are decided.
  const Formula f{{1.0F + 0x1p-12F + 0x1p-23F, 2.0F}, {{O::load, 0}, {O::power, 1}}};
  float value = 0;
  EXPECT_TRUE(arith().evaluate_bounded(f.steps(), value));
}

// A power that faults, whose fault power's memo already holds from the exact
// way, leaves the formula to the exact way, also where what follows the power
// would give a clean result from its masked value.
TEST_P(FormulaTest, BoundedWayNeverDecidesAFaultingPower) {
  using O = FormulaOp;
  const float huge = -0x1p124F;
  struct Case {
    float base, exponent;
    ArithFault fault;
  };
  const Case cases[] = {
      {0.5F, huge, ArithFault::power_overflow},  // masked value +inf, and +inf^-y = +0
      {0.0F, -12.0F, ArithFault::power_pole},
      {-5.0F, 0.5F, ArithFault::power_domain},
  };
  for (const Case& c : cases) {
    const Formula f{{3.0F, c.base, c.exponent},
                    {{O::load, 0}, {O::load, 1}, {O::power, 2}, {O::subtract, 0}}};
    const std::vector<FormulaStep> steps = f.steps();
    for (int round = 0; round < 2; ++round) {
      const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(steps);
      EXPECT_EQ(single.fault, c.fault) << c.base;
      float value = 0;
      EXPECT_FALSE(arith().evaluate_bounded(steps, value)) << c.base << " round " << round;
      EXPECT_TRUE(same(arith().evaluate(steps), single)) << c.base;
    }
  }
}

INSTANTIATE_FOR_BOTH_BACKENDS(FormulaTest);

TEST(FormulaDifferential, BackendsAgreeOnRandomFormulas) {
  const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic();
  if (hardware == nullptr) GTEST_SKIP() << "no x87 unit to compare with";
  arith_cases::Rng rng(arith_cases::differential_seed + 1);
  for (int n = 0; n < 200000; ++n) {
    const Formula f = random_formula(rng);
    const std::vector<FormulaStep> steps = f.steps();
    const FormulaResult soft = zvenocal::software_arithmetic().evaluate(steps);
    const FormulaResult hard = hardware->evaluate(steps);
    ASSERT_TRUE(same(soft, hard)) << "formula " << n << ": " << describe(soft) << " against "
                                  << describe(hard);
  }
}

}  // namespace
