// One formula's evaluation: statement 550 of variant 1,
//   XL2 = sqrt((Q^2 + 1) * R1 / R2 - 1) * R2,
// operation by operation as the program does it, on both back-ends, with a
// new Q every time (so the power memo does not answer) and with the same Q
// (as the program's three Q^2 of a pass).
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

#include "arith/extended.hpp"
#include "arith/formula_fixed.hpp"

namespace {

using zvenocal::Arithmetic;
using zvenocal::extended;

// Times one formula in three forms: as separate calls on a back-end, as a list of steps given to
// evaluate(), and as a step table fixed at compile time; a second, shorter formula runs as a step
// list only. This function is the first form, passing each operation's value to the next at
// extended precision and rounding to a float once, at the end. With Q = 5, R1 = 50 and R2 = 600 it
// goes 25, 26, 1300, 2.1667, 1.1667, 1.0801 and ends near 648.07. The first benchmark argument
// picks the back-end, 0 for software, and the callers check for a missing hardware one.
float statement_550(const Arithmetic& a, float q, float r1, float r2) {
  extended t = a.power(a.widen(q), a.widen(2.0f)).value;
  t = a.add(t, a.widen(1.0f)).value;
  t = a.multiply(t, a.widen(r1)).value;
  t = a.divide(t, a.widen(r2)).value;
  t = a.subtract(t, a.widen(1.0f)).value;
  t = a.square_root(t).value;
  t = a.multiply(t, a.widen(r2)).value;
  return a.store_single(t).value;
}

// Can return null for the hardware choice. Unlike the software one, that back-end depends on the
// machine, so callers test the pointer before use.
const Arithmetic* backend(int which) {
  return which == 0 ? &zvenocal::software_arithmetic() : zvenocal::hardware_arithmetic();
}

void BM_Statement550NewQ(benchmark::State& state) {
  const Arithmetic* a = backend(static_cast<int>(state.range(0)));
  if (a == nullptr) {
    state.SkipWithError("no hardware back-end on this machine");
    return;
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> q(3.0f, 12.0f);
  std::array<float, 4096> qs{};
  // The Q values are drawn before the loop, so the generator's cost is not timed, and the fixed
  // seed gives both back-ends the same sequence.
  for (float& x : qs) x = q(rng);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(statement_550(*a, qs[i++ % qs.size()], 50.0f, 600.0f));
  state.SetLabel(a->name());
}
BENCHMARK(BM_Statement550NewQ)->Arg(0)->Arg(1);

void BM_Statement550SameQ(benchmark::State& state) {
  const Arithmetic* a = backend(static_cast<int>(state.range(0)));
  if (a == nullptr) {
    state.SkipWithError("no hardware back-end on this machine");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(statement_550(*a, 5.0f, 50.0f, 600.0f));
  state.SetLabel(a->name());
}
BENCHMARK(BM_Statement550SameQ)->Arg(0)->Arg(1);

// The same statement as one formula, as the program hands it over.
struct Formula550 {
  float q = 5.0f, r1 = 50.0f, r2 = 600.0f, one = 1.0f, two = 2.0f;
  // The steps hold the addresses of this object's fields, not their values. The object must
  // therefore outlive the array and stay where it is, and a later change to a field shows in the
  // next evaluation.
  std::array<zvenocal::FormulaStep, 13> steps() const {
    using O = zvenocal::FormulaOp;
    // Operands come before their operation: a load adds a value, and a binary step combines the
    // two latest, the earlier one on the left. So 1300, then a load of 600, then divide gives 1300
    // / 600. The power step names its exponent itself instead of loading it first.
    return {{{O::load, &q},
             {O::power, &two},
             {O::load, &one},
             {O::add},
             {O::load, &r1},
             {O::multiply},
             {O::load, &r2},
             {O::divide},
             {O::load, &one},
             {O::subtract},
             {O::square_root},
             {O::load, &r2},
             {O::multiply}}};
  }
};

void BM_Formula550(benchmark::State& state) {
  const Arithmetic* a = backend(static_cast<int>(state.range(0)));
  if (a == nullptr) {
    state.SkipWithError("no hardware back-end on this machine");
    return;
  }
  Formula550 f;
  const auto steps = f.steps();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> q(3.0f, 12.0f);
  std::array<float, 4096> qs{};
  for (float& x : qs) x = q(rng);
  std::size_t i = 0;
  const bool new_q = state.range(1) != 0;
  for (auto _ : state) {
    // Writing the field is enough, because the steps point at it. Without new_q it keeps its
    // default of 5.
    if (new_q) f.q = qs[i++ % qs.size()];
    benchmark::DoNotOptimize(a->evaluate(steps));
  }
  state.SetLabel(std::string(a->name()) + (new_q ? ", new Q" : ", same Q"));
}
// Each pair is the back-end, then whether Q changes: {1, 0} is hardware with the same Q.
BENCHMARK(BM_Formula550)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

// Statement 570, L1 = XL1 / (K * F): no power.
void BM_Formula570(benchmark::State& state) {
  const Arithmetic* a = backend(static_cast<int>(state.range(0)));
  if (a == nullptr) {
    state.SkipWithError("no hardware back-end on this machine");
    return;
  }
  const float k = 6.2852f, f = 7.0f, xl1 = 250.0f;
  using O = zvenocal::FormulaOp;
  // The product K * F is ready before XL1 is loaded, so the division has to be reversed to give
  // XL1 / (K * F): 250 / 43.9964 is about 5.6823.
  const std::array<zvenocal::FormulaStep, 5> steps{
      {{O::load, &k}, {O::load, &f}, {O::multiply}, {O::load, &xl1}, {O::divide_reversed}}};
  for (auto _ : state) benchmark::DoNotOptimize(a->evaluate(steps));
  state.SetLabel(a->name());
}
BENCHMARK(BM_Formula570)->Arg(0)->Arg(1);

// Statement 550 laid out at build time, as straight code.
using zvenocal::fixed::Step;
// The numbers are positions in the operands array of BM_Fixed550: 0 is Q, 1 is R1, 2 is R2, 3 is
// the constant one and 4 the constant two. The table is constexpr because it is passed as a
// template argument. Its operations match Formula550::steps() step for step, and a change to one
// needs the same change in the other.
constexpr std::array<Step, 13> fixed_550{{{zvenocal::FormulaOp::load, 0},
                                          {zvenocal::FormulaOp::power, 4, true},
                                          {zvenocal::FormulaOp::load, 3},
                                          {zvenocal::FormulaOp::add},
                                          {zvenocal::FormulaOp::load, 1},
                                          {zvenocal::FormulaOp::multiply},
                                          {zvenocal::FormulaOp::load, 2},
                                          {zvenocal::FormulaOp::divide},
                                          {zvenocal::FormulaOp::load, 3},
                                          {zvenocal::FormulaOp::subtract},
                                          {zvenocal::FormulaOp::square_root},
                                          {zvenocal::FormulaOp::load, 2},
                                          {zvenocal::FormulaOp::multiply}}};

void BM_Fixed550(benchmark::State& state) {
  const Arithmetic* a = backend(static_cast<int>(state.range(0)));
  if (a == nullptr) {
    state.SkipWithError("no hardware back-end on this machine");
    return;
  }
  Formula550 f;
  const auto steps = f.steps();
  // The order here gives the indices in fixed_550 their meaning; swapping two entries would
  // compute another formula without any compile error.
  const std::array<const float*, 5> operands{&f.q, &f.r1, &f.r2, &f.one, &f.two};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> q(3.0f, 12.0f);
  std::array<float, 4096> qs{};
  for (float& x : qs) x = q(rng);
  std::size_t i = 0;
  for (auto _ : state) {
    f.q = qs[i++ % qs.size()];
    benchmark::DoNotOptimize(zvenocal::fixed::evaluate<fixed_550>(*a, steps, operands.data()));
  }
  state.SetLabel(std::string(a->name()) + ", new Q");
}
BENCHMARK(BM_Fixed550)->Arg(0)->Arg(1);

}  // namespace
