// Cost of each operation on both back-ends, on operands of the sizes the
// program's formulas meet (ohms, megahertz, picofarads, Q up to about 10^20).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "arith/arith_cases.hpp"
#include "arith/extended.hpp"

namespace {

using zvenocal::extended;

// Times the arithmetic operations on the software and the hardware back-end with the same
// operands, so that the two figures compare directly. Two pools of pseudo-random values are filled
// from fixed seeds, and one shared loop walks them in step, handing a value from each to the
// operation under test. Operations with one operand use that loop too and ignore the second value,
// while widening and powers have loops of their own. Where the hardware back-end is absent, the
// benchmark is marked as skipped and returns before its loop.
constexpr std::size_t pool_size = 1024;

// Moderate normal values with random significands, 10^-13 to 10^21.
std::vector<extended> operand_pool(std::uint64_t seed) {
  arith_cases::Rng rng(seed);
  std::vector<extended> pool;
  for (std::size_t i = 0; i < pool_size; ++i) {
    // Or-ing in integer_bit keeps the value normal whatever bits rng.next() gives. The biased
    // exponent stays near 16383 (16383 - 43 = 16340 at the low end), so products and quotients of
    // two operands are far from overflow.
    pool.push_back(zvenocal::make_extended(rng.percent(10),
                                           static_cast<std::uint16_t>(16383 + rng.between(-43, 70)),
                                           zvenocal::integer_bit | rng.next()));
  }
  return pool;
}

const std::vector<extended>& left() {
  static const std::vector<extended> pool = operand_pool(1);
  return pool;
}
// A seed other than left()'s keeps the pairs from being x - x or x / x.
const std::vector<extended>& right() {
  static const std::vector<extended> pool = operand_pool(2);
  return pool;
}

// A null result means the state already carries the error, so the caller must return without
// entering its loop.
const zvenocal::Arithmetic* backend(benchmark::State& state, bool hardware) {
  if (!hardware) return &zvenocal::software_arithmetic();
  const zvenocal::Arithmetic* a = zvenocal::hardware_arithmetic();
  if (a == nullptr) state.SkipWithError("no x87 unit on this machine");
  return a;
}

template <class Op>
void run_binary(benchmark::State& state, bool hardware, Op op) {
  const zvenocal::Arithmetic* a = backend(state, hardware);
  if (a == nullptr) return;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(*a, left()[i], right()[i]));
    i = (i + 1) % pool_size;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Add(benchmark::State& state, bool hw) {
  run_binary(state, hw, [](const zvenocal::Arithmetic& a, extended x, extended y) { return a.add(x, y); });
}
void BM_Subtract(benchmark::State& state, bool hw) {
  run_binary(state, hw,
             [](const zvenocal::Arithmetic& a, extended x, extended y) { return a.subtract(x, y); });
}
void BM_Multiply(benchmark::State& state, bool hw) {
  run_binary(state, hw,
             [](const zvenocal::Arithmetic& a, extended x, extended y) { return a.multiply(x, y); });
}
void BM_Divide(benchmark::State& state, bool hw) {
  run_binary(state, hw, [](const zvenocal::Arithmetic& a, extended x, extended y) { return a.divide(x, y); });
}
void BM_SquareRoot(benchmark::State& state, bool hw) {
  // The pool can hold negative values, hence absolute() before the root.
  run_binary(state, hw,
             [](const zvenocal::Arithmetic& a, extended x, extended) { return a.square_root(absolute(x)); });
}
void BM_StoreSingle(benchmark::State& state, bool hw) {
  run_binary(state, hw,
             [](const zvenocal::Arithmetic& a, extended x, extended) { return a.store_single(x); });
}
void BM_WidenSingle(benchmark::State& state, bool hw) {
  const zvenocal::Arithmetic* a = backend(state, hw);
  if (a == nullptr) return;
  float f = 6.2852F;
  for (auto _ : state) {
    // Makes the compiler assume that f may have changed, so the widening cannot be moved out of
    // the loop.
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(a->widen(f));
  }
  state.SetItemsProcessed(state.iterations());
}
// The exponents of the program: 2, 6 and -12.
void BM_Power(benchmark::State& state, bool hw) {
  const zvenocal::Arithmetic* a = backend(state, hw);
  if (a == nullptr) return;
  const extended exponents[] = {a->widen(2.0F), a->widen(6.0F), a->widen(-12.0F)};
  std::size_t i = 0;
  for (auto _ : state) {
    // The exponent follows the index, so each base keeps its own: base 4 goes with 4 % 3 = 1, the
    // exponent 6. Results stay in range, as a base near 2^70 to the power -12 is about 2^-840.
    benchmark::DoNotOptimize(a->power(absolute(left()[i]), exponents[i % 3]));
    i = (i + 1) % pool_size;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The second name becomes the suffix of the reported name (BM_Add/software), and the last argument
// is the hw flag.
BENCHMARK_CAPTURE(BM_Add, software, false);
BENCHMARK_CAPTURE(BM_Add, hardware, true);
BENCHMARK_CAPTURE(BM_Subtract, software, false);
BENCHMARK_CAPTURE(BM_Subtract, hardware, true);
BENCHMARK_CAPTURE(BM_Multiply, software, false);
BENCHMARK_CAPTURE(BM_Multiply, hardware, true);
BENCHMARK_CAPTURE(BM_Divide, software, false);
BENCHMARK_CAPTURE(BM_Divide, hardware, true);
BENCHMARK_CAPTURE(BM_SquareRoot, software, false);
BENCHMARK_CAPTURE(BM_SquareRoot, hardware, true);
BENCHMARK_CAPTURE(BM_StoreSingle, software, false);
BENCHMARK_CAPTURE(BM_StoreSingle, hardware, true);
BENCHMARK_CAPTURE(BM_WidenSingle, software, false);
BENCHMARK_CAPTURE(BM_WidenSingle, hardware, true);
BENCHMARK_CAPTURE(BM_Power, software, false);
BENCHMARK_CAPTURE(BM_Power, hardware, true);
