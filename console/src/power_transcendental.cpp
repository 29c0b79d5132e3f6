// y*log2(x) and 2^f - 1 in 256-bit fixed point with 192 fraction bits.
//
// Everything here is integer arithmetic, so the bits are the same on every
// machine and for both back-ends. The series are summed with truncating steps;
// the accumulated error stays below about 2^-120 of the result, far below the
// 2^-64 at which the final rounding to 64 bits decides, so a result differs
// from the correctly rounded one only when the exact value lies within that
// distance of a rounding boundary.
#include <array>

#include "console/power.hpp"
#include "extended_core.hpp"

namespace console {
namespace {

using soft::u128;

// value = limbs / 2^192, least significant limb first; the top limb is the
// integer part.
struct Fixed {
  std::array<std::uint64_t, 4> limb{};
};

constexpr int fraction_bits = 192;

bool is_zero(const Fixed& a) {
  return (a.limb[0] | a.limb[1] | a.limb[2] | a.limb[3]) == 0;
}

Fixed add(const Fixed& a, const Fixed& b) {
  Fixed r;
  u128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 sum = u128{a.limb[i]} + b.limb[i] + carry;
    r.limb[i] = static_cast<std::uint64_t>(sum);
    carry = sum >> 64;
  }
  return r;
}

// a - b for a >= b.
Fixed subtract(const Fixed& a, const Fixed& b) {
  Fixed r;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t d = a.limb[i] - b.limb[i];
    const std::uint64_t next_borrow = (a.limb[i] < b.limb[i] || d < borrow) ? 1 : 0;
    r.limb[i] = d - borrow;
    borrow = next_borrow;
  }
  return r;
}

// a * b truncated to 192 fraction bits; the products here stay below 2^64.
Fixed multiply(const Fixed& a, const Fixed& b) {
  std::array<std::uint64_t, 8> full{};
  for (std::size_t i = 0; i < 4; ++i) {
    u128 carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const u128 t = u128{a.limb[i]} * b.limb[j] + full[i + j] + carry;
      full[i + j] = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    full[i + 4] = static_cast<std::uint64_t>(carry);
  }
  Fixed r;
  for (std::size_t i = 0; i < 4; ++i) r.limb[i] = full[i + 3];
  return r;
}

Fixed divide_small(const Fixed& a, std::uint64_t d) {
  Fixed r;
  u128 rest = 0;
  for (std::size_t i = 4; i-- > 0;) {
    const u128 part = rest << 64 | a.limb[i];
    r.limb[i] = static_cast<std::uint64_t>(part / d);
    rest = part % d;
  }
  return r;
}

Fixed from_integer(std::uint64_t n) {
  Fixed r;
  r.limb[3] = n;
  return r;
}

// n / d for n < d < 2^126, to 192 fraction bits.
Fixed ratio(u128 n, u128 d) {
  Fixed r;
  for (int bit = fraction_bits - 1; bit >= 0; --bit) {
    n <<= 1;
    if (n >= d) {
      n -= d;
      const auto b = static_cast<std::size_t>(bit);
      r.limb[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }
  return r;
}

// a / b for any b > 0 whose quotient stays below 2^64, by long division.
Fixed divide(const Fixed& a, const Fixed& b) {
  std::array<std::uint64_t, 5> rest{};
  Fixed q;
  for (int bit = 4 * 64 + fraction_bits - 1; bit >= 0; --bit) {
    // rest = rest*2 + (bit of a*2^192)
    for (std::size_t i = 5; i-- > 1;) rest[i] = rest[i] << 1 | rest[i - 1] >> 63;
    rest[0] <<= 1;
    const int source = bit - fraction_bits;
    if (source >= 0) {
      const auto s = static_cast<std::size_t>(source);
      rest[0] |= a.limb[s / 64] >> (s % 64) & 1;
    }
    bool fits = rest[4] != 0;
    if (!fits) {
      fits = true;
      for (std::size_t i = 4; i-- > 0;) {
        if (rest[i] != b.limb[i]) {
          fits = rest[i] > b.limb[i];
          break;
        }
      }
    }
    if (!fits) continue;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const std::uint64_t sub = i < 4 ? b.limb[i] : 0;
      const std::uint64_t d = rest[i] - sub;
      const std::uint64_t next_borrow = (rest[i] < sub || d < borrow) ? 1 : 0;
      rest[i] = d - borrow;
      borrow = next_borrow;
    }
    if (bit < 4 * 64) {
      const auto b2 = static_cast<std::size_t>(bit);
      q.limb[b2 / 64] |= std::uint64_t{1} << (b2 % 64);
    }
  }
  return q;
}

// atanh(s) = s + s^3/3 + s^5/5 + ... for 0 <= s <= 1/3.
Fixed atanh_series(const Fixed& s) {
  const Fixed s2 = multiply(s, s);
  Fixed power = s;
  Fixed sum = s;
  for (std::uint64_t k = 1;; ++k) {
    power = multiply(power, s2);
    if (is_zero(power)) break;
    sum = add(sum, divide_small(power, 2 * k + 1));
  }
  return sum;
}

struct Constants {
  Fixed ln2;
  Fixed log2e;
};

const Constants& constants() {
  static const Constants c = [] {
    Constants k;
    const Fixed a = atanh_series(divide_small(from_integer(1), 3));  // ln 2 = 2 atanh(1/3)
    k.ln2 = add(a, a);
    k.log2e = divide(from_integer(1), k.ln2);
    return k;
  }();
  return c;
}

// significand * value * 2^exponent rounded to an extended; `value` is the raw
// fixed-point integer, so the 2^-192 is part of `exponent`.
extended round_product(bool negative, std::int32_t exponent, std::uint64_t significand, const Fixed& value) {
  std::array<std::uint64_t, 5> wide{};
  u128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 t = u128{value.limb[i]} * significand + carry;
    wide[i] = static_cast<std::uint64_t>(t);
    carry = t >> 64;
  }
  wide[4] = static_cast<std::uint64_t>(carry);
  std::size_t top = 4;
  while (top > 0 && wide[top] == 0) --top;
  // Take the two limbs from `top` down as the magnitude, the rest as sticky.
  bool sticky = false;
  u128 magnitude = 0;
  if (top == 0) {
    magnitude = wide[0];
  } else {
    magnitude = u128{wide[top]} << 64 | wide[top - 1];
    for (std::size_t i = 0; i + 1 < top; ++i) sticky = sticky || wide[i] != 0;
    exponent += static_cast<std::int32_t>(64 * (top - 1));
  }
  soft::Status ignored;
  return soft::round_pack(negative, exponent, magnitude, sticky, ignored);
}

bool finite_nonzero(extended x) {
  const ExtendedClass c = classify(x);
  return c == ExtendedClass::normal || c == ExtendedClass::subnormal;
}

}  // namespace

extended y_log2_x(extended y, extended x) {
  if (!finite_nonzero(y) || !finite_nonzero(x) || sign_of(x)) return indefinite;
  const soft::Unpacked ux = soft::unpack_normalized(x);
  // x = m * 2^k with m in [sqrt(1/2), sqrt(2)); m * 2^64 is held exactly.
  std::int64_t k = ux.exponent + 63;
  constexpr std::uint64_t sqrt2_significand = 0xB504F333F9DE6484;  // sqrt(2) * 2^63
  u128 m = u128{ux.significand} << 1;
  if (ux.significand > sqrt2_significand) {
    m = ux.significand;
    ++k;
  }
  // log2 m = 2 atanh(s) / ln 2 with s = (m - 1) / (m + 1), |s| < 0.1716.
  const u128 one = u128{1} << 64;
  const bool m_below_one = m < one;
  const Fixed s = ratio(m_below_one ? one - m : m - one, m + one);
  const Fixed series = atanh_series(s);
  const Fixed log_m = multiply(add(series, series), constants().log2e);

  // log2 x = k + log2 m, as a magnitude and a sign.
  const Fixed whole = from_integer(static_cast<std::uint64_t>(k < 0 ? -k : k));
  bool negative = false;
  Fixed log_x;
  if (k == 0) {
    log_x = log_m;
    negative = m_below_one;
  } else if ((k < 0) == m_below_one) {
    log_x = add(whole, log_m);
    negative = k < 0;
  } else {
    log_x = subtract(whole, log_m);  // |log2 m| <= 1/2 < |k|
    negative = k < 0;
  }
  negative = negative != sign_of(y);
  if (is_zero(log_x)) return soft::zero(sign_of(y));
  const soft::Unpacked uy = soft::unpack_normalized(y);
  return round_product(negative, uy.exponent - fraction_bits, uy.significand, log_x);
}

extended exp2_minus_1(extended f) {
  const ExtendedClass c = classify(f);
  if (c == ExtendedClass::zero) return f;
  if (c != ExtendedClass::normal && c != ExtendedClass::subnormal) return indefinite;
  const soft::Unpacked uf = soft::unpack_normalized(f);
  if (uf.exponent > -63) return indefinite;  // |f| > 1
  // 2^f - 1 = t * g with t = f ln 2 and g = 1 + t/2! + t^2/3! + ..., so a tiny
  // f keeps its full precision: only g, which is near 1, goes through fixed point.
  Fixed f_fixed;
  const int shift = uf.exponent + fraction_bits;
  if (shift > -64) {
    const u128 wide = shift >= 0 ? u128{uf.significand} : u128{uf.significand} >> -shift;
    const int up = shift > 0 ? shift : 0;
    // up <= 129: the significand lands in limbs 2 and 3, or 1 to 3.
    for (std::size_t i = 0; i < 4; ++i) {
      const int low = 64 * static_cast<int>(i) - up;  // bit of `wide` that lands in bit 0 of this limb
      std::uint64_t v = 0;
      if (low >= 0 && low < 128) {
        v = static_cast<std::uint64_t>(wide >> low);
      } else if (low < 0 && low > -64) {
        v = static_cast<std::uint64_t>(wide << -low);
      }
      f_fixed.limb[i] = v;
    }
  }
  const Fixed& ln2 = constants().ln2;
  const Fixed t = multiply(f_fixed, ln2);
  const bool alternating = sign_of(f);
  Fixed term = from_integer(1);
  Fixed g = term;
  for (std::uint64_t k = 1;; ++k) {
    term = divide_small(multiply(term, t), k + 1);
    if (is_zero(term)) break;
    g = (alternating && (k & 1) != 0) ? subtract(g, term) : add(g, term);
  }
  return round_product(sign_of(f), uf.exponent - fraction_bits, uf.significand, multiply(ln2, g));
}

const Transcendentals& shared_transcendentals() {
  static constexpr Transcendentals steps{&y_log2_x, &exp2_minus_1};
  return steps;
}

}  // namespace console
