// Formulas for the whole-formula tests: a formula as operands and steps,
// random formulas, and the program's own formulas with operands of the kind a
// user types.
#pragma once

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "arith/arith_cases.hpp"
#include "arith/extended.hpp"

namespace formula_cases {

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

inline std::string describe(const FormulaResult& r) {
  return "value " + std::to_string(std::bit_cast<std::uint32_t>(r.value)) + " fault " +
         std::to_string(static_cast<int>(r.fault)) + " step " + std::to_string(r.failed_step);
}

inline bool same(const FormulaResult& a, const FormulaResult& b) {
  return std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value) &&
         a.fault == b.fault && a.failed_step == b.failed_step;
}

// Random formulas of up to 24 steps that keep the stack between 1 and its
// limit; `more_squares` percent of the powers more have the exponent 2.
inline Formula random_formula(arith_cases::Rng& rng, unsigned more_squares = 0) {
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
      float exponent = rng.percent(90) ? exponents[rng.below(5)] : arith_cases::any_single(rng);
      if (more_squares > 0 && rng.percent(more_squares)) exponent = 2.0F;
      f.values.push_back(exponent);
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

// The operands of the program's formulas, by index.
enum Operand : std::size_t { R1, R2, Q, F, C, ONE, TWO, K, TEN, SIX, MINUS_TWELVE, FHZ, CF, count };

// The program's formulas with a power in them, over the operands above.
inline std::vector<std::vector<std::pair<FormulaOp, std::size_t>>> program_shapes() {
  using O = FormulaOp;
  const std::vector<std::pair<O, std::size_t>> q_term = {{O::load, Q}, {O::power, TWO}, {O::load, ONE},
                                                         {O::add, 0},  {O::load, R1},   {O::multiply, 0}};
  std::vector<std::pair<O, std::size_t>> root = q_term;
  root.insert(root.end(),
              {{O::load, R2}, {O::divide, 0}, {O::load, ONE}, {O::subtract, 0}, {O::square_root, 0}});
  std::vector<std::pair<O, std::size_t>> xl2 = root;
  xl2.insert(xl2.end(), {{O::load, R2}, {O::multiply, 0}});
  // Appended one by one: GCC 12 warns falsely of an overflowing copy when a
  // range is inserted here and the whole test is inlined at link time.
  std::vector<std::pair<O, std::size_t>> xc = q_term;
  for (const auto& step : root) xc.push_back(step);
  xc.push_back({O::load, Q});
  xc.push_back({O::add, 0});
  xc.push_back({O::divide, 0});
  const std::vector<std::pair<O, std::size_t>> c = {{O::load, TEN},   {O::power, SIX},  {O::load, K},
                                                    {O::load, F},     {O::multiply, 0}, {O::load, Q},
                                                    {O::multiply, 0}, {O::divide, 0}};
  const auto inductance = [](std::size_t ra, std::size_t rb) {
    return std::vector<std::pair<O, std::size_t>>{
        {O::load, ra},    {O::load, rb},    {O::divide, 0},      {O::load, K},    {O::load, FHZ},
        {O::multiply, 0}, {O::load, CF},    {O::multiply, 0},    {O::load, ra},   {O::multiply, 0},
        {O::power, TWO},  {O::subtract, 0}, {O::square_root, 0}, {O::load, ONE},  {O::add, 0},
        {O::load, K},     {O::load, FHZ},   {O::multiply, 0},    {O::power, TWO}, {O::load, CF},
        {O::multiply, 0}, {O::divide, 0},   {O::load, TEN},      {O::power, SIX}, {O::multiply, 0}};
  };
  return {xl2, xc, c, inductance(R1, R2), inductance(R2, R1)};
}

// Operands as a user types them: R1 and R2 of 1 to 5000 ohm, a Q of 0 to
// 40 (below the least the resistances allow now and then), F of 1.8 to 30 MHz,
// C up to a little beyond the most the resistances allow at F.
inline std::vector<float> program_operands(arith_cases::Rng& rng) {
  std::vector<float> v(count);
  const auto uniform = [&](double low, double high) {
    return low + (high - low) * static_cast<double>(rng.next() >> 11) / 9007199254740992.0;
  };
  v[R1] = static_cast<float>(std::round(uniform(1, 5000) * 100) / 100);
  v[R2] = static_cast<float>(std::round(uniform(1, 5000) * 100) / 100);
  v[Q] = static_cast<float>(std::round(uniform(0, 40) * 1000) / 1000);
  v[F] = static_cast<float>(std::round(uniform(1.8, 30) * 10000) / 10000);
  const double most = 1e12 / (6.2852 * v[F] * 1e6 * std::sqrt(double{v[R1]} * v[R2]));
  v[C] = static_cast<float>(std::round(most * uniform(0.001, 1.05) * 1000) / 1000);
  v[ONE] = 1.0F;
  v[TWO] = 2.0F;
  v[K] = 6.2852F;
  v[TEN] = 10.0F;
  v[SIX] = 6.0F;
  v[MINUS_TWELVE] = -12.0F;
  v[FHZ] = v[F] * 1e6F;  // near enough to the program's own for these tests
  v[CF] = v[C] * 1e-12F;
  return v;
}

}  // namespace formula_cases
