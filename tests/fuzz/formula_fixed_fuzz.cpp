// The formulas laid out at build time (the program's own and shapes that
// reach every kind of step) on random singles: where the straight code
// decides, the operations one by one give the same single with no fault; and
// the whole evaluation gives what the operations one by one give.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arith/formula_fixed_cases.hpp"

// The input is the formulas' operands, four bytes each, in the order of
// formula_cases::Operand; missing ones are those of a typed variant-1 pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<float, formula_cases::count> values = {50,      600, 5, 7,   100,  1,     2,
                                                    6.2852F, 10,  6, -12, 7e6F, 1e-10F};
  for (std::size_t i = 0; i < values.size() && 4 * i + 4 <= size; ++i)
    std::memcpy(&values[i], data + 4 * i, 4);
  std::array<const float*, formula_cases::count> at{};
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = &values[i];

  std::vector<const zvenocal::Arithmetic*> backends{&zvenocal::software_arithmetic()};
  if (const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic()) backends.push_back(hardware);
  for (const zvenocal::Arithmetic* arith : backends) {
    for (const formula_cases::FixedShape& s : formula_cases::fixed_shapes) {
      const std::vector<zvenocal::FormulaStep> general = s.general(at.data());
      const zvenocal::FormulaResult single = arith->zvenocal::Arithmetic::evaluate(general);
      float value = 0;
      if (s.decide(*arith, at.data(), value)) {
        if (single.fault != zvenocal::ArithFault::none) std::abort();
        if (std::memcmp(&value, &single.value, sizeof value) != 0) std::abort();
      }
      if (!formula_cases::same(s.evaluate(*arith, general, at.data()), single)) std::abort();
    }
  }
  return 0;
}
