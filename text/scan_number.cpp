#include "text/scan_number.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "arith/bit_cast.hpp"

namespace zvenocal {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr char blank = ' ';
constexpr int significant_digit_limit = 18;
constexpr std::int32_t exponent_digit_cap = 32767;
constexpr int error_overflow = 6;
constexpr int error_type_mismatch = 13;

// The halfway point above the largest finite single: from here on a store
// into a single overflows.
constexpr double single_overflow_bound = 0x1.ffffffp127;

// Powers of five whose product with any 64-bit digit string fits in 128 bits
// (5^27 < 2^63); they cover the scales of everything a person types.
constexpr int fast_scale_limit = 27;
constexpr std::array<std::uint64_t, fast_scale_limit + 1> powers_of_five = [] {
  std::array<std::uint64_t, fast_scale_limit + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

int bits_in(std::uint64_t n) {
  return static_cast<int>(std::bit_width(n));
}

int bits_in(u128 n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  if (high != 0) return 64 + bits_in(high);
  return bits_in(static_cast<std::uint64_t>(n));
}

// Rounds the exact n to a 64-bit significand, nearest, ties to even, adding
// the dropped bits to exp2.
std::uint64_t round_to_64(u128 n, std::int32_t& exp2) {
  const int length = bits_in(n);
  if (length <= 64) return static_cast<std::uint64_t>(n);
  const int drop = length - 64;
  u128 q = n >> drop;
  const u128 rest = n - (q << drop);
  const u128 half = u128{1} << (drop - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  exp2 += drop;
  if ((q >> 64) != 0) {
    q >>= 1;
    ++exp2;
  }
  return static_cast<std::uint64_t>(q);
}

// q x 2^exp2 (q exact, nonzero) to the nearest double, ties to even, with the
// double's own precision: 53 bits, fewer for subnormals.
double to_double(std::uint64_t q, std::int32_t exp2) {
  constexpr int fraction_bits = DBL_MANT_DIG - 1;
  constexpr int lowest_grid = DBL_MIN_EXP - DBL_MANT_DIG;  // the subnormal spacing, 2^-1074
  const int top = exp2 + bits_in(q) - 1;
  if (top > DBL_MAX_EXP - 1) return std::numeric_limits<double>::infinity();
  int grid = std::max(top - fraction_bits, lowest_grid);
  const int drop = grid - exp2;
  std::uint64_t kept = 0;
  if (drop <= 0) {
    kept = q << -drop;
  } else if (drop <= 64) {
    const u128 wide = q;
    u128 rounded = wide >> drop;
    const u128 rest = wide - (rounded << drop);
    const u128 half = u128{1} << (drop - 1);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    kept = static_cast<std::uint64_t>(rounded);
  }
  constexpr std::uint64_t hidden_bit = std::uint64_t{1} << fraction_bits;
  if (kept == hidden_bit << 1) {
    kept = hidden_bit;
    ++grid;
  }
  if (kept < hidden_bit) return zvenocal::bit_cast<double>(kept);  // subnormal or zero
  const auto biased = static_cast<std::uint64_t>(grid + fraction_bits - (DBL_MIN_EXP - 2));
  if (biased >= 2 * DBL_MAX_EXP - 1) return std::numeric_limits<double>::infinity();
  return zvenocal::bit_cast<double>((biased << fraction_bits) | (kept - hidden_bit));
}

// A nonnegative integer of up to 1280 bits, enough for 2^64 x 5^400 with
// room for the shifts of a long division.
class BigNumber {
 public:
  explicit BigNumber(std::uint64_t v) {
    limbs_[0] = static_cast<std::uint32_t>(v);
    limbs_[1] = static_cast<std::uint32_t>(v >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void multiply_by_power_of_five(int exponent) {
    constexpr int step = 13;  // 5^13 is the largest power of five below 2^32
    for (; exponent >= step; exponent -= step) multiply(static_cast<std::uint32_t>(powers_of_five[step]));
    if (exponent > 0)
      multiply(static_cast<std::uint32_t>(powers_of_five[static_cast<std::size_t>(exponent)]));
  }

  void shift_left(int bits) {
    const auto words = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    if (size_ == 0 || bits == 0) return;
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::size_t i = 0; i < size_; ++i) {
        const std::uint32_t limb = limbs_[i];
        limbs_[i] = (limb << rest) | carry;
        carry = limb >> (32 - rest);
      }
      if (carry != 0) limbs_[size_++] = carry;
    }
    if (words != 0) {
      for (std::size_t i = size_; i-- > 0;) limbs_[i + words] = limbs_[i];
      std::fill_n(limbs_.begin(), words, 0U);
      size_ += words;
    }
  }

  void subtract(const BigNumber& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      std::int64_t d =
          std::int64_t{limbs_[i]} - borrow - (i < other.size_ ? std::int64_t{other.limbs_[i]} : 0);
      borrow = d < 0 ? 1 : 0;
      if (d < 0) d += std::int64_t{1} << 32;
      limbs_[i] = static_cast<std::uint32_t>(d);
    }
    trim();
  }

  int compare(const BigNumber& other) const {
    if (size_ != other.size_) return size_ < other.size_ ? -1 : 1;
    for (std::size_t i = size_; i-- > 0;)
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    return 0;
  }

  bool is_zero() const { return size_ == 0; }

  int bit_length() const {
    if (size_ == 0) return 0;
    return static_cast<int>(32 * (size_ - 1)) + bits_in(std::uint64_t{limbs_[size_ - 1]});
  }

  bool bit(int index) const {
    return ((limbs_[static_cast<std::size_t>(index / 32)] >> (index % 32)) & 1U) != 0;
  }

  bool any_bit_below(int index) const {
    const auto word = static_cast<std::size_t>(index / 32);
    for (std::size_t i = 0; i < word; ++i)
      if (limbs_[i] != 0) return true;
    const int rest = index % 32;
    return rest != 0 && (limbs_[word] & ((1U << rest) - 1)) != 0;
  }

 private:
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  std::array<std::uint32_t, 40> limbs_{};
  std::size_t size_ = 0;
};

using scan_detail::Extended64;

Extended64 normalized(std::uint64_t q, std::int32_t exp2) {
  const int spare = 64 - bits_in(q);
  return {q << spare, exp2 - spare};
}

// digits x 5^scale (scale >= 0), rounded to 64 bits, then scaled by 2^scale.
Extended64 exact_multiply(std::uint64_t digits, std::int32_t scale) {
  BigNumber n(digits);
  n.multiply_by_power_of_five(scale);
  const int length = n.bit_length();
  const int drop = std::max(length - 64, 0);
  std::uint64_t q = 0;
  for (int b = length - 1; b >= drop; --b) q = (q << 1) | (n.bit(b) ? 1U : 0U);
  std::int32_t exp2 = scale + drop;
  if (drop > 0 && n.bit(drop - 1) && (n.any_bit_below(drop - 1) || (q & 1) != 0)) {
    if (++q == 0) {
      q = std::uint64_t{1} << 63;
      ++exp2;
    }
  }
  return normalized(q, exp2);
}

// digits / 5^places by long division, one quotient bit at a time, rounded
// to 64 bits, then scaled by 2^-places.
Extended64 exact_divide(std::uint64_t digits, std::int32_t places) {
  BigNumber remainder(digits);
  BigNumber divisor(1);
  divisor.multiply_by_power_of_five(places);
  // Line the two up so that divisor <= remainder < 2 x divisor; the quotient
  // is then remainder / divisor x 2^-shift.
  int shift = divisor.bit_length() - remainder.bit_length();
  if (shift >= 0)
    remainder.shift_left(shift);
  else
    divisor.shift_left(-shift);
  if (remainder.compare(divisor) < 0) {
    remainder.shift_left(1);
    ++shift;
  }
  std::uint64_t q = 0;
  for (int i = 0; i < 64; ++i) {
    q <<= 1;
    if (remainder.compare(divisor) >= 0) {
      remainder.subtract(divisor);
      q |= 1;
    }
    remainder.shift_left(1);
  }
  bool round_bit = false;
  if (remainder.compare(divisor) >= 0) {
    remainder.subtract(divisor);
    round_bit = true;
  }
  std::int32_t exp2 = -63 - shift - places;
  if (round_bit && (!remainder.is_zero() || (q & 1) != 0)) {
    if (++q == 0) {
      q = std::uint64_t{1} << 63;
      ++exp2;
    }
  }
  return {q, exp2};
}

ScanResult value_of(float v) {
  return {ScanResult::Kind::value, v, 0};
}
ScanResult unusable_text() {
  return {ScanResult::Kind::unusable, 0.0F, 0};
}
ScanResult run_time_error(int number) {
  return {ScanResult::Kind::error, 0.0F, number};
}

ScanResult store_into_single(double x) {
  if (std::fabs(x) >= single_overflow_bound) return run_time_error(error_overflow);
  return value_of(static_cast<float>(x));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_suffix(char c) {
  return c == '!' || c == '#' || c == '%' || c == '&';
}

class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}
  bool at_end() const { return pos_ >= line_.size(); }
  char peek() const { return line_[pos_]; }
  bool peek_is(char c) const { return !at_end() && line_[pos_] == c; }
  void advance() { ++pos_; }
  void skip_blanks() {
    while (!at_end() && line_[pos_] == blank) ++pos_;
  }
  bool take_sign(bool& negative) {
    if (at_end() || (peek() != '+' && peek() != '-')) return false;
    negative = peek() == '-';
    advance();
    return true;
  }
  // Only blanks may stand after the value and its suffix.
  bool only_blanks_left() {
    skip_blanks();
    return at_end();
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

int digit_in_radix(char c, int radix) {
  int d = 99;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  return d < radix ? d : -1;
}

// After the '&': &H hexadecimal, &O octal, & followed by anything else octal
// from that byte on. No blanks inside.
ScanResult scan_radix(LineReader& in) {
  int radix = 8;
  if (in.peek_is('H') || in.peek_is('h')) {
    radix = 16;
    in.advance();
  } else if (in.peek_is('O') || in.peek_is('o')) {
    in.advance();
  }
  bool negative = false;
  in.take_sign(negative);
  constexpr std::uint64_t widest = 0xFFFFFFFF;
  std::uint64_t magnitude = 0;
  bool too_wide = false;
  for (; !in.at_end(); in.advance()) {
    const int d = digit_in_radix(in.peek(), radix);
    if (d < 0) break;
    magnitude = magnitude * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (magnitude > widest) {
      too_wide = true;
      magnitude = widest;
    }
  }
  char suffix = 0;
  if (!in.at_end() && is_suffix(in.peek())) {
    suffix = in.peek();
    in.advance();
  }
  if (!in.only_blanks_left()) return unusable_text();
  // A value that needs more than 32 bits has no sensible reading; the user
  // is asked again rather than given a truncated number.
  if (too_wide) return unusable_text();

  const std::int64_t plain =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  std::int64_t value = 0;
  if (!negative && magnitude <= 0xFFFF && suffix != '&') {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
  } else {
    const auto bits = static_cast<std::uint32_t>(negative ? (0 - magnitude) : magnitude);
    value = static_cast<std::int32_t>(bits);
  }
  if (suffix == '%' && (value < INT16_MIN || value > INT16_MAX)) return run_time_error(error_type_mismatch);
  if (suffix == '&') {
    if (plain < INT32_MIN || plain > INT32_MAX) return run_time_error(error_type_mismatch);
    value = plain;
  }
  return value_of(static_cast<float>(static_cast<double>(value)));
}

// The value of sign, digits and scale, as a single.
ScanResult decimal_value(bool negative, std::uint64_t digits, std::int64_t scale) {
  // Without a nonzero digit the value is +0, whatever the sign and exponent.
  if (digits == 0) return value_of(0.0F);

  // Lines are short, but any length is taken: the scale saturates far out
  // where the result is certainly infinite or zero, so it cannot wrap.
  constexpr std::int64_t scale_clamp = 1'000'000;
  const auto clamped = static_cast<std::int32_t>(std::clamp(scale, -scale_clamp, scale_clamp));
  const double magnitude = scan_detail::scale_decimal(digits, clamped);
  if (!(magnitude < DBL_MAX)) return run_time_error(error_overflow);
  return store_into_single(negative ? -magnitude : magnitude);
}

ScanResult scan_decimal(LineReader& in) {
  bool negative = false;
  in.skip_blanks();
  in.take_sign(negative);

  std::uint64_t digits = 0;
  int significant = 0;
  std::int64_t scale = 0;
  bool any_digit = false;
  bool point = false;
  bool ended_at_point = false;
  for (;;) {
    in.skip_blanks();
    if (in.at_end()) break;
    const char c = in.peek();
    if (is_digit(c)) {
      any_digit = true;
      const auto d = static_cast<std::uint64_t>(c - '0');
      if (significant == 0 && d == 0) {
        if (point) --scale;
      } else if (significant < significant_digit_limit) {
        digits = digits * 10 + d;
        ++significant;
        if (point) --scale;
      } else if (!point) {
        ++scale;  // a dropped digit still counts for the magnitude
      }
      in.advance();
    } else if (c == '.') {
      if (point) {
        // A second point ends the number; it is part of the number only when
        // no digit came before it, otherwise it is left over on the line.
        if (!any_digit) in.advance();
        ended_at_point = true;
        break;
      }
      point = true;
      in.advance();
    } else {
      break;
    }
  }

  bool exponent = false;
  bool exponent_negative = false;
  std::int32_t exponent_value = 0;
  if (!ended_at_point && !in.at_end()) {
    const char c = in.peek();
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      exponent = true;
      in.advance();
      in.skip_blanks();
      in.take_sign(exponent_negative);
      for (;;) {
        in.skip_blanks();
        if (in.at_end() || !is_digit(in.peek())) break;
        exponent_value = std::min(exponent_value * 10 + (in.peek() - '0'), exponent_digit_cap);
        in.advance();
      }
    }
  }

  in.skip_blanks();
  char suffix = 0;
  if (!in.at_end() && is_suffix(in.peek())) {
    suffix = in.peek();
    in.advance();
  }
  if (!in.only_blanks_left()) return unusable_text();

  if (suffix == '%' || suffix == '&') {
    // An integer suffix needs a whole number written as one; more than 18
    // significant digits put it at 10^18 or more, far out of either range.
    if (point || exponent || scale > 0) return run_time_error(error_type_mismatch);
    const std::int64_t whole =
        negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
    const bool fits = suffix == '%' ? (whole >= INT16_MIN && whole <= INT16_MAX)
                                    : (whole >= INT32_MIN && whole <= INT32_MAX);
    if (!fits) return run_time_error(error_type_mismatch);
  }

  scale += exponent_negative ? -exponent_value : exponent_value;
  return decimal_value(negative, digits, scale);
}

// The commonest line, digits with at most one point in them and nothing
// else, at most 18 of them: the digits and the scale as scan_decimal finds
// them, without its blanks, signs, exponent and suffix. False for any other
// line.
bool plain_decimal_bytes(std::string_view line, std::uint64_t& digits, std::int64_t& scale) {
  if (line.empty() || line.size() > significant_digit_limit) return false;
  std::uint64_t value = 0;
  std::size_t point = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(line[i]) - '0');
    if (d <= 9) {
      value = value * 10 + d;
    } else if (line[i] == '.' && point == line.size()) {
      point = i;
    } else {
      return false;
    }
  }
  if (point == line.size()) {
    scale = 0;
  } else {
    if (line.size() == 1) return false;  // a point alone
    scale = -static_cast<std::int64_t>(line.size() - 1 - point);
  }
  digits = value;
  return true;
}

// plain_decimal_bytes for a line of 4 to 8 bytes, all of them in one word
// (the first byte lowest): the point found and taken out, the digits checked
// and added up eight at a time.
bool plain_decimal_word(std::string_view line, std::uint64_t& digits, std::int64_t& scale) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  const std::size_t n = line.size();
  // Two loads that overlap, both within the line.
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::memcpy(&low, line.data(), 4);
  std::memcpy(&high, line.data() + n - 4, 4);
  std::uint64_t word = low | (std::uint64_t{high} << (8 * (n - 4)));
  // The first point: the lowest zero byte of word ^ "........" (a borrow only
  // flags bytes above a true zero; the zeros above the line are no point).
  const std::uint64_t x = word ^ (0x2E * ones);
  const std::uint64_t points = (x - ones) & ~x & (0x80 * ones);
  std::size_t count = n;
  scale = 0;
  if (points != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(points) / 8);
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    word = (word & below) | ((word >> 8) & ~below);
    count = n - 1;
    scale = -static_cast<std::int64_t>(count - at);
  }
  // The digits moved to the top of the word and '0' below them: leading
  // zeros for the ones missing.
  const std::size_t missing = 8 * (8 - count);  // at most 40 bits
  word = (word << missing) | ((0x30 * ones) & ((std::uint64_t{1} << missing) - 1));
  // Every byte a digit 30h..39h: the high nibble 3, and no carry out of the
  // low one when 6 is added. A carry only runs upwards, from a byte that
  // fails the first test itself.
  constexpr std::uint64_t high_nibbles = 0xF0 * ones;
  if (((word & high_nibbles) | (((word + 0x06 * ones) & high_nibbles) >> 4)) != 0x33 * ones) return false;
  // The digits' values, then pairs, fours and the eight added up.
  std::uint64_t v = word & (0x0F * ones);
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
  digits = v;
  return true;
}

bool plain_decimal(std::string_view line, std::uint64_t& digits, std::int64_t& scale) {
  if constexpr (std::endian::native == std::endian::little) {
    if (line.size() >= 4 && line.size() <= 8) return plain_decimal_word(line, digits, scale);
  }
  return plain_decimal_bytes(line, digits, scale);
}

// 10^s as doubles, exact up to 10^22.
constexpr int exact_ten_limit = 22;
constexpr std::array<double, exact_ten_limit + 1> powers_of_ten = [] {
  std::array<double, exact_ten_limit + 1> p{};
  p[0] = 1.0;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10.0;
  return p;
}();

// digits / 10^s for digits below 2^53 and 1 <= s <= 22 (both exact as
// doubles): their quotient in double is rounded once, where the value goes
// through 64 bits first. The two agree unless the exact quotient q lies
// within half a 64-bit step of the middle between two doubles. With the
// quotient d = M 2^E, R = M 5^s - digits 2^(-E-s) is exact (E + s < 0
// here), q - d = -R 2^E / 5^s, and |q - d| < (1/2 - 2^-12) 2^E keeps it
// away from the middle above and below d (unless d is a power of two, where
// the middle below is nearer).
// False when that does not decide it.
bool quick_quotient(std::uint64_t digits, std::int32_t scale, double& quotient) {
  constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
  if (scale >= 0 || scale < -exact_ten_limit || digits >= exact_limit) return false;
  const auto places = static_cast<std::size_t>(-scale);
  const std::uint64_t five = powers_of_five[places];
  const double d = static_cast<double>(static_cast<std::int64_t>(digits)) / powers_of_ten[places];
  const auto bits = zvenocal::bit_cast<std::uint64_t>(d);
  constexpr std::uint64_t hidden = std::uint64_t{1} << 52;
  const std::uint64_t m = (bits & (hidden - 1)) | hidden;
  // d below 2^53 / 10^s: E + s <= -3
  const int e = static_cast<int>(bits >> 52) - 1075;
  if (m == hidden) return false;
  const u128 scaled = u128{m} * five;  // below 2^105
  const u128 target = u128{digits} << (-e + scale);
  const u128 r = scaled > target ? scaled - target : target - scaled;
  if ((r << 13) >= u128{five} * ((1U << 12) - 2)) return false;
  quotient = d;
  return true;
}

// digits x 10^scale as a single from one division in double, for digits
// below 2^53 and 0 <= -scale <= 22 (both exact as doubles, so the quotient d
// is the exact value rounded once). The value as the general way takes it
// goes through 64 bits and then a double, which ends at d or at one of its
// neighbours; all three round to the same single unless one of them is the
// middle between two singles, where the low 29 of a double's 52 fraction
// bits are 1000...0 (singles and doubles are normal throughout this range).
// False when that does not decide it.
bool quick_single(std::uint64_t digits, std::int64_t scale, float& value) {
  constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
  if (digits >= exact_limit || scale > 0 || scale < -exact_ten_limit) return false;
  const double d = static_cast<double>(static_cast<std::int64_t>(digits)) /
                   powers_of_ten[static_cast<std::size_t>(-scale)];
  constexpr int dropped = DBL_MANT_DIG - FLT_MANT_DIG;  // 29
  constexpr std::uint64_t middle = std::uint64_t{1} << (dropped - 1);
  const std::uint64_t low = zvenocal::bit_cast<std::uint64_t>(d) & ((std::uint64_t{1} << dropped) - 1);
  if (low - (middle - 1) <= 2) return false;
  value = static_cast<float>(d);
  return true;
}

}  // namespace

namespace scan_detail {

Extended64 round_scaled_exact(std::uint64_t digits, std::int32_t scale) {
  if (digits == 0) return {0, 0};
  // Beyond the limits the fixed-size arithmetic would not hold the numbers.
  scale = std::clamp(scale, smallest_nonzero_scale, largest_finite_scale);
  return scale >= 0 ? exact_multiply(digits, scale) : exact_divide(digits, -scale);
}

Extended64 round_scaled(std::uint64_t digits, std::int32_t scale) {
  if (digits == 0) return {0, 0};
  if (scale >= 0 && scale <= fast_scale_limit) {
    std::int32_t exp2 = scale;
    const u128 product = u128{digits} * powers_of_five[static_cast<std::size_t>(scale)];
    const std::uint64_t q = round_to_64(product, exp2);
    return normalized(q, exp2);
  }
  if (scale < 0 && scale >= -fast_scale_limit) {
    // digits / 10^s = (digits / 5^s) x 2^-s. The numerator is shifted so
    // that the quotient has exactly 64 bits: one hardware division. 5^s is
    // odd, so the remainder never lies exactly halfway and decides alone.
    const std::uint64_t divisor = powers_of_five[static_cast<std::size_t>(-scale)];
    int shift = 63 + bits_in(divisor) - bits_in(digits);
    if ((u128{digits} << shift) < (u128{divisor} << 63)) ++shift;
    const u128 numerator = u128{digits} << shift;
    auto q = static_cast<std::uint64_t>(numerator / divisor);
    const auto remainder = static_cast<std::uint64_t>(numerator % divisor);
    std::int32_t exp2 = scale - shift;
    if (remainder > divisor - remainder && ++q == 0) {
      q = std::uint64_t{1} << 63;
      ++exp2;
    }
    return {q, exp2};
  }
  return round_scaled_exact(digits, scale);
}

double scale_decimal(std::uint64_t digits, std::int32_t scale) {
  if (digits == 0) return 0.0;
  if (double quick = 0; quick_quotient(digits, scale, quick)) return quick;
  return scale_decimal_general(digits, scale);
}

double scale_decimal_general(std::uint64_t digits, std::int32_t scale) {
  if (digits == 0) return 0.0;
  if (scale > largest_finite_scale) return std::numeric_limits<double>::infinity();
  if (scale < smallest_nonzero_scale) return 0.0;
  const Extended64 wide = round_scaled(digits, scale);
  return to_double(wide.significand, wide.exponent);
}

}  // namespace scan_detail

ScanResult scan_number(std::string_view line) {
  std::uint64_t digits = 0;
  std::int64_t scale = 0;
  if (plain_decimal(line, digits, scale)) {
    if (float quick = 0; quick_single(digits, scale, quick)) return value_of(quick);
    return decimal_value(false, digits, scale);
  }
  return scan_detail::scan_number_general(line);
}

ScanResult scan_detail::scan_number_general(std::string_view line) {
  LineReader in(line);
  in.skip_blanks();
  if (in.peek_is('&')) {
    in.advance();
    return scan_radix(in);
  }
  return scan_decimal(in);
}

}  // namespace zvenocal
