// The binary64 estimate on random formulas and on the formulas laid out at
// build time: where it decides, each back-end's operations one by one give
// the same single with no fault; the straight code's estimate is the list's;
// and the whole evaluations, which take the estimate first, give what the
// operations one by one give.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arith/formula_estimate.hpp"
#include "arith/formula_fixed_cases.hpp"
#include "fuzz_formula.hpp"

namespace {

using zvenocal::FormulaOp;
using zvenocal::FormulaResult;
using zvenocal::FormulaStep;

void check(const zvenocal::Arithmetic& arith, const std::vector<FormulaStep>& steps) {
  const FormulaResult single = arith.zvenocal::Arithmetic::evaluate(steps);
  float value = 0;
  if (zvenocal::estimate::evaluate(arith, steps, value)) {
    if (single.fault != zvenocal::ArithFault::none) std::abort();
    if (std::memcmp(&value, &single.value, sizeof value) != 0) std::abort();
  }
  if (!formula_cases::same(arith.evaluate(steps), single)) std::abort();
}

// The input's first 52 bytes as the operands of the formulas laid out at
// build time (missing ones those of a typed variant-1 pass).
void check_fixed(const zvenocal::Arithmetic& arith, const std::uint8_t* data, std::size_t size) {
  std::array<float, formula_cases::count> values = {50,      600, 5, 7,   100,  1,     2,
                                                    6.2852F, 10,  6, -12, 7e6F, 1e-10F};
  for (std::size_t i = 0; i < values.size() && 4 * i + 4 <= size; ++i)
    std::memcpy(&values[i], data + 4 * i, 4);
  std::array<const float*, formula_cases::count> at{};
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = &values[i];
  for (const formula_cases::FixedShape& s : formula_cases::fixed_shapes) {
    const std::vector<FormulaStep> general = s.general(at.data());
    const FormulaResult single = arith.zvenocal::Arithmetic::evaluate(general);
    float fixed = 0, listed = 0;
    const bool by_fixed = s.estimated(arith, at.data(), fixed);
    const bool by_list = zvenocal::estimate::evaluate(arith, general, listed);
    // The same decision, but where a square's exponent is not 2: the straight
    // code, which worked out its magnitudes for a square, gives up.
    const bool square_of_two = values[formula_cases::TWO] == 2.0F;
    if (by_fixed != (zvenocal::fixed::straight_estimate && by_list && (square_of_two || !s.has_square)))
      std::abort();
    if (by_fixed) {
      if (single.fault != zvenocal::ArithFault::none) std::abort();
      if (std::memcmp(&fixed, &single.value, sizeof fixed) != 0) std::abort();
      if (std::memcmp(&listed, &fixed, sizeof fixed) != 0) std::abort();
    }
    if (!formula_cases::same(s.evaluate(arith, general, at.data()), single)) std::abort();
  }
}

}  // namespace

// The input read as a formula by read_fuzz_formula.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzFormula formula = read_fuzz_formula(data, size);
  const std::vector<FormulaStep>& steps = formula.steps;

  std::vector<const zvenocal::Arithmetic*> backends{&zvenocal::software_arithmetic()};
  if (const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic()) backends.push_back(hardware);
  for (const zvenocal::Arithmetic* arith : backends) {
    check(*arith, steps);
    check_fixed(*arith, data, size);
  }
  return 0;
}
