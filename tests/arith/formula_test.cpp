// Whole formulas: each back-end's evaluation against the same formula done
// one operation at a time, and the two back-ends against each other, on the
// program's formula shapes and on random ones, with any single as operand.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "arith/arith_backend.hpp"

namespace {

using zvenocal::ArithFault;
using zvenocal::FormulaOp;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

struct Formula {
  std::vector<float> values;  // operands, referred to by index
  std::vector<std::pair<FormulaOp, std::size_t>> shape;

  std::vector<FormulaStep> steps() const {
    std::vector<FormulaStep> s;
    for (auto [op, at] : shape)
      s.push_back({op, op == FormulaOp::load || op == FormulaOp::power ? &values[at] : nullptr});
    return s;
  }
};

std::string describe(const FormulaResult& r) {
  return "value " + std::to_string(std::bit_cast<std::uint32_t>(r.value)) + " fault " +
         std::to_string(static_cast<int>(r.fault)) + " step " + std::to_string(r.failed_step);
}

bool same(const FormulaResult& a, const FormulaResult& b) {
  return std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value) &&
         a.fault == b.fault && a.failed_step == b.failed_step;
}

// Random formulas of up to 24 steps that keep the stack between 1 and its limit.
Formula random_formula(arith_cases::Rng& rng) {
  Formula f;
  const float exponents[] = {2.0F, 6.0F, -12.0F, 0.5F, 3.0F};
  std::size_t depth = 0;
  const int length = rng.between(1, 24);
  for (int i = 0; i < length || depth != 1; ++i) {
    const bool must_load = depth == 0;
    const bool may_load = depth < zvenocal::formula_depth && i < length;
    const unsigned pick = static_cast<unsigned>(rng.below(8));
    if (must_load || (may_load && pick < 3)) {
      f.values.push_back(rng.percent(70) ? static_cast<float>(rng.between(-3, 5000)) / 7.0F
                                         : arith_cases::any_single(rng));
      f.shape.push_back({FormulaOp::load, f.values.size() - 1});
      ++depth;
    } else if (pick == 3) {
      f.shape.push_back({FormulaOp::square_root, 0});
    } else if (pick == 4) {
      f.values.push_back(rng.percent(90) ? exponents[rng.below(5)] : arith_cases::any_single(rng));
      f.shape.push_back({FormulaOp::power, f.values.size() - 1});
    } else if (depth >= 2) {
      const FormulaOp ops[] = {FormulaOp::add, FormulaOp::subtract, FormulaOp::multiply, FormulaOp::divide,
                               FormulaOp::divide_reversed};
      f.shape.push_back({ops[rng.below(5)], 0});
      --depth;
    }
  }
  return f;
}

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
