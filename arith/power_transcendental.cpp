// y*log2(x) and 2^f - 1 in 256-bit fixed point with 192 fraction bits (the
// long way), and first through a table and a short 128-bit series (the quick
// way), which gives the same bits whenever it can decide the rounding.
//
// Everything here is integer arithmetic, so the bits are the same on every
// machine and for both back-ends. The series are summed with truncating steps;
// the accumulated error stays below about 2^-120 of the result, far below the
// 2^-64 at which the final rounding to 64 bits decides, so a result differs
// from the correctly rounded one only when the exact value lies within that
// distance of a rounding boundary.
#include <array>
#include <bit>
#include <string>

#include "arith/extended_core.hpp"
#include "arith/power.hpp"

namespace zvenocal {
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

Constants derive_constants() {
  Constants k;
  const Fixed a = atanh_series(divide_small(from_integer(1), 3));  // ln 2 = 2 atanh(1/3)
  k.ln2 = add(a, a);
  k.log2e = divide(from_integer(1), k.ln2);
  return k;
}

const Constants& constants();

using Wide = std::array<std::uint64_t, 5>;

// significand * value, exact.
Wide wide_product(std::uint64_t significand, const Fixed& value) {
  Wide wide{};
  u128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 t = u128{value.limb[i]} * significand + carry;
    wide[i] = static_cast<std::uint64_t>(t);
    carry = t >> 64;
  }
  wide[4] = static_cast<std::uint64_t>(carry);
  return wide;
}

// wide * 2^exponent rounded to an extended.
extended round_wide(bool negative, std::int32_t exponent, const Wide& wide) {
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

// significand * value * 2^exponent rounded to an extended; `value` is the raw
// fixed-point integer, so the 2^-192 is part of `exponent`.
extended round_product(bool negative, std::int32_t exponent, std::uint64_t significand, const Fixed& value) {
  return round_wide(negative, exponent, wide_product(significand, value));
}

bool finite_nonzero(extended x) {
  const ExtendedClass c = classify(x);
  return c == ExtendedClass::normal || c == ExtendedClass::subnormal;
}

// --- the quick way ------------------------------------------------------------
//
// The same values through a table and a short series in 128-bit integers
// (124 fraction bits), with a bound on the error: when the value less the
// bound and the value plus the bound round to the same 64 bits, that is the
// correctly rounded result, the same that the 192-bit series gives. Only
// when the exact value lies within the bound of a rounding boundary (or the
// short form loses its relative precision, for results near zero) does the
// long way decide. Either way the bits are the same; the quick way only saves
// time.

__extension__ typedef __int128 i128;
constexpr int quick_bits = 124;
constexpr i128 quick_one = i128{1} << quick_bits;

// a * b / 2^124 rounded down (less than one unit from the exact product,
// whatever the signs). The two's complement forms are multiplied as unsigned
// numbers; each negative factor then takes the other factor off the top half.
inline i128 quick_multiply(i128 a, i128 b) {
  const auto ua = static_cast<u128>(a), ub = static_cast<u128>(b);
  const u128 a0 = static_cast<std::uint64_t>(ua), a1 = ua >> 64;
  const u128 b0 = static_cast<std::uint64_t>(ub), b1 = ub >> 64;
  const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);  // bits 128..255 of the product
  hi -= (a < 0 ? ub : 0) + (b < 0 ? ua : 0);
  const u128 lo_top = static_cast<std::uint64_t>(mid);  // bits 64..127 of the product
  return static_cast<i128>(hi << (128 - quick_bits) | lo_top >> (quick_bits - 64));
}

// A Fixed (192 fraction bits) below 2^3, cut to 124 fraction bits.
i128 to_quick(const Fixed& a) {
  const u128 top = u128{a.limb[3]} << 64 | a.limb[2];
  const u128 v = top << (quick_bits - 128 + 64) | u128{a.limb[1]} >> (192 - quick_bits - 64);
  return static_cast<i128>(v);
}

// A magnitude of 124 fraction bits as a Fixed.
Fixed from_quick(u128 v) {
  Fixed r;
  constexpr int shift = fraction_bits - quick_bits;  // 68
  r.limb[0] = 0;
  r.limb[1] = static_cast<std::uint64_t>(v << (shift - 64));
  r.limb[2] = static_cast<std::uint64_t>(v >> (128 - shift));
  r.limb[3] = static_cast<std::uint64_t>(v >> (192 - shift));
  return r;
}

// 2^-116: more than the truncations of either quick form can add up to
// (below 2^-119 each: a few dozen steps of less than 2^-124, the table
// entries' cuts and the product of the two table steps of 2^f included), as a Fixed.
Fixed quick_error_bound() {
  Fixed e;
  e.limb[1] = std::uint64_t{1} << (fraction_bits - 116 - 64);
  return e;
}

// x^n/n! sums for exp(x), 0 <= x < 1, in 192 bits; exp(-x) with `negative`
// (for x below 1/2 the partial sums stay positive).
Fixed exp_series(const Fixed& x, bool negative = false) {
  Fixed term = from_integer(1);
  Fixed sum = term;
  for (std::uint64_t n = 1;; ++n) {
    term = divide_small(multiply(term, x), n);
    if (is_zero(term)) break;
    sum = negative && (n & 1) != 0 ? subtract(sum, term) : add(sum, term);
  }
  return sum;
}

struct QuickTables {
  // log2: m in [1 + i/64, 1 + (i+1)/64) is multiplied by inverse[i]/512, near
  // 1/m, which leaves r = m*inverse/512 - 1 with |r| < 2^-6.6; log2_of[i] is
  // log2(512/inverse[i]).
  std::array<std::uint32_t, 64> inverse{};
  std::array<i128, 64> log2_of{};
  // A second step for what is left: 1 + r with r within 2^-13 of j/4096
  // (|j| <= 48) is multiplied by c[j] = second_inverse/2^24, near
  // 1/(1 + j/4096), which leaves |r'| < 2^-12.9; second_log2[j] is -log2 c[j].
  static constexpr int second_steps = 48;
  std::array<i128, 2 * second_steps + 1> second_scale{};
  std::array<i128, 2 * second_steps + 1> second_log2{};
  std::array<i128, 20> reciprocal{};  // 1/n
  // 2^(j/64) for j = -32..32, 2^(k/8192) for k = -64..64, and 1/n! for the
  // series of 2^d - 1.
  static constexpr int exp2_second_steps = 64;
  std::array<i128, 65> exp2_of{};
  std::array<i128, 2 * exp2_second_steps + 1> exp2_second{};
  std::array<i128, 8> inverse_factorial{};
  i128 ln2 = 0;
  i128 log2e = 0;
};

// The tables from their definitions, through the 192-bit series. This takes
// millions of steps, so the program carries their values (power_tables.inc,
// written from this derivation) instead, and a test checks that the two agree.
QuickTables derive_quick_tables(const Constants& c) {
  QuickTables q;
  q.ln2 = to_quick(c.ln2);
  q.log2e = to_quick(c.log2e);
  for (std::uint32_t i = 0; i < 64; ++i) {
    // round(512 / (1 + (i + 1/2)/64)) = round(65536 / (129 + 2i))
    const std::uint32_t d = 129 + 2 * i;
    const std::uint32_t inv = (2 * 65536 + d) / (2 * d);
    q.inverse[i] = inv;
    // ln(512/inv) = 2 atanh((512 - inv)/(512 + inv))
    const Fixed a = atanh_series(ratio(512 - inv, 512 + inv));
    q.log2_of[i] = to_quick(multiply(add(a, a), c.log2e));
  }
  for (int j = -QuickTables::second_steps; j <= QuickTables::second_steps; ++j) {
    // round(2^24 / (1 + j/4096)) = round(2^36 / (4096 + j))
    const auto d = static_cast<std::uint64_t>(4096 + j);
    const std::uint64_t inv = ((std::uint64_t{1} << 37) + d) / (2 * d);
    const auto at = static_cast<std::size_t>(j + QuickTables::second_steps);
    q.second_scale[at] = static_cast<i128>(u128{inv} << (quick_bits - 24));
    // -log2(inv/2^24) = 2 atanh((2^24 - inv)/(2^24 + inv)) log2 e, negative
    // for inv above 2^24.
    const std::uint64_t unit = std::uint64_t{1} << 24;
    const std::uint64_t gap = inv > unit ? inv - unit : unit - inv;
    const Fixed a = gap == 0 ? Fixed{} : atanh_series(ratio(gap, unit + inv));
    const i128 magnitude = to_quick(multiply(add(a, a), c.log2e));
    q.second_log2[at] = inv > unit ? -magnitude : magnitude;
  }
  for (std::size_t n = 1; n < q.reciprocal.size(); ++n)
    q.reciprocal[n] = to_quick(divide_small(from_integer(1), n));
  Fixed factorial = from_integer(1);
  for (std::size_t n = 1; n < q.inverse_factorial.size(); ++n) {
    factorial = divide_small(factorial, n);
    q.inverse_factorial[n] = to_quick(factorial);
  }
  // 2^(+-j/64) and 2^(+-k/8192) as powers of 2^(+-1/64) and 2^(+-1/8192):
  // the truncations of the series and of the (at most 64) products leave
  // them short by less than 2^-180, far below the quick form's grid.
  const auto powers = [&](std::uint64_t steps_per_unit, int count, i128* middle) {
    const Fixed step = divide_small(c.ln2, steps_per_unit);
    for (const bool below : {false, true}) {
      const Fixed unit = exp_series(step, below);
      Fixed power = from_integer(1);
      for (int k = 0; k <= count; ++k) {
        middle[below ? -k : k] = to_quick(power);
        power = multiply(power, unit);
      }
    }
  };
  powers(64, 32, q.exp2_of.data() + 32);
  powers(8192, QuickTables::exp2_second_steps, q.exp2_second.data() + QuickTables::exp2_second_steps);
  return q;
}

// A 128-bit entry from its two halves, as the carried tables give it.
constexpr i128 entry(std::uint64_t high, std::uint64_t low) {
  return static_cast<i128>(u128{high} << 64 | low);
}

// carried_constants and carried_quick_tables.
#include "arith/power_tables.inc"

const Constants& constants() {
  return carried_constants;
}
const QuickTables& quick_tables() {
  return carried_quick_tables;
}

bool same(const Fixed& a, const Fixed& b) {
  return a.limb == b.limb;
}
bool same(const QuickTables& a, const QuickTables& b) {
  return a.inverse == b.inverse && a.log2_of == b.log2_of && a.second_scale == b.second_scale &&
         a.second_log2 == b.second_log2 && a.reciprocal == b.reciprocal && a.exp2_of == b.exp2_of &&
         a.exp2_second == b.exp2_second && a.inverse_factorial == b.inverse_factorial && a.ln2 == b.ln2 &&
         a.log2e == b.log2e;
}

std::string hex(std::uint64_t x) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 60; shift >= 0; shift -= 4) text += digits[x >> shift & 15];
  return text;
}
std::string entry_text(i128 x) {
  const auto bits = static_cast<u128>(x);
  return "entry(" + hex(static_cast<std::uint64_t>(bits >> 64)) + ", " +
         hex(static_cast<std::uint64_t>(bits)) + ")";
}
std::string fixed_text(const Fixed& x) {
  return "{{{" + hex(x.limb[0]) + ", " + hex(x.limb[1]) + ", " + hex(x.limb[2]) + ", " + hex(x.limb[3]) +
         "}}}";
}
template <std::size_t N>
std::string list_text(const char* name, const std::array<i128, N>& list) {
  std::string text = std::string("    .") + name + " = {";
  for (std::size_t i = 0; i < N; ++i)
    text += std::string(i % 2 == 0 ? "\n        " : " ") + entry_text(list[i]) + ",";
  return text + "\n    },\n";
}

std::string tables_text(const Constants& c, const QuickTables& q) {
  std::string text =
      "// The constants of both ways and the quick way's tables, as derive_constants\n"
      "// and derive_quick_tables in power_transcendental.cpp give them. Written by\n"
      "// ZVENOCAL_WRITE_POWER_TABLES=arith/power_tables.inc build/tests/power_tables_test,\n"
      "// which also checks them.\n"
      "// clang-format off\n";
  text += "constexpr Constants carried_constants{\n    " + fixed_text(c.ln2) + ",\n    " +
          fixed_text(c.log2e) + "};\n";
  text += "constexpr QuickTables carried_quick_tables{\n    .inverse = {";
  for (std::size_t i = 0; i < q.inverse.size(); ++i)
    text += std::string(i % 8 == 0 ? "\n        " : " ") + std::to_string(q.inverse[i]) + ",";
  text += "\n    },\n";
  text += list_text("log2_of", q.log2_of);
  text += list_text("second_scale", q.second_scale);
  text += list_text("second_log2", q.second_log2);
  text += list_text("reciprocal", q.reciprocal);
  text += list_text("exp2_of", q.exp2_of);
  text += list_text("exp2_second", q.exp2_second);
  text += list_text("inverse_factorial", q.inverse_factorial);
  text += "    .ln2 = " + entry_text(q.ln2) + ",\n";
  text += "    .log2e = " + entry_text(q.log2e) + ",\n";
  text += "};\n// clang-format on\n";
  return text;
}

// Rounds sign * significand * |value| * 2^exponent, with |value| known only
// within the quick error bound: the rounded result when that decides it.
bool round_quick(bool negative, std::int32_t exponent, std::uint64_t significand, const Fixed& value,
                 extended& out) {
  const Fixed e = quick_error_bound();
  // value - e must stay positive, so the sign is known.
  bool above = value.limb[3] != 0 || value.limb[2] != 0 || value.limb[1] > e.limb[1];
  if (!above) return false;
  // (value -+ e) * significand from one product: e * significand is the
  // significand shifted into limbs 1 and 2.
  const Wide w = wide_product(significand, value);
  const int shift = std::countr_zero(e.limb[1]);
  const u128 step = u128{significand} << shift;
  const auto step_low = static_cast<std::uint64_t>(step), step_high = static_cast<std::uint64_t>(step >> 64);
  Wide below = w, over = w;
  {
    const u128 d1 = u128{w[1]} - step_low;
    below[1] = static_cast<std::uint64_t>(d1);
    const u128 d2 = u128{w[2]} - step_high - static_cast<std::uint64_t>(d1 >> 127);
    below[2] = static_cast<std::uint64_t>(d2);
    std::uint64_t borrow = static_cast<std::uint64_t>(d2 >> 127);
    for (std::size_t i = 3; i < below.size() && borrow != 0; ++i) borrow = below[i]-- == 0 ? 1 : 0;
  }
  {
    const u128 s1 = u128{w[1]} + step_low;
    over[1] = static_cast<std::uint64_t>(s1);
    const u128 s2 = u128{w[2]} + step_high + static_cast<std::uint64_t>(s1 >> 64);
    over[2] = static_cast<std::uint64_t>(s2);
    std::uint64_t carry = static_cast<std::uint64_t>(s2 >> 64);
    for (std::size_t i = 3; i < over.size() && carry != 0; ++i) carry = ++over[i] == 0 ? 1 : 0;
  }
  const extended low = round_wide(negative, exponent, below);
  const extended high = round_wide(negative, exponent, over);
  if (!(low == high)) return false;
  out = low;
  return true;
}

bool quick_y_log2_x(const soft::Unpacked& uy, const soft::Unpacked& ux, bool y_negative, extended& out) {
  const QuickTables& t = quick_tables();
  // x = m * 2^k with m in [1, 2); m * 2^63 is the significand.
  const std::int64_t k = ux.exponent + 63;
  const auto i = static_cast<std::size_t>(ux.significand >> 57 & 63);
  // r * 2^124 = significand * inverse * 2^52 - 2^124, exact.
  const u128 scaled = (u128{ux.significand} * t.inverse[i]) << 52;
  const i128 r1 = static_cast<i128>(scaled) - quick_one;
  // The second step: j = r1 * 4096 rounded, r = (1 + r1) c[j] - 1 =
  // r1 c[j] + (c[j] - 1), with one more truncation (below 2^-124).
  const i128 j = (r1 + (i128{1} << (quick_bits - 13))) >> (quick_bits - 12);
  const auto at = static_cast<std::size_t>(j + QuickTables::second_steps);
  const i128 c = t.second_scale[at];
  const i128 r = quick_multiply(r1, c) + (c - quick_one);
  // ln(1 + r) = r (1 - r (1/2 - r (1/3 - ...))), to 1/10: the next term is
  // below 2^-140.
  i128 acc = t.reciprocal[10];
  for (std::size_t n = 9; n >= 1; --n) acc = t.reciprocal[n] - quick_multiply(r, acc);
  const i128 ln = quick_multiply(r, acc);
  // log2 m, |l| < 1 + a little
  const i128 l = quick_multiply(ln, t.log2e) + t.log2_of[i] + t.second_log2[at];

  // log2 x = k + l, as a magnitude and a sign.
  bool negative;
  Fixed log_x;
  const Fixed whole = from_integer(static_cast<std::uint64_t>(k < 0 ? -k : k));
  const u128 l_magnitude = static_cast<u128>(l < 0 ? -l : l);
  if (k == 0) {
    log_x = from_quick(l_magnitude);
    negative = l < 0;
  } else if ((k < 0) == (l < 0)) {
    log_x = add(whole, from_quick(l_magnitude));
    negative = k < 0;
  } else {
    log_x = subtract(whole, from_quick(l_magnitude));  // |l| < 1 <= |k|
    negative = k < 0;
  }
  return round_quick(negative != y_negative, uy.exponent - fraction_bits, uy.significand, log_x, out);
}

bool quick_exp2_minus_1(const soft::Unpacked& uf, bool negative, extended& out) {
  // f * 2^124 exact needs |f| >= 2^-61; the quick tables cover |f| < 1/2.
  if (uf.exponent < -quick_bits || uf.exponent > -65) return false;
  const QuickTables& t = quick_tables();
  const i128 magnitude = static_cast<i128>(u128{uf.significand} << (uf.exponent + quick_bits));
  const i128 f = negative ? -magnitude : magnitude;
  // f = j/64 + k/8192 + d with |d| <= 1/16384.
  const i128 half_step = i128{1} << (quick_bits - 7);
  const i128 j = (f + half_step) >> (quick_bits - 6);
  const i128 rest = f - j * (i128{1} << (quick_bits - 6));  // |rest| <= 1/128
  const i128 k = (rest + (i128{1} << (quick_bits - 14))) >> (quick_bits - 13);
  const i128 d = rest - k * (i128{1} << (quick_bits - 13));
  const i128 x = quick_multiply(d, t.ln2);
  // 2^d - 1 = x (1 + x (1/2! + x (1/3! + ...))), to 1/7!: |x| < 2^-14.5, so
  // the next term is below 2^-131.
  i128 acc = t.inverse_factorial[7];
  for (std::size_t n = 6; n >= 1; --n) acc = t.inverse_factorial[n] + quick_multiply(x, acc);
  const i128 e = quick_multiply(x, acc);
  // 2^f - 1 = (p - 1) + p (2^d - 1) with p = 2^(j/64) 2^(k/8192)
  const i128 p = quick_multiply(t.exp2_of[static_cast<std::size_t>(j + 32)],
                                t.exp2_second[static_cast<std::size_t>(k + QuickTables::exp2_second_steps)]);
  const i128 result = (p - quick_one) + quick_multiply(p, e);
  const bool result_negative = result < 0;
  const u128 result_magnitude = static_cast<u128>(result_negative ? -result : result);
  return round_quick(result_negative, -fraction_bits, 1, from_quick(result_magnitude), out);
}

}  // namespace

extended y_log2_x(extended y, extended x) {
  if (finite_nonzero(y) && finite_nonzero(x) && !sign_of(x)) {
    extended quick;
    if (quick_y_log2_x(soft::unpack_normalized(y), soft::unpack_normalized(x), sign_of(y), quick))
      return quick;
  }
  return y_log2_x_long(y, x);
}

extended y_log2_x_long(extended y, extended x) {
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
  if (c == ExtendedClass::normal || c == ExtendedClass::subnormal) {
    extended quick;
    if (quick_exp2_minus_1(soft::unpack_normalized(f), sign_of(f), quick)) return quick;
  }
  return exp2_minus_1_long(f);
}

extended exp2_minus_1_long(extended f) {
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

bool power_tables_are_derived() {
  const Constants c = derive_constants();
  return same(c.ln2, carried_constants.ln2) && same(c.log2e, carried_constants.log2e) &&
         same(derive_quick_tables(c), carried_quick_tables);
}

std::string derived_power_tables() {
  const Constants c = derive_constants();
  return tables_text(c, derive_quick_tables(c));
}

const Transcendentals& shared_transcendentals() {
  static constexpr Transcendentals steps{&y_log2_x, &exp2_minus_1};
  return steps;
}

}  // namespace zvenocal
