// The preferred-number series of IEC 60063 for resistors and capacitors,
// E6 to E96, and the neighbours of a value in one of them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace design {

enum class Series { e6, e12, e24, e48, e96 };
inline constexpr Series all_series[] = {Series::e6, Series::e12, Series::e24, Series::e48, Series::e96};

// The series' members of one decade, 1.0 up to below 10, in ascending order.
std::span<const double> decade_values(Series s);
std::string_view series_name(Series s);  // "E12"
std::optional<Series> series_named(std::string_view name);

// The members next to x (> 0): below <= x <= above, both equal when x is a
// member; nearest is the one of the two with the smaller ratio to x.
struct Neighbours {
  double below = 0;
  double above = 0;
  double nearest = 0;
};
Neighbours neighbours(Series s, double x);

}  // namespace design
