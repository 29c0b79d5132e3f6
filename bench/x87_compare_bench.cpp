// How the shared y*log2(x) and 2^f - 1 steps compare with this machine's
// FYL2X and F2XM1 instructions, and whether the difference ever reaches a
// stored single of the program's powers. BM_CompareWithX87 runs the counts
// once and reports them as counters (and on standard output); the other
// benchmarks time the two pairs of steps.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "arith/arith_cases.hpp"
#include "arith/extended.hpp"
#include "arith/power.hpp"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))

namespace {

using zvenocal::extended;

// Its low six bits mask every x87 exception, and its precision and rounding fields select the
// 64-bit significand and round to nearest, so results do not depend on the process's own control
// word.
constexpr std::uint16_t masked_control = 0x133F;

// FYL2X takes x on top of the stack and y below it, then pops one, hence the st(1) clobber. The
// flags are cleared before the saved control word returns, or a flag raised here could trap at a
// later x87 instruction if that word unmasks it.
extended x87_y_log2_x(extended y, extended x) {
  long double r;
  std::uint16_t saved = 0;
  asm volatile("fnstcw %[saved]\n\tfldcw %[control]\n\tfyl2x\n\tfnclex\n\tfldcw %[saved]"
               : "=t"(r), [saved] "+m"(saved)
               : "0"(zvenocal::to_long_double(x)),
                 "u"(zvenocal::to_long_double(y)), [control] "m"(masked_control)
               : "st(1)");
  return zvenocal::from_long_double(r);
}

// F2XM1 replaces the top of the stack without a pop, so nothing is clobbered. The instruction is
// defined only for f from -1 to 1.
extended x87_exp2_minus_1(extended f) {
  long double r;
  std::uint16_t saved = 0;
  asm volatile("fnstcw %[saved]\n\tfldcw %[control]\n\tf2xm1\n\tfnclex\n\tfldcw %[saved]"
               : "=t"(r), [saved] "+m"(saved)
               : "0"(zvenocal::to_long_double(f)), [control] "m"(masked_control));
  return zvenocal::from_long_double(r);
}

constexpr zvenocal::Transcendentals x87_steps{&x87_y_log2_x, &x87_exp2_minus_1};

__extension__ using i128 = __int128;

// Maps each finite value to an integer that grows by one per representable step, so subtraction
// counts steps, even across a power of two: the largest significand under exponent field e has key
// e*2^63 + 2^63 - 1, the next value (e+1)*2^63. The two zeros are 0 apart.
std::int64_t ulps_apart(extended a, extended b) {
  auto key = [](extended x) {
    // Fifteen exponent bits above 63 fraction bits take 78 bits, more than a 64-bit integer holds.
    const i128 k = static_cast<i128>(zvenocal::exponent_field(x)) << 63 |
                   static_cast<i128>(x.significand & ~zvenocal::integer_bit);
    return zvenocal::sign_of(x) ? -k : k;
  };
  const i128 d = key(a) - key(b);
  return static_cast<std::int64_t>(d < 0 ? -d : d);
}

// A positive extended spread evenly over log10 in [low, high].
extended log_uniform(arith_cases::Rng& rng, double low, double high) {
  // The top 53 bits of the draw fit a double exactly, so u runs from 0 up to but not including 1.
  const double u = static_cast<double>(rng.next() >> 11) * 0x1p-53;
  const long double value = std::pow(10.0L, static_cast<long double>(low + (high - low) * u));
  extended x = zvenocal::from_long_double(value);
  // Random bits replace the low half of the significand, so it does not hang on the accuracy of
  // pow; the value moves by less than one part in 2^31.
  x.significand = zvenocal::integer_bit | (x.significand & 0xFFFFFFFF00000000) | (rng.next() >> 32);
  return x;
}

struct Counts {
  std::uint64_t log_cases = 0, log_differ = 0, log_max_ulps = 0;
  std::uint64_t exp_cases = 0, exp_differ = 0, exp_max_ulps = 0;
  std::uint64_t square_cases = 0, square_stored_differ = 0, square_extended_differ = 0;
  // Stored singles that differ from the single nearest the exact Q*Q.
  std::uint64_t square_ours_off = 0, square_x87_off = 0;
  std::uint64_t product_cases = 0, product_stored_differ = 0;
  bool ten_to_6_same = false, ten_to_minus_12_same = false;
};

// The seed is fixed, so the cases repeat from run to run. All loops draw from the one generator:
// an extra draw in one changes the cases of those after it.
Counts measure() {
  Counts c;
  const zvenocal::Arithmetic& hw = *zvenocal::hardware_arithmetic();
  arith_cases::Rng rng(0xC0FFEE);
  const extended exponents[] = {hw.widen(2.0F), hw.widen(6.0F), hw.widen(-12.0F)};
  for (int i = 0; i < 1'000'000; ++i) {
    const extended x = log_uniform(rng, -3, 21);
    const extended y = exponents[i % 3];
    const std::int64_t d = ulps_apart(zvenocal::y_log2_x(y, x), x87_y_log2_x(y, x));
    ++c.log_cases;
    if (d != 0) ++c.log_differ;
    c.log_max_ulps = std::max(c.log_max_ulps, static_cast<std::uint64_t>(d));
  }
  for (int i = 0; i < 1'000'000; ++i) {
    // A 63-bit draw less 2^62, times 2^-63, spans -0.5 up to just below 0.5: a draw of 0 gives
    // -0.5. A 64-bit significand holds each such value exactly.
    const long double f =
        static_cast<long double>(static_cast<std::int64_t>(rng.next() >> 1) - (std::int64_t{1} << 62)) *
        0x1p-63L;
    const extended fe = zvenocal::from_long_double(f);
    const std::int64_t d = ulps_apart(zvenocal::exp2_minus_1(fe), x87_exp2_minus_1(fe));
    ++c.exp_cases;
    if (d != 0) ++c.exp_differ;
    c.exp_max_ulps = std::max(c.exp_max_ulps, static_cast<std::uint64_t>(d));
  }
  // Pairs the bits of the stored single with both faults packed in one number (1 and 2 give 18),
  // so two results match only if they also fail alike. Comparing bits tells +0 from -0.
  auto stored = [&](zvenocal::Checked<extended> r) {
    const zvenocal::Checked<float> s = hw.store_single(r.value);
    return std::pair{std::bit_cast<std::uint32_t>(s.value),
                     static_cast<int>(r.fault) * 16 + static_cast<int>(s.fault)};
  };
  // Q as the program holds it: a single, either sign, 10^-3 to 10^21.
  for (int i = 0; i < 1'000'000; ++i) {
    const float q =
        static_cast<float>(zvenocal::to_double(log_uniform(rng, -3, 21))) * (rng.coin() ? -1.0F : 1.0F);
    const extended base = hw.widen(q);
    const zvenocal::Checked<extended> ours = zvenocal::power_steps(hw, base, exponents[0]);
    const zvenocal::Checked<extended> theirs = zvenocal::power_steps(hw, base, exponents[0], x87_steps);
    ++c.square_cases;
    if (!(ours.value == theirs.value)) ++c.square_extended_differ;
    if (stored(ours) != stored(theirs)) {
      ++c.square_stored_differ;
      if (c.square_stored_differ <= 3)
        std::printf("power(Q,2) stores differently for Q = %.9g\n", static_cast<double>(q));
    }
    // A single has 24 significant bits, so its square needs at most 48 and is exact in an
    // extended; the store is then the only rounding. Q near 1e21 squares to about 1e42, beyond the
    // largest single, so there the faults count too.
    const auto exact = stored(hw.multiply(base, base));
    if (stored(ours) != exact) ++c.square_ours_off;
    if (stored(theirs) != exact) ++c.square_x87_off;
  }
  // Extended products such as (K*FHZ*CF*R1) and (K*FHZ), squared.
  for (int i = 0; i < 1'000'000; ++i) {
    const extended base = log_uniform(rng, -3, 21);
    ++c.product_cases;
    if (stored(zvenocal::power_steps(hw, base, exponents[0])) !=
        stored(zvenocal::power_steps(hw, base, exponents[0], x87_steps))) {
      ++c.product_stored_differ;
    }
  }
  // Powers of ten that the program's own formulas use, to scale F and C.
  const extended ten = hw.widen(10.0F);
  c.ten_to_6_same = stored(zvenocal::power_steps(hw, ten, exponents[1])) ==
                    stored(zvenocal::power_steps(hw, ten, exponents[1], x87_steps));
  c.ten_to_minus_12_same = stored(zvenocal::power_steps(hw, ten, exponents[2])) ==
                           stored(zvenocal::power_steps(hw, ten, exponents[2], x87_steps));
  return c;
}

void BM_CompareWithX87(benchmark::State& state) {
  // The static is filled once, before the timed loop, so the loop's time leaves out the counting
  // and a repeated run reuses the same counts.
  static const Counts c = measure();
  for (auto _ : state) benchmark::DoNotOptimize(&c);
  static bool printed = false;
  if (!printed) {
    printed = true;
    auto u = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
    std::printf(
        "y*log2(x), y in {2,6,-12}, x in 1e-3..1e21: %llu of %llu differ from FYL2X (at most %llu ulp)\n",
        u(c.log_differ), u(c.log_cases), u(c.log_max_ulps));
    std::printf("2^f-1, f in [-0.5,0.5]: %llu of %llu differ from F2XM1 (at most %llu ulp)\n",
                u(c.exp_differ), u(c.exp_cases), u(c.exp_max_ulps));
    std::printf(
        "power(Q,2), Q single in +-1e-3..1e21: extended differs in %llu of %llu, stored single in %llu\n",
        u(c.square_extended_differ), u(c.square_cases), u(c.square_stored_differ));
    std::printf(
        "  stored singles off the single nearest Q*Q: %llu with the shared steps, %llu with FYL2X/F2XM1\n",
        u(c.square_ours_off), u(c.square_x87_off));
    std::printf("power(P,2), P extended in 1e-3..1e21: stored single differs in %llu of %llu\n",
                u(c.product_stored_differ), u(c.product_cases));
    std::printf("power(10,6) stored the same: %s; power(10,-12) stored the same: %s\n",
                c.ten_to_6_same ? "yes" : "no", c.ten_to_minus_12_same ? "yes" : "no");
  }
  state.counters["log2_differ"] = static_cast<double>(c.log_differ);
  state.counters["exp2m1_differ"] = static_cast<double>(c.exp_differ);
  state.counters["square_single_differ"] = static_cast<double>(c.square_stored_differ);
  state.counters["product_single_differ"] = static_cast<double>(c.product_stored_differ);
}
BENCHMARK(BM_CompareWithX87)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SharedLog2(benchmark::State& state) {
  // The same seed as in BM_X87Log2, so both time the same x.
  arith_cases::Rng rng(1);
  const extended y = zvenocal::software_arithmetic().widen(2.0F);
  const extended x = log_uniform(rng, -3, 21);
  for (auto _ : state) benchmark::DoNotOptimize(zvenocal::y_log2_x(y, x));
}
BENCHMARK(BM_SharedLog2);

// The time includes saving, loading and restoring the control word, not FYL2X alone.
void BM_X87Log2(benchmark::State& state) {
  arith_cases::Rng rng(1);
  const extended y = zvenocal::software_arithmetic().widen(2.0F);
  const extended x = log_uniform(rng, -3, 21);
  for (auto _ : state) benchmark::DoNotOptimize(x87_y_log2_x(y, x));
}
BENCHMARK(BM_X87Log2);

void BM_SharedExp2m1(benchmark::State& state) {
  const extended f = zvenocal::from_long_double(0.3219280948873623478703194294893901758648L);
  for (auto _ : state) benchmark::DoNotOptimize(zvenocal::exp2_minus_1(f));
}
BENCHMARK(BM_SharedExp2m1);

void BM_X87Exp2m1(benchmark::State& state) {
  // Must stay the same literal as in BM_SharedExp2m1 for the two times to compare.
  const extended f = zvenocal::from_long_double(0.3219280948873623478703194294893901758648L);
  for (auto _ : state) benchmark::DoNotOptimize(x87_exp2_minus_1(f));
}
BENCHMARK(BM_X87Exp2m1);

}  // namespace

#else

namespace {
// Keeps the benchmark's name registered where the comparison cannot be built, so a run reports it
// as skipped with a reason.
void BM_CompareWithX87(benchmark::State& state) {
  state.SkipWithError("no x87 unit on this machine");
}
BENCHMARK(BM_CompareWithX87);
}  // namespace

#endif
