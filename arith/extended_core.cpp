/*
 * Sorts 80-bit values by their encoding and supplies the integer steps for computing on them
 * without a floating-point unit. Finite operands are unpacked into sign, exponent and significand,
 * and a result held in up to 128 bits goes back through round_pack, which does the only rounding.
 * NaN operands have to be filtered out with either_nan and answered by propagate_nan first, since
 * unpacking and comparing do not look for them. Faults gather in the caller's Status.
 */
#include "arith/extended_core.hpp"

namespace zvenocal {

ExtendedClass classify(extended x) {
  const std::uint16_t exponent = exponent_field(x);
  const bool integer = (x.significand & integer_bit) != 0;
  // Tested before the integer bit, so that a zero exponent is never unsupported, whatever bit 63
  // holds.
  if (exponent == 0) return x.significand == 0 ? ExtendedClass::zero : ExtendedClass::subnormal;
  if (!integer) return ExtendedClass::unsupported;
  if (exponent != extended_max_exponent) return ExtendedClass::normal;
  if ((x.significand & ~integer_bit) == 0) return ExtendedClass::infinity;
  return (x.significand >> 62 & 1) != 0 ? ExtendedClass::quiet_nan : ExtendedClass::signaling_nan;
}

bool is_nan(extended x) {
  const ExtendedClass c = classify(x);
  return c == ExtendedClass::quiet_nan || c == ExtendedClass::signaling_nan ||
         c == ExtendedClass::unsupported;
}

}  // namespace zvenocal

namespace zvenocal::soft {

Unpacked unpack(extended x) {
  // Field 0 has the same scale as field 1. For 1.0 the field is 16383, giving 2^63 * 2^-63.
  const std::int32_t field = exponent_field(x) == 0 ? 1 : exponent_field(x);
  return {sign_of(x), field - extended_bias - 63, x.significand};
}

Unpacked unpack_normalized(extended x) {
  Unpacked u = unpack(x);
  // Zero would give a shift of 64, the full width, which is undefined.
  const int shift = leading_zeros(u.significand);
  u.significand <<= shift;
  u.exponent -= shift;
  return u;
}

int leading_zeros(std::uint64_t x) {
  // The builtin is undefined for 0; answering 64 also makes the 128-bit overload give 128 for
  // zero.
  return x == 0 ? 64 : __builtin_clzll(x);
}

int leading_zeros(u128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? leading_zeros(high) : 64 + leading_zeros(static_cast<std::uint64_t>(x));
}

u128 shift_right_jam(u128 x, int count) {
  if (count <= 0) return x;
  if (count >= 128) return x != 0 ? 1 : 0;
  // The jammed bit keeps a later tie test honest: 0b1010 shifted by 2 loses 0b10 and gives 0b11,
  // not 0b10.
  const u128 lost = x & ((u128{1} << count) - 1);
  return (x >> count) | (lost != 0 ? 1 : 0);
}

namespace {

// Nearest, ties to even: `rest` holds the bits below `kept`, with 2^63 the half.
bool rounds_up(std::uint64_t kept, std::uint64_t rest, bool sticky) {
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  // Off the half, sticky cannot matter: it stands for less than one unit of rest.
  if (rest != half) return rest > half;
  return sticky || (kept & 1) != 0;
}

}  // namespace

extended round_pack(bool negative, std::int32_t exponent, u128 magnitude, bool sticky, Status& status) {
  // A zero magnitude gives zero even when sticky is set.
  if (magnitude == 0) return zero(negative);
  const int shift = leading_zeros(magnitude);
  magnitude <<= shift;
  // Biased exponent of the top bit once it sits in bit 127.
  std::int32_t biased = exponent - shift + 127 + extended_bias;
  // Below the normal range the bits move down to the scale of field 1 before rounding, so the
  // value is rounded once, at its final precision.
  if (biased < 1) {
    magnitude = shift_right_jam(magnitude, 1 - biased);
    biased = 0;
  }
  auto kept = static_cast<std::uint64_t>(magnitude >> 64);
  if (rounds_up(kept, static_cast<std::uint64_t>(magnitude), sticky)) {
    ++kept;
    // All ones rounded up wrap to 0, meaning 2^64: the same value is bit 63 with the exponent one
    // higher.
    if (kept == 0) {
      kept = integer_bit;
      ++biased;
    }
  }
  // A subnormal that rounds up into bit 63 becomes the smallest normal.
  if (biased == 0 && (kept & integer_bit) != 0) biased = 1;
  // Tested after rounding, since the carry above can lift the largest finite exponent to 0x7FFF.
  if (biased >= extended_max_exponent) {
    raise(status, ArithFault::overflow);
    return infinity(negative);
  }
  return make_extended(negative, static_cast<std::uint16_t>(biased), kept);
}

namespace {

bool is_signaling(extended x) {
  const ExtendedClass c = classify(x);
  return c == ExtendedClass::signaling_nan || c == ExtendedClass::unsupported;
}

bool is_plain_nan(extended x) {
  const ExtendedClass c = classify(x);
  return c == ExtendedClass::quiet_nan || c == ExtendedClass::signaling_nan;
}

extended quieted(extended x) {
  return {x.significand | std::uint64_t{1} << 62, x.sign_exponent};
}

}  // namespace

extended invalid_operation(Status& status) {
  raise(status, ArithFault::invalid);
  return indefinite;
}

bool either_nan(extended a, extended b) {
  return is_nan(a) || is_nan(b);
}

extended propagate_nan(extended a, Status& status) {
  if (classify(a) == ExtendedClass::unsupported) return invalid_operation(status);
  if (is_signaling(a)) raise(status, ArithFault::invalid);
  return quieted(a);
}

// Needs at least one NaN operand; with none, a would come back with bit 62 forced on.
extended propagate_nan(extended a, extended b, Status& status) {
  if (classify(a) == ExtendedClass::unsupported || classify(b) == ExtendedClass::unsupported) {
    return invalid_operation(status);
  }
  if (is_signaling(a) || is_signaling(b)) raise(status, ArithFault::invalid);
  if (!is_plain_nan(b)) return quieted(a);
  if (!is_plain_nan(a)) return quieted(b);
  // Two NaNs: a quiet one before a signaling one, else the larger
  // significand; on a tie the positive one.
  if (is_signaling(a) != is_signaling(b)) return quieted(is_signaling(a) ? b : a);
  if (a.significand != b.significand) return quieted(a.significand > b.significand ? a : b);
  return quieted(sign_of(a) ? b : a);
}

int compare(extended a, extended b) {
  const bool a_zero = classify(a) == ExtendedClass::zero;
  const bool b_zero = classify(b) == ExtendedClass::zero;
  if (a_zero && b_zero) return 0;
  // Zeros count as unsigned, so -0 equals +0 and lies above every negative value.
  const bool na = !a_zero && sign_of(a);
  const bool nb = !b_zero && sign_of(b);
  if (na != nb) return na ? -1 : 1;
  int magnitude = 0;
  if (a_zero || b_zero) {
    magnitude = a_zero ? -1 : 1;
  } else {
    const bool a_inf = classify(a) == ExtendedClass::infinity;
    const bool b_inf = classify(b) == ExtendedClass::infinity;
    if (a_inf || b_inf) {
      magnitude = a_inf == b_inf ? 0 : (a_inf ? 1 : -1);
    } else {
      // Normalizing makes exponents comparable even for subnormals, whose leading bit may be
      // anywhere.
      const Unpacked ua = unpack_normalized(a);
      const Unpacked ub = unpack_normalized(b);
      if (ua.exponent != ub.exponent) {
        magnitude = ua.exponent > ub.exponent ? 1 : -1;
      } else if (ua.significand != ub.significand) {
        magnitude = ua.significand > ub.significand ? 1 : -1;
      }
    }
  }
  // Among negatives the larger magnitude is the smaller value: -2 against -1 gives -1.
  return na ? -magnitude : magnitude;
}

}  // namespace zvenocal::soft
