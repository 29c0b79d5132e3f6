#include "design/e_series.hpp"

#include <array>
#include <cmath>

namespace design {

namespace {

// IEC 60063's tables. E6 to E24 are rounded to two digits with the
// standard's own choices (2.7, 3.0, 3.3, ... and 8.2 where 10^(k/24) would
// give 2.6, 2.9, 3.2 and 8.3); E48 and E96 have three digits.
constexpr std::array<double, 6> e6 = {1.0, 1.5, 2.2, 3.3, 4.7, 6.8};
constexpr std::array<double, 12> e12 = {1.0, 1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 3.9, 4.7, 5.6, 6.8, 8.2};
constexpr std::array<double, 24> e24 = {1.0, 1.1, 1.2, 1.3, 1.5, 1.6, 1.8, 2.0, 2.2, 2.4, 2.7, 3.0,
                                        3.3, 3.6, 3.9, 4.3, 4.7, 5.1, 5.6, 6.2, 6.8, 7.5, 8.2, 9.1};
constexpr std::array<double, 48> e48 = {
    1.00, 1.05, 1.10, 1.15, 1.21, 1.27, 1.33, 1.40, 1.47, 1.54, 1.62, 1.69, 1.78, 1.87, 1.96, 2.05,
    2.15, 2.26, 2.37, 2.49, 2.61, 2.74, 2.87, 3.01, 3.16, 3.32, 3.48, 3.65, 3.83, 4.02, 4.22, 4.42,
    4.64, 4.87, 5.11, 5.36, 5.62, 5.90, 6.19, 6.49, 6.81, 7.15, 7.50, 7.87, 8.25, 8.66, 9.09, 9.53};
constexpr std::array<double, 96> e96 = {
    1.00, 1.02, 1.05, 1.07, 1.10, 1.13, 1.15, 1.18, 1.21, 1.24, 1.27, 1.30, 1.33, 1.37, 1.40, 1.43,
    1.47, 1.50, 1.54, 1.58, 1.62, 1.65, 1.69, 1.74, 1.78, 1.82, 1.87, 1.91, 1.96, 2.00, 2.05, 2.10,
    2.15, 2.21, 2.26, 2.32, 2.37, 2.43, 2.49, 2.55, 2.61, 2.67, 2.74, 2.80, 2.87, 2.94, 3.01, 3.09,
    3.16, 3.24, 3.32, 3.40, 3.48, 3.57, 3.65, 3.74, 3.83, 3.92, 4.02, 4.12, 4.22, 4.32, 4.42, 4.53,
    4.64, 4.75, 4.87, 4.99, 5.11, 5.23, 5.36, 5.49, 5.62, 5.76, 5.90, 6.04, 6.19, 6.34, 6.49, 6.65,
    6.81, 6.98, 7.15, 7.32, 7.50, 7.68, 7.87, 8.06, 8.25, 8.45, 8.66, 8.87, 9.09, 9.31, 9.53, 9.76};

// 10^k exactly for |k| <= 22, and a member m of a decade times it rounded
// once (m / 10^-k for negative k, so 4.7 in the decade 0.1 is 0.47 itself).
double power_of_ten(int k) {
  double p = 1;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) p *= 10;
  return p;
}
double scaled(double m, int k) {
  return k >= 0 ? m * power_of_ten(k) : m / power_of_ten(-k);
}

// Each series with its name and one decade of its members, in the order of
// all_series.
struct SeriesEntry {
  Series series;
  std::string_view name;
  std::span<const double> values;
};
constexpr SeriesEntry series_table[] = {
    {Series::e6, "E6", e6},    {Series::e12, "E12", e12}, {Series::e24, "E24", e24},
    {Series::e48, "E48", e48}, {Series::e96, "E96", e96},
};
constexpr bool in_order_of_all_series() {
  if (std::size(series_table) != std::size(all_series)) return false;
  for (std::size_t i = 0; i < std::size(all_series); ++i)
    if (series_table[i].series != all_series[i]) return false;
  return true;
}
static_assert(in_order_of_all_series());

// E12 for a value that is none of the series.
const SeriesEntry& entry_of(Series s) {
  for (const SeriesEntry& e : series_table)
    if (e.series == s) return e;
  return series_table[1];
}

}  // namespace

std::span<const double> decade_values(Series s) {
  return entry_of(s).values;
}

std::string_view series_name(Series s) {
  return entry_of(s).name;
}

std::optional<Series> series_named(std::string_view name) {
  for (Series s : all_series)
    if (series_name(s) == name) return s;
  return std::nullopt;
}

Neighbours neighbours(Series s, double x) {
  const auto values = decade_values(s);
  // The decade: 10^k <= x < 10^(k+1), by steps, without a logarithm whose
  // rounding could put x in the wrong decade.
  int k = 0;
  while (k < 300 && scaled(1, k + 1) <= x) ++k;
  while (k > -300 && scaled(1, k) > x) --k;
  Neighbours n;
  n.below = scaled(values.front(), k);
  n.above = scaled(1, k + 1);
  for (double m : values) {
    const double v = scaled(m, k);
    if (v <= x) n.below = v;
    if (v >= x) {
      n.above = v;
      break;
    }
  }
  n.nearest = x / n.below <= n.above / x ? n.below : n.above;
  return n;
}

}  // namespace design
