// Formulas laid out at build time for the tests of the straight code: the
// program's own, and shapes that reach every kind of step (negative bases,
// divisors and roots whose bounds take in zero, the other powers), each with
// its decision, its whole evaluation and its list.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "arith/formula_cases.hpp"
#include "arith/formula_fixed.hpp"

namespace formula_cases {

using zvenocal::fixed::Step;

// Steps by their operand names.
using O = zvenocal::FormulaOp;

inline constexpr Step ld(std::size_t at) {
  return {O::load, static_cast<std::uint8_t>(at)};
}
inline constexpr Step sq() {
  return {O::power, TWO, true};
}
inline constexpr Step pw(std::size_t at) {
  return {O::power, static_cast<std::uint8_t>(at)};
}
inline constexpr Step op(O o) {
  return {o};
}

// The program's formulas (statements 540 to 590 and 1042 to 1080).
inline constexpr std::array xl1{ld(R1), ld(Q), op(O::multiply)};
inline constexpr std::array xl2{
    ld(Q),         sq(),    ld(ONE),         op(O::add),         ld(R1), op(O::multiply), ld(R2),
    op(O::divide), ld(ONE), op(O::subtract), op(O::square_root), ld(R2), op(O::multiply)};
inline constexpr std::array xc{ld(Q),
                               sq(),
                               ld(ONE),
                               op(O::add),
                               ld(R1),
                               op(O::multiply),
                               ld(Q),
                               sq(),
                               ld(ONE),
                               op(O::add),
                               ld(R1),
                               op(O::multiply),
                               ld(R2),
                               op(O::divide),
                               ld(ONE),
                               op(O::subtract),
                               op(O::square_root),
                               ld(Q),
                               op(O::add),
                               op(O::divide)};
inline constexpr std::array l1{ld(K), ld(F), op(O::multiply), ld(Q), op(O::divide_reversed)};
inline constexpr std::array c{ld(TEN),         pw(SIX), ld(K),           ld(F),
                              op(O::multiply), ld(Q),   op(O::multiply), op(O::divide)};
inline constexpr std::array fhz{ld(TEN), pw(SIX), ld(F), op(O::multiply)};
inline constexpr std::array cf{ld(TEN), pw(MINUS_TWELVE), ld(C), op(O::multiply)};
inline constexpr std::array inductance{ld(R1),
                                       ld(R2),
                                       op(O::divide),
                                       ld(K),
                                       ld(FHZ),
                                       op(O::multiply),
                                       ld(CF),
                                       op(O::multiply),
                                       ld(R1),
                                       op(O::multiply),
                                       sq(),
                                       op(O::subtract),
                                       op(O::square_root),
                                       ld(ONE),
                                       op(O::add),
                                       ld(K),
                                       ld(FHZ),
                                       op(O::multiply),
                                       sq(),
                                       ld(CF),
                                       op(O::multiply),
                                       op(O::divide),
                                       ld(TEN),
                                       pw(SIX),
                                       op(O::multiply)};
// Shapes for the other kinds of step: a square of a difference (a negative
// base, or one whose bounds take in zero), bounded divisors and roots, an
// exact value over bounds, a bounded value over an exact one, a product of
// two bounded values of any sign, and a power of a bounded value.
inline constexpr std::array difference_squared{
    ld(R1), ld(R2),          op(O::subtract),    sq(),  ld(Q),
    sq(),   op(O::subtract), op(O::square_root), ld(F), op(O::divide_reversed)};
inline constexpr std::array signed_products{ld(R1),          sq(),  ld(R2),       op(O::subtract),
                                            ld(Q),           sq(),  ld(F),        op(O::subtract),
                                            op(O::multiply), ld(C), op(O::divide)};
inline constexpr std::array over_bounds{ld(F), ld(R1), sq(),  ld(R2),          op(O::subtract), op(O::divide),
                                        ld(Q), sq(),   ld(C), op(O::subtract), op(O::divide)};
inline constexpr std::array power_of_bounds{ld(Q), sq(), pw(SIX)};

struct FixedShape {
  const char* name;
  bool (*decide)(const zvenocal::Arithmetic&, const float* const*, float&);
  bool (*estimated)(const zvenocal::Arithmetic&, const float* const*, float&);
  zvenocal::FormulaResult (*evaluate)(const zvenocal::Arithmetic&, std::span<const zvenocal::FormulaStep>,
                                      const float* const*);
  std::vector<zvenocal::FormulaStep> (*general)(const float* const*);
  bool has_square;  // a power marked as a square
};

template <const auto& steps>
constexpr FixedShape shape(const char* name) {
  return {name,
          &zvenocal::fixed::decide<steps>,
          &zvenocal::fixed::estimated<steps>,
          &zvenocal::fixed::evaluate<steps>,
          [](const float* const* at) {
            const auto list = zvenocal::fixed::general_steps(steps, at);
            return std::vector<zvenocal::FormulaStep>(list.begin(), list.end());
          },
          std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.square; })};
}

inline const FixedShape fixed_shapes[] = {shape<xl1>("xl1"),
                                          shape<xl2>("xl2"),
                                          shape<xc>("xc"),
                                          shape<l1>("l1"),
                                          shape<c>("c"),
                                          shape<fhz>("fhz"),
                                          shape<cf>("cf"),
                                          shape<inductance>("inductance"),
                                          shape<difference_squared>("difference_squared"),
                                          shape<signed_products>("signed_products"),
                                          shape<over_bounds>("over_bounds"),
                                          shape<power_of_bounds>("power_of_bounds")};
// The first ones are the program's.
inline constexpr std::size_t fixed_program_shapes = 8;

}  // namespace formula_cases
