// The portable back-end: every operation in integer code, with the x87's
// rounding (nearest even at 64 bits), gradual underflow and operand rules.
#include <bit>
#include <utility>

#include "arith/bit_cast.hpp"
#include "arith/extended_core.hpp"
#include "arith/formula_bounded.hpp"
#include "arith/formula_estimate.hpp"
#include "arith/power.hpp"

namespace zvenocal::soft {
namespace {

bool is_zero(extended x) {
  return classify(x) == ExtendedClass::zero;
}
bool is_infinity(extended x) {
  return classify(x) == ExtendedClass::infinity;
}

extended add_signed(extended a, extended b, bool b_negative, Status& status) {
  if (either_nan(a, b)) return propagate_nan(a, b, status);
  const bool a_negative = sign_of(a);
  if (is_infinity(a) || is_infinity(b)) {
    if (!is_infinity(b)) return a;
    if (!is_infinity(a)) return infinity(b_negative);
    return a_negative == b_negative ? a : invalid_operation(status);
  }
  Unpacked ua = unpack(a);
  Unpacked ub = unpack(b);
  ua.negative = a_negative;
  ub.negative = b_negative;
  if (ua.exponent < ub.exponent) std::swap(ua, ub);
  // The operand with the larger exponent sits in bits 126..63; 63 guard bits
  // below it keep the sum exact unless the other lies far below its last bit.
  const u128 big = u128{ua.significand} << 63;
  const u128 small = shift_right_jam(u128{ub.significand} << 63, ua.exponent - ub.exponent);
  const std::int32_t exponent = ua.exponent - 63;
  if (ua.negative == ub.negative) return round_pack(ua.negative, exponent, big + small, false, status);
  if (big == small) return zero(false);  // exact cancellation gives +0
  if (big > small) return round_pack(ua.negative, exponent, big - small, false, status);
  return round_pack(ub.negative, exponent, small - big, false, status);
}

extended multiply_values(extended a, extended b, Status& status) {
  if (either_nan(a, b)) return propagate_nan(a, b, status);
  const bool negative = sign_of(a) != sign_of(b);
  if (is_infinity(a) || is_infinity(b)) {
    if (is_zero(a) || is_zero(b)) return invalid_operation(status);
    return infinity(negative);
  }
  if (is_zero(a) || is_zero(b)) return zero(negative);
  const Unpacked ua = unpack(a);
  const Unpacked ub = unpack(b);
  return round_pack(negative, ua.exponent + ub.exponent, u128{ua.significand} * ub.significand, false,
                    status);
}

extended divide_values(extended a, extended b, Status& status) {
  if (either_nan(a, b)) return propagate_nan(a, b, status);
  const bool negative = sign_of(a) != sign_of(b);
  if (is_infinity(a)) return is_infinity(b) ? invalid_operation(status) : infinity(negative);
  if (is_infinity(b)) return zero(negative);
  if (is_zero(b)) {
    if (is_zero(a)) return invalid_operation(status);
    raise(status, ArithFault::divide_by_zero);
    return infinity(negative);
  }
  if (is_zero(a)) return zero(negative);
  const Unpacked ua = unpack_normalized(a);
  const Unpacked ub = unpack_normalized(b);
  // Both significands lie in [2^63, 2^64): the quotient has 64 or 65 bits, and
  // one more bit from the remainder gives the rounding bit in every case.
  const u128 numerator = u128{ua.significand} << 64;
  const u128 quotient = numerator / ub.significand;
  u128 remainder = numerator - quotient * ub.significand;
  remainder <<= 1;
  const bool extra = remainder >= ub.significand;
  if (extra) remainder -= ub.significand;
  return round_pack(negative, ua.exponent - ub.exponent - 65, quotient << 1 | (extra ? 1 : 0), remainder != 0,
                    status);
}

// Integer square root of a 128-bit value, two bits at a time; the remainder
// value - root^2 comes back through `remainder`.
std::uint64_t integer_sqrt(u128 value, u128& remainder) {
  u128 rest = 0;
  std::uint64_t root = 0;
  for (int pair = 63; pair >= 0; --pair) {
    rest = rest << 2 | (value >> (2 * pair) & 3);
    const u128 trial = u128{root} << 2 | 1;
    root <<= 1;
    if (rest >= trial) {
      rest -= trial;
      root |= 1;
    }
  }
  remainder = rest;
  return root;
}

extended sqrt_value(extended x, Status& status) {
  if (is_nan(x)) return propagate_nan(x, status);
  if (is_zero(x)) return x;  // the sign of a zero stays
  if (sign_of(x)) {
    raise(status, ArithFault::negative_sqrt);
    return indefinite;
  }
  if (is_infinity(x)) return x;
  const Unpacked u = unpack_normalized(x);
  // An even exponent halves exactly; the radicand then has 127 or 128 bits,
  // so the root has exactly 64.
  const bool odd = (u.exponent & 1) != 0;
  const int shift = odd ? 63 : 64;
  u128 remainder = 0;
  const std::uint64_t root = integer_sqrt(u128{u.significand} << shift, remainder);
  // The exact root is never halfway between integers, so the half bit alone
  // decides, and past it there is always more.
  const bool half = remainder > root;
  return round_pack(false, (u.exponent - shift) / 2 - 1, u128{root} << 1 | (half ? 1 : 0),
                    half || remainder != 0, status);
}

extended round_integer(extended x, Status& status) {
  if (is_nan(x)) return propagate_nan(x, status);
  if (is_zero(x) || is_infinity(x)) return x;
  const Unpacked u = unpack(x);
  if (u.exponent >= 0) return x;
  const int shift = -u.exponent;
  if (shift > 64) return zero(u.negative);
  std::uint64_t whole = shift == 64 ? 0 : u.significand >> shift;
  const std::uint64_t rest = shift == 64 ? u.significand : u.significand << (64 - shift);
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  if (whole == 0) return zero(u.negative);
  return round_pack(u.negative, 0, whole, false, status);
}

// An integer-valued extended as an int, truncated; magnitudes past any
// exponent that could matter are clamped.
std::int32_t scale_count(extended n) {
  if (is_zero(n)) return 0;
  constexpr std::int32_t limit = 1 << 20;
  if (is_infinity(n)) return sign_of(n) ? -limit : limit;
  const Unpacked u = unpack(n);
  std::int64_t magnitude = 0;
  if (u.exponent >= -43) {
    magnitude = limit;
  } else if (u.exponent > -64) {
    magnitude = static_cast<std::int64_t>(u.significand >> -u.exponent);
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<std::int32_t>(u.negative ? -magnitude : magnitude);
}

extended scale_value(extended x, extended n, Status& status) {
  if (either_nan(x, n)) return propagate_nan(x, n, status);
  if (is_zero(x) || is_infinity(x)) return x;
  const Unpacked u = unpack(x);
  return round_pack(u.negative, u.exponent + scale_count(n), u.significand, false, status);
}

// A binary32 or binary64 target for narrowing.
struct Format {
  int precision;     // significand bits, the hidden one included
  int min_exponent;  // of the smallest normal
  int max_exponent;  // of the largest finite
};

// |x| rounded to the format as a raw magnitude encoding (exponent field and
// fraction); `overflowed` when it reaches past the largest finite value.
std::uint64_t narrow_magnitude(extended x, Format format, bool& overflowed) {
  overflowed = false;
  const Unpacked u = unpack_normalized(x);
  int top = u.exponent + 63;
  const int fraction_bits = format.precision - 1;
  int drop = 64 - format.precision;
  if (top < format.min_exponent) drop += format.min_exponent - top;
  std::uint64_t kept = drop >= 64 ? 0 : u.significand >> drop;
  std::uint64_t rest = 0;
  bool sticky = false;
  if (drop < 64) {
    rest = u.significand << (64 - drop);
  } else if (drop == 64) {
    rest = u.significand;
  } else {
    rest = drop - 64 >= 64 ? 0 : u.significand >> (drop - 64);
    sticky = drop - 64 >= 64 ? true : (u.significand << (128 - drop)) != 0;
  }
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  if (top < format.min_exponent) return kept;  // a carry into the hidden bit lands in the exponent
  if (kept >> format.precision != 0) {
    kept >>= 1;
    ++top;
  }
  if (top > format.max_exponent) {
    overflowed = true;
    return 0;
  }
  const auto biased = static_cast<std::uint64_t>(top - format.min_exponent + 1);
  return biased << fraction_bits | (kept & ((std::uint64_t{1} << fraction_bits) - 1));
}

constexpr Format binary32{24, -126, 127};
constexpr Format binary64{53, -1022, 1023};

float store_value(extended x, Status& status) {
  switch (classify(x)) {
    case ExtendedClass::quiet_nan:
    case ExtendedClass::signaling_nan:
    case ExtendedClass::unsupported:
      raise(status, ArithFault::invalid);
      return 0.0F;
    case ExtendedClass::infinity:
      raise(status, ArithFault::overflow);
      return 0.0F;
    case ExtendedClass::zero:
      return sign_of(x) ? -0.0F : 0.0F;
    default:
      break;
  }
  bool overflowed = false;
  const std::uint64_t magnitude = narrow_magnitude(x, binary32, overflowed);
  if (overflowed) {
    raise(status, ArithFault::overflow);
    return 0.0F;
  }
  const auto bits = static_cast<std::uint32_t>(magnitude) | (sign_of(x) ? 0x80000000U : 0U);
  return zvenocal::bit_cast<float>(bits);
}

// Shared by both widenings: a binary format's fields into an extended.
extended widen_fields(bool negative, int exponent, std::uint64_t fraction, int fraction_bits, int max_field,
                      int bias) {
  if (exponent == max_field) {
    if (fraction == 0) return infinity(negative);
    return make_extended(negative, 0x7FFF,
                         integer_bit | std::uint64_t{1} << 62 | fraction << (63 - fraction_bits));
  }
  if (exponent == 0 && fraction == 0) return zero(negative);
  Status ignored;
  if (exponent == 0) return round_pack(negative, 1 - bias - fraction_bits, fraction, false, ignored);
  const std::uint64_t significand = (std::uint64_t{1} << fraction_bits) | fraction;
  return round_pack(negative, exponent - bias - fraction_bits, significand, false, ignored);
}

class SoftwareArithmetic final : public Arithmetic {
 public:
  const char* name() const override { return "software"; }

  extended widen(float value) const override {
    const auto bits = zvenocal::bit_cast<std::uint32_t>(value);
    return widen_fields((bits >> 31) != 0, static_cast<int>(bits >> 23 & 0xFF), bits & 0x7FFFFF, 23, 0xFF,
                        127);
  }
  extended widen(double value) const override {
    const auto bits = zvenocal::bit_cast<std::uint64_t>(value);
    return widen_fields((bits >> 63) != 0, static_cast<int>(bits >> 52 & 0x7FF), bits & 0xFFFFFFFFFFFFF, 52,
                        0x7FF, 1023);
  }

  Checked<extended> add(extended a, extended b) const override {
    Status s;
    const extended r = add_signed(a, b, sign_of(b), s);
    return {r, s.fault};
  }
  Checked<extended> subtract(extended a, extended b) const override {
    Status s;
    const extended r = add_signed(a, b, !sign_of(b), s);
    return {r, s.fault};
  }
  Checked<extended> multiply(extended a, extended b) const override {
    Status s;
    const extended r = multiply_values(a, b, s);
    return {r, s.fault};
  }
  Checked<extended> divide(extended a, extended b) const override {
    Status s;
    const extended r = divide_values(a, b, s);
    return {r, s.fault};
  }
  Checked<extended> square_root(extended x) const override {
    Status s;
    const extended r = sqrt_value(x, s);
    return {r, s.fault};
  }
  Checked<extended> power(extended base, extended exponent) const override {
    return power_steps(*this, base, exponent);
  }
  // A formula goes the binary64 estimate's way first, which costs far less
  // than these operations; then one with a power the bounded way.
  FormulaResult evaluate(std::span<const FormulaStep> steps) const override {
    float value = 0;
    if (estimate::evaluate(*this, steps, value) ||
        (bounded::has_power(steps) && evaluate_bounded(steps, value)))
      return {value, ArithFault::none, steps.size()};
    return Arithmetic::evaluate(steps);
  }
  Checked<float> store_single(extended x) const override {
    Status s;
    const float r = store_value(x, s);
    return {r, s.fault};
  }
  Checked<extended> round_to_integer(extended x) const override {
    Status s;
    const extended r = round_integer(x, s);
    return {r, s.fault};
  }
  Checked<extended> scale(extended x, extended n) const override {
    Status s;
    const extended r = scale_value(x, n, s);
    return {r, s.fault};
  }
};

}  // namespace

double narrow_to_double(extended x) {
  switch (classify(x)) {
    case ExtendedClass::quiet_nan:
    case ExtendedClass::signaling_nan:
    case ExtendedClass::unsupported:
      return zvenocal::bit_cast<double>(std::uint64_t{0x7FF8000000000000} | (sign_of(x) ? 1ULL << 63 : 0));
    case ExtendedClass::infinity:
      return sign_of(x) ? -zvenocal::bit_cast<double>(0x7FF0000000000000ULL)
                        : zvenocal::bit_cast<double>(0x7FF0000000000000ULL);
    case ExtendedClass::zero:
      return sign_of(x) ? -0.0 : 0.0;
    default:
      break;
  }
  bool overflowed = false;
  std::uint64_t bits = narrow_magnitude(x, binary64, overflowed);
  if (overflowed) bits = 0x7FF0000000000000;
  return zvenocal::bit_cast<double>(bits | (sign_of(x) ? 1ULL << 63 : 0));
}

}  // namespace zvenocal::soft

namespace zvenocal {

const Arithmetic& software_arithmetic() {
  static const soft::SoftwareArithmetic instance;
  return instance;
}

double to_double(extended x) {
  return soft::narrow_to_double(x);
}

}  // namespace zvenocal
