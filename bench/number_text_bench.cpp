// The number text against the standard library's own float formatting, on
// values like the program's results and on random patterns.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "text/number_text.hpp"

namespace {

// Times three ways of turning a float into text: the program's number_text, the shortest form of
// std::to_chars, and to_chars with seven significant digits. Each runs over two sets of 4096
// floats, picked by the benchmark argument. The sets are built once, before the timed loops, and
// the loops wrap their index with a mask of 4095, so a set must keep at least that size.
std::vector<float> typical_values() {
  // Element values as the calculator prints them, and their neighbours.
  const float seeds[] = {5.682283f, 14.73016f, 106.3046f,  -1.591549f, 0.01f,     1.0078125f, 12345678.0f,
                         2.0f / 3,  0.000001f, 1200000.0f, 6.2852f,    123.4567f, 99.5f,      0.0123f};
  std::vector<float> values;
  for (int i = 0; i < 4096; ++i) {
    const float seed = seeds[static_cast<std::size_t>(i) % std::size(seeds)];
    // Adding i to the bit pattern moves the value i representable steps away from zero. There are
    // 14 seeds, so i = 14 returns to 5.682283 and takes the float 14 steps above it; even i = 4088
    // adds only about 0.002.
    values.push_back(
        std::bit_cast<float>(std::bit_cast<std::uint32_t>(seed) + static_cast<std::uint32_t>(i)));
  }
  return values;
}

std::vector<float> random_values() {
  std::mt19937 generator(12345);
  std::uniform_int_distribution<std::uint32_t> any;
  std::vector<float> values;
  while (values.size() < 4096) {
    const std::uint32_t bits = any(generator);
    // An exponent field of all ones means infinity or NaN. Those patterns are dropped, so the loop
    // runs until the set is full, not a fixed number of times; zeros and subnormals may stay.
    if ((bits & 0x7F800000u) != 0x7F800000u) values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

const std::vector<float>& value_set(int which) {
  static const std::vector<float> typical = typical_values();
  static const std::vector<float> random = random_values();
  return which == 0 ? typical : random;
}

void number_text(benchmark::State& state) {
  const auto& values = value_set(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    auto text = zvenocal::number_text(values[i++ & 4095]);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void to_chars_shortest(benchmark::State& state) {
  const auto& values = value_set(static_cast<int>(state.range(0)));
  char buffer[32];
  std::size_t i = 0;
  for (auto _ : state) {
    // 32 bytes are ample, as the shortest form of a float needs at most 15 characters, as in
    // -1.17549435e-38.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 4095]);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void to_chars_general7(benchmark::State& state) {
  const auto& values = value_set(static_cast<int>(state.range(0)));
  char buffer[32];
  std::size_t i = 0;
  for (auto _ : state) {
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 4095], std::chars_format::general, 7);
    benchmark::DoNotOptimize(result);
    // The result holds just a pointer and an error code, so the characters themselves must be kept
    // alive too.
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Argument 0: typical values, 1: random finite patterns.
BENCHMARK(number_text)->ArgName("random")->Arg(0)->Arg(1);
BENCHMARK(to_chars_shortest)->ArgName("random")->Arg(0)->Arg(1);
BENCHMARK(to_chars_general7)->ArgName("random")->Arg(0)->Arg(1);

}  // namespace
