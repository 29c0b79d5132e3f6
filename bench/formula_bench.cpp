// One formula's evaluation: statement 550 of variant 1,
//   XL2 = sqrt((Q^2 + 1) * R1 / R2 - 1) * R2,
// operation by operation as the program does it, on both back-ends, with a
// new Q every time (so the power memo does not answer) and with the same Q
// (as the program's three Q^2 of a pass).
#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "arith/extended.hpp"

namespace {

using zvenocal::Arithmetic;
using zvenocal::extended;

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

}  // namespace
