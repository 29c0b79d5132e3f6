// Formulas laid out at build time: the straight code against the same
// formula as a list done one operation at a time, on the program's formulas
// with operands as a user types them, and on every shape with any singles.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/formula_cases.hpp"
#include "arith/formula_fixed_cases.hpp"

namespace {

using formula_cases::describe;
using formula_cases::fixed_program_shapes;
using formula_cases::fixed_shapes;
using formula_cases::FixedShape;
using formula_cases::same;
using zvenocal::ArithFault;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

class FormulaFixedTest : public arith_cases::Backend {
 protected:
  // Every shape on `count` sets of operands; returns how many results the
  // straight code decided, of those the operations gave without a fault.
  std::pair<long, long> run(std::size_t shape_count, int count, bool any_singles) {
    arith_cases::Rng rng(arith_cases::differential_seed + 20 + any_singles);
    long decided = 0, clean = 0;
    for (int n = 0; n < count; ++n) {
      std::vector<float> values = formula_cases::program_operands(rng);
      if (any_singles) {
        for (float& v : values)
          if (rng.percent(30)) v = arith_cases::any_single(rng);
      }
      std::array<const float*, formula_cases::count> at{};
      for (std::size_t i = 0; i < at.size(); ++i) at[i] = &values[i];
      for (std::size_t k = 0; k < shape_count; ++k) {
        const FixedShape& s = fixed_shapes[k];
        const std::vector<FormulaStep> general = s.general(at.data());
        const FormulaResult single = arith().zvenocal::Arithmetic::evaluate(general);
        float value = 0;
        const bool fixed = s.decide(arith(), at.data(), value);
        if (fixed) {
          EXPECT_EQ(single.fault, ArithFault::none) << s.name << " case " << n << ": " << describe(single);
          EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(single.value))
              << s.name << " case " << n;
        }
        EXPECT_TRUE(same(s.evaluate(arith(), general, at.data()), single)) << s.name << " case " << n;
        if (single.fault == ArithFault::none) {
          ++clean;
          decided += fixed;
        }
        if (HasFailure()) return {decided, clean};
      }
    }
    return {decided, clean};
  }
};

TEST_P(FormulaFixedTest, ProgramFormulasOnTypedOperands) {
  const auto [decided, clean] = run(fixed_program_shapes, 20000, false);
  EXPECT_GT(clean, 20000 * 6);  // most passes go through without a fault
  // The straight code runs on the x87 unit; elsewhere the list decides.
  if (GetParam() == "hardware") {
    EXPECT_GT(decided, clean * 99 / 100);
  } else {
    EXPECT_EQ(decided, 0);
  }
}

TEST_P(FormulaFixedTest, EveryShapeOnAnySingles) {
  const auto [decided, clean] = run(std::size(fixed_shapes), 20000, true);
  if (GetParam() == "hardware") {
    EXPECT_GT(decided, clean / 2);
  }
}

INSTANTIATE_FOR_BOTH_BACKENDS(FormulaFixedTest);

}  // namespace
