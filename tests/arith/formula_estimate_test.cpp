// The binary64 estimate of a formula against the same formula done one
// operation at a time in extended, on each back-end: where the estimate
// decides, the same single with no fault; on the program's formulas it nearly
// always decides; results at a tie of the single, at the store's overflow,
// near a root of zero and after a faulting power are left to the exact way;
// and the decision holds in every rounding direction of the binary64 unit.
#include "arith/formula_estimate.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/formula_cases.hpp"
#include "arith/formula_fixed_cases.hpp"

namespace {

using formula_cases::describe;
using formula_cases::Formula;
using formula_cases::same;
using zvenocal::ArithFault;
using zvenocal::FormulaOp;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

class FormulaEstimateTest : public arith_cases::Backend {
 protected:
  void SetUp() override {
#ifndef ZVENOCAL_ESTIMATE
    GTEST_SKIP() << "binary64 is not evaluated as binary64 here";
#endif
    arith_cases::Backend::SetUp();
  }

  // Whether the estimate decides `steps`; where it does, it must give what
  // the operations one by one give, with no fault.
  bool decides(const std::vector<FormulaStep>& steps, const FormulaResult& single, int n) {
    float value = 0;
    if (!zvenocal::estimate::evaluate(arith(), steps, value)) return false;
    EXPECT_EQ(single.fault, ArithFault::none) << "formula " << n << ": " << describe(single);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(single.value))
        << "formula " << n << ": " << value << " against " << describe(single);
    return true;
  }
};

TEST_P(FormulaEstimateTest, AgreesWhereItDecidesOnRandomFormulas) {
  arith_cases::Rng rng(arith_cases::differential_seed + 30);
  int decided = 0;
  for (int n = 0; n < 100000; ++n) {
    const Formula f = formula_cases::random_formula(rng, 60);
    const std::vector<FormulaStep> steps = f.steps();
    decided += decides(steps, arith().zvenocal::Arithmetic::evaluate(steps), n);
    if (HasFailure()) return;
  }
  EXPECT_GT(decided, 10000);
}

TEST_P(FormulaEstimateTest, DecidesNearlyEveryProgramFormula) {
  arith_cases::Rng rng(arith_cases::differential_seed + 31);
  const auto shapes = formula_cases::program_shapes();
  int decided = 0, faults = 0, clean = 0;
  for (int n = 0; n < 20000; ++n) {
    const Formula f{formula_cases::program_operands(rng),
                    shapes[static_cast<std::size_t>(n) % shapes.size()]};
    const std::vector<FormulaStep> steps = f.steps();
    const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(steps);
    const bool d = decides(steps, single, n);
    if (single.fault != ArithFault::none) {
      ++faults;
    } else {
      ++clean;
      decided += d;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(faults, 100);  // a Q or a C beyond what the resistances allow
  EXPECT_GT(decided, clean * 999 / 1000);
}

// The formulas laid out at build time: their straight-code estimate against
// the list done one operation at a time, with any singles among the operands.
TEST_P(FormulaEstimateTest, StraightCodeAgreesWithTheList) {
  arith_cases::Rng rng(arith_cases::differential_seed + 32);
  long decided = 0, clean = 0;
  for (int n = 0; n < 20000; ++n) {
    std::vector<float> values = formula_cases::program_operands(rng);
    if (n % 2 == 1) {
      for (float& v : values)
        if (rng.percent(30)) v = arith_cases::any_single(rng);
    }
    std::array<const float*, formula_cases::count> at{};
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = &values[i];
    for (const formula_cases::FixedShape& s : formula_cases::fixed_shapes) {
      const std::vector<FormulaStep> general = s.general(at.data());
      const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(general);
      float fixed = 0, listed = 0;
      const bool by_fixed = s.estimated(arith(), at.data(), fixed);
      // The straight code and the list are the same estimate.
      const bool by_list = zvenocal::estimate::evaluate(arith(), general, listed);
      // The same decision, but where a square's exponent is not 2: the
      // straight code, which worked out its magnitudes for a square, gives up.
      const bool square_of_two = values[formula_cases::TWO] == 2.0F;
      ASSERT_EQ(by_fixed, zvenocal::fixed::straight_estimate && by_list && (square_of_two || !s.has_square))
          << s.name << " case " << n;
      if (by_fixed) {
        ASSERT_EQ(single.fault, ArithFault::none) << s.name << " case " << n << ": " << describe(single);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(fixed), std::bit_cast<std::uint32_t>(single.value))
            << s.name << " case " << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(listed), std::bit_cast<std::uint32_t>(fixed));
      }
      if (single.fault == ArithFault::none && n % 2 == 0) {
        ++clean;
        decided += by_fixed;
      }
    }
  }
  // All but the power of a bounded value (power_of_bounds), which needs the
  // exact way.
  if (zvenocal::fixed::straight_estimate) {
    EXPECT_GT(decided, clean * 9 / 10);
  }
}

// t^2 / t / t with t a product of five small singles near 2^-535: t^2 lies
// among binary64's subnormals, where a few bits are left, while extended
// holds it in full and the result is near 1. The estimate, as straight code
// and as a list, leaves it to the exact way, whose result the whole
// evaluation gives.
namespace tiny {
using O = FormulaOp;
using zvenocal::fixed::Step;
constexpr Step ld(std::uint8_t at) {
  return {O::load, at};
}
constexpr Step op(O o) {
  return {o};
}
constexpr std::array square_over_itself_twice{
    ld(0), ld(1),           op(O::multiply), ld(2),           op(O::multiply),
    ld(3), op(O::multiply), ld(4),           op(O::multiply), Step{O::power, 5, true},
    ld(0), ld(1),           op(O::multiply), ld(2),           op(O::multiply),
    ld(3), op(O::multiply), ld(4),           op(O::multiply), op(O::divide),
    ld(0), ld(1),           op(O::multiply), ld(2),           op(O::multiply),
    ld(3), op(O::multiply), ld(4),           op(O::multiply), op(O::divide)};
}  // namespace tiny

TEST_P(FormulaEstimateTest, LeavesValuesBeyondBinary64sRangeToTheExactWay) {
  const std::array<float, 6> values{1.3F * 0x1p-107F, 1.7F * 0x1p-107F,  1.1F * 0x1p-107F,
                                    1.9F * 0x1p-108F, 1.45F * 0x1p-107F, 2.0F};
  std::array<const float*, 6> at{};
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = &values[i];
  constexpr auto& steps = tiny::square_over_itself_twice;
  const auto list = zvenocal::fixed::general_steps(steps, at.data());
  const std::vector<FormulaStep> general(list.begin(), list.end());
  float value = 0;
  EXPECT_FALSE(zvenocal::fixed::estimated<steps>(arith(), at.data(), value)) << value;
  EXPECT_FALSE(zvenocal::estimate::evaluate(arith(), general, value)) << value;
  const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(general);
  EXPECT_EQ(single.fault, ArithFault::none);
  EXPECT_NEAR(single.value, 1.0F, 1e-6F);
  EXPECT_TRUE(same(zvenocal::fixed::evaluate<steps>(arith(), general, at.data()), single))
      << describe(single);
}

// Results whose exact value is a tie between two singles, or lies at the
// least magnitude that stores as an overflow, depend on the last bits the
// operations give: the estimate leaves them to the exact way.
TEST_P(FormulaEstimateTest, LeavesTiesAndTheOverflowBoundaryToTheExactWay) {
  using O = FormulaOp;
  constexpr float tie_base = 1.0F + 0x1p-12F;  // its square is 1 + 2^-11 + 2^-24
  const Formula cases[] = {
      {{tie_base, 2.0F}, {{O::load, 0}, {O::power, 1}}},
      {{-tie_base, 2.0F}, {{O::load, 0}, {O::power, 1}}},
      {{tie_base, tie_base}, {{O::load, 0}, {O::load, 1}, {O::multiply, 0}}},
      // 18631 * 1801 * 2^103 = (2^25 - 1) 2^103 = 2^128 - 2^103: the midpoint
      // past the largest single, which stores as an overflow.
      {{18631.0F, 1801.0F * 0x1p103F}, {{O::load, 0}, {O::load, 1}, {O::multiply, 0}}},
      // A subnormal single.
      {{0x1.8p-140F, 3.0F}, {{O::load, 0}, {O::load, 1}, {O::multiply, 0}}},
      // sqrt(x^2 - x*x): a root of what is nearly or exactly zero.
      {{1.1F, 2.0F},
       {{O::load, 0},
        {O::power, 1},
        {O::load, 0},
        {O::load, 0},
        {O::multiply, 0},
        {O::subtract, 0},
        {O::square_root, 0}}},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const std::vector<FormulaStep> steps = cases[n].steps();
    float value = 0;
    EXPECT_FALSE(zvenocal::estimate::evaluate(arith(), steps, value)) << "case " << n << ": " << value;
  }
  // A little off the tie the estimate decides, and the largest single,
  // (2^64 - 2^40) 2^64, stores.
  const Formula decided[] = {
      {{tie_base + 0x1p-23F, 2.0F}, {{O::load, 0}, {O::power, 1}}},
      {{0x1p64F - 0x1p40F, 0x1p64F}, {{O::load, 0}, {O::load, 1}, {O::multiply, 0}}},
  };
  for (const Formula& f : decided) {
    float value = 0;
    EXPECT_TRUE(zvenocal::estimate::evaluate(arith(), f.steps(), value));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
              std::bit_cast<std::uint32_t>(arith().zvenocal::Arithmetic::evaluate(f.steps()).value));
  }
  float largest = 0;
  ASSERT_TRUE(zvenocal::estimate::evaluate(arith(), decided[1].steps(), largest));
  EXPECT_EQ(largest, FLT_MAX);
}

// A power that faults, or whose base is not exact, is not estimated; the
// largest single still stores, the midpoint past it does not.
TEST_P(FormulaEstimateTest, LeavesFaultingPowersAndInexactBasesToTheExactWay) {
  using O = FormulaOp;
  struct Case {
    float base, exponent;
  };
  const Case cases[] = {{0.5F, -0x1p124F}, {0.0F, -12.0F}, {-5.0F, 0.5F}, {10.0F, 40000.0F}};
  for (const Case& c : cases) {
    const Formula f{{3.0F, c.base, c.exponent},
                    {{O::load, 0}, {O::load, 1}, {O::power, 2}, {O::subtract, 0}}};
    for (int round = 0; round < 2; ++round) {  // the second time from the recent results
      float value = 0;
      EXPECT_FALSE(zvenocal::estimate::evaluate(arith(), f.steps(), value)) << c.base << " round " << round;
    }
  }
  const Formula inexact{{3.0F, 7.0F, 6.0F}, {{O::load, 0}, {O::load, 1}, {O::multiply, 0}, {O::power, 2}}};
  float value = 0;
  EXPECT_FALSE(zvenocal::estimate::evaluate(arith(), inexact.steps(), value));
  // 10^6 and 10^-12 as the program takes them, and a negative base to an
  // integer power.
  const Formula exact{{10.0F, 6.0F, -12.0F, -3.0F, 5.0F},
                      {{O::load, 0},
                       {O::power, 1},
                       {O::load, 0},
                       {O::power, 2},
                       {O::multiply, 0},
                       {O::load, 3},
                       {O::power, 4},
                       {O::divide, 0}}};
  ASSERT_TRUE(zvenocal::estimate::evaluate(arith(), exact.steps(), value));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
            std::bit_cast<std::uint32_t>(arith().zvenocal::Arithmetic::evaluate(exact.steps()).value));
  EXPECT_NEAR(value, -1e-6 / 243, 1e-15);
}

// The binary64 unit's rounding direction changes the estimate's last bits,
// never its decision: where it decides, it gives what the operations one by
// one give (to nearest, whatever the binary64 unit is set to).
TEST_P(FormulaEstimateTest, HoldsInEveryRoundingDirection) {
  arith_cases::Rng rng(arith_cases::differential_seed + 33);
  const auto shapes = formula_cases::program_shapes();
  std::vector<Formula> formulas;
  std::vector<FormulaResult> singles;
  for (int n = 0; n < 20000; ++n) {
    formulas.push_back(n % 2 == 0 ? formula_cases::random_formula(rng, 60)
                                  : Formula{formula_cases::program_operands(rng),
                                            shapes[static_cast<std::size_t>(n) % shapes.size()]});
    singles.push_back(arith().zvenocal::Arithmetic::evaluate(formulas.back().steps()));
  }
  for (const int direction : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    int decided = 0;
    for (std::size_t n = 0; n < formulas.size(); ++n) {
      const std::vector<FormulaStep> steps = formulas[n].steps();
      std::fesetround(direction);
      float value = 0;
      const bool d = zvenocal::estimate::evaluate(arith(), steps, value);
      std::fesetround(FE_TONEAREST);
      if (!d) continue;
      ++decided;
      ASSERT_EQ(singles[n].fault, ArithFault::none) << "formula " << n << " direction " << direction;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(singles[n].value))
          << "formula " << n << " direction " << direction;
    }
    EXPECT_GT(decided, 5000) << direction;
  }
}

// The whole evaluation, which takes the estimate first, gives what the
// operations one by one give, faults and their steps included.
TEST_P(FormulaEstimateTest, WholeEvaluationAgreesWithTheSingleOperations) {
  arith_cases::Rng rng(arith_cases::differential_seed + 34);
  for (int n = 0; n < 100000; ++n) {
    const Formula f = formula_cases::random_formula(rng, 60);
    const std::vector<FormulaStep> steps = f.steps();
    const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(steps);
    ASSERT_TRUE(same(arith().evaluate(steps), single)) << "formula " << n << ": " << describe(single);
  }
}

INSTANTIATE_FOR_BOTH_BACKENDS(FormulaEstimateTest);

}  // namespace
