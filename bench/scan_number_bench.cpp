// scan_number against the standard library's correctly rounded double parser
// on the numbers that the calculator's prompts typically get.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/scan_number.hpp"

namespace {

constexpr std::string_view typical[] = {"50", "600", "6.2852", "1.5E3", "  -0.000123  "};

void scan_number_typical(benchmark::State& state) {
  const std::string_view line = typical[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(line));
  for (auto _ : state) {
    std::string_view input = line;
    benchmark::DoNotOptimize(input);
    benchmark::DoNotOptimize(zvenocal::scan_number(input));
  }
}

// from_chars takes neither leading blanks nor an explicit '+', so the blanks
// are trimmed first, as a caller would have to.
void from_chars_typical(benchmark::State& state) {
  const std::string_view line = typical[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(line));
  for (auto _ : state) {
    std::string_view input = line;
    benchmark::DoNotOptimize(input);
    const std::size_t first = input.find_first_not_of(' ');
    input.remove_prefix(first == std::string_view::npos ? input.size() : first);
    double value = 0;
    benchmark::DoNotOptimize(std::from_chars(input.data(), input.data() + input.size(), value));
    benchmark::DoNotOptimize(value);
  }
}

void scan_number_long_line(benchmark::State& state) {
  const std::string line = "0." + std::string(250, '1') + "E3";
  for (auto _ : state) {
    std::string_view input = line;
    benchmark::DoNotOptimize(input);
    benchmark::DoNotOptimize(zvenocal::scan_number(input));
  }
}

void scan_number_large_scale(benchmark::State& state) {
  const std::string_view line = "1.2345678901234567E-300";
  for (auto _ : state) {
    std::string_view input = line;
    benchmark::DoNotOptimize(input);
    benchmark::DoNotOptimize(zvenocal::scan_number(input));
  }
}

}  // namespace

BENCHMARK(scan_number_typical)->DenseRange(0, 4);
BENCHMARK(from_chars_typical)->DenseRange(0, 4);
BENCHMARK(scan_number_long_line);
BENCHMARK(scan_number_large_scale);
