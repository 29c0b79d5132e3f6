// Turning a typed line into a `single`: the decimal form with its blanks,
// point, exponent and 18-digit rule, the radix forms &H, &O and &, and the
// type suffixes. Works on the line in place and allocates nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace zvenocal {

struct ScanResult {
  enum class Kind : std::uint8_t { value, unusable, error };
  Kind kind;
  float value;  // for Kind::value: finite, possibly subnormal or a signed zero
  int error;    // for Kind::error: 6 ("Overflow") or 13 ("Type mismatch")
};

// Converts one line for a `single` target. A line that is not one number,
// an optional suffix and blanks is unusable text. When a line could fail in
// more than one way, unusable text comes first, then a suffix that does not
// suit the number (13), then overflow (6).
//
// A radix number whose digits need more than 32 bits is unusable text.
ScanResult scan_number(std::string_view line);

namespace scan_detail {

// The scaled digit string in the extended format: significand x 2^exponent,
// the significand's top bit set.
struct Extended64 {
  std::uint64_t significand;
  std::int32_t exponent;
};

// Above the first scale every nonzero 64-bit digit string lies beyond the
// double range; below the second, under half its smallest subnormal.
inline constexpr std::int32_t largest_finite_scale = 308;
inline constexpr std::int32_t smallest_nonzero_scale = -400;

// digits x 10^scale rounded once to a 64-bit significand, nearest, ties to
// even; zero digits give a zero significand. The scale lies within the two
// limits above. Scales that fit a 128-bit product or quotient take a fast
// path.
Extended64 round_scaled(std::uint64_t digits, std::int32_t scale);

// The same rounding by exact multi-word arithmetic for every scale within
// the limits (a scale beyond them is taken as the nearest limit); the fast
// path must agree with it bit for bit.
Extended64 round_scaled_exact(std::uint64_t digits, std::int32_t scale);

// round_scaled, then rounded to the nearest double (ties to even, subnormals
// included); +inf beyond the double range. Any digits and scale. The sign is
// left to the caller.
double scale_decimal(std::uint64_t digits, std::int32_t scale);
// scale_decimal without its quick way for quotients of a double by 10^s;
// the two must agree for all digits and scales.
double scale_decimal_general(std::uint64_t digits, std::int32_t scale);

// scan_number without its quick way for lines of digits and a point; the
// two must agree on every line.
ScanResult scan_number_general(std::string_view line);

}  // namespace scan_detail

}  // namespace zvenocal
