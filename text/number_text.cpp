#include "text/number_text.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "arith/bit_cast.hpp"

namespace zvenocal {

namespace {

__extension__ typedef unsigned __int128 u128;

// 5^k exactly, k = 0..61, as three 64-bit limbs (low first). 61 is the
// largest power the smallest subnormal needs; 5^61 takes 143 bits.
struct Limbs3 {
  std::uint64_t limb[3];
};

constexpr int max_pow5 = 61;

constexpr std::array<Limbs3, max_pow5 + 1> make_pow5_table() {
  std::array<Limbs3, max_pow5 + 1> table{};
  Limbs3 value{{1, 0, 0}};
  for (int k = 0; k <= max_pow5; ++k) {
    table[static_cast<std::size_t>(k)] = value;
    std::uint64_t carry = 0;
    for (auto& limb : value.limb) {
      const u128 product = static_cast<u128>(limb) * 5 + carry;
      limb = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
  }
  return table;
}

constexpr auto pow5_table = make_pow5_table();

constexpr std::uint64_t pow10_16 = 10'000'000'000'000'000ULL;

// floor(e * log10(2)), exact for |e| far beyond the binary32 range.
constexpr int floor_log10_pow2(int e) {
  return (e * 315653) >> 20;
}

// floor(m * 2^shift * 10^k) for the one case the caller knows fits in 64
// bits. Every step is exact, so the floor is the floor of the true value.
std::uint64_t scaled_floor(std::uint32_t m, int shift, int k) {
  if (k >= 0) {
    const Limbs3& p5 = pow5_table[static_cast<std::size_t>(k)];
    const int s = shift + k;
    // Most values shown: 5^k in one limb, m * 5^k below 2^88, a fraction.
    if (k <= 27 && s < 0 && s > -128)
      return static_cast<std::uint64_t>((static_cast<u128>(m) * p5.limb[0]) >> -s);
    if (s >= 0) {
      // An integer value: m * 5^k is below 2^64 here.
      return static_cast<std::uint64_t>(static_cast<u128>(m) * p5.limb[0]) << s;
    }
    const u128 lo = static_cast<u128>(m) * p5.limb[0];
    const u128 mid = static_cast<u128>(m) * p5.limb[1] + static_cast<std::uint64_t>(lo >> 64);
    const std::uint64_t hi = m * p5.limb[2] + static_cast<std::uint64_t>(mid >> 64);
    const std::uint64_t p0 = static_cast<std::uint64_t>(lo);
    const std::uint64_t p1 = static_cast<std::uint64_t>(mid);
    const int r = -s;
    if (r >= 128) return hi >> (r - 128);
    if (r >= 64) return static_cast<std::uint64_t>(((static_cast<u128>(hi) << 64) | p1) >> (r - 64));
    return static_cast<std::uint64_t>(((static_cast<u128>(p1) << 64) | p0) >> r);
  }
  // Values of 10^17 and more: m * 2^shift / 10^-k = m * 2^(shift+k) / 5^-k,
  // and shift + k is positive there (the value is far above 2^24).
  const int j = -k;
  const std::uint64_t divisor = pow5_table[static_cast<std::size_t>(j)].limb[0];
  return static_cast<std::uint64_t>((static_cast<u128>(m) << (shift - j)) / divisor);
}

constexpr std::uint32_t pow10_u32[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The eight digits of `x` < 10^8 as ASCII, the first digit in the lowest
// byte: the halves, quarters and digits split in parallel lanes of one word
// (each quotient by multiplying with a rounded-up reciprocal, exact for the
// lane's range).
std::uint64_t ascii_digits8(std::uint32_t x) {
  const std::uint64_t halves = (x / 10000) | (std::uint64_t{x % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t digits = tens | ((pairs - 10 * tens) << 8);
  return digits + 0x3030303030303030ULL;
}

// The eight bytes of `word` at `to`, the lowest first.
inline void store8(char* to, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &word, 8);
  } else {
    for (int k = 0; k < 8; ++k) to[k] = static_cast<char>(word >> (8 * k));
  }
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030ULL;

// The 7 digits shown, trailing zeros kept (10^6 to 10^7 - 1; 0 for zero),
// and the decimal exponent of the first.
struct SevenDigits {
  std::uint32_t seven;
  int exponent;
};

SevenDigits seven_digits(std::uint32_t bits) {
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  if (biased == 0 && fraction == 0) return {0, 0};

  const std::uint32_t m = biased == 0 ? fraction : (fraction | 0x800000u);
  const int q = biased == 0 ? -149 : biased - 150;
  const int log2_floor = (31 - std::countl_zero(m)) + q;

  // The decimal exponent p of the leading digit is this estimate or one more.
  // Scaling to 17 or 18 integer digits and keeping twice the value leaves
  // enough to tell the two apart and to round half up at the 17th digit.
  const int p_guess = floor_log10_pow2(log2_floor);
  const std::uint64_t twice_scaled = scaled_floor(m, q + 1, 16 - p_guess);

  int p = p_guess;
  std::uint64_t twice16;  // floor(2 * |x| * 10^(15 - p))
  if (twice_scaled >= 2 * pow10_16 * 10) {
    twice16 = twice_scaled / 100;
    ++p;
  } else {
    twice16 = twice_scaled / 10;
  }
  // Half up at the 17th digit: floor(v + 1/2) = floor((floor(2v) + 1) / 2).
  std::uint64_t sixteen = (twice16 + 1) / 2;
  if (sixteen == pow10_16) {
    sixteen /= 10;
    ++p;
  }

  // Seven digits, decided by the 8th alone.
  const auto eight = static_cast<std::uint32_t>(sixteen / 100'000'000u);
  std::uint32_t seven = eight / 10;
  if (eight - 10 * seven >= 5) {
    ++seven;
    if (seven == pow10_u32[7]) {
      seven = pow10_u32[6];
      ++p;
    }
  }
  return {seven, p};
}

}  // namespace

DecimalDigits display_digits(std::uint32_t bits) {
  const SevenDigits s = seven_digits(bits);
  if (s.seven == 0) return {0, 1, 0};
  std::uint32_t seven = s.seven;
  int count = 7;
  while (seven % 10 == 0) {
    seven /= 10;
    --count;
  }
  return {seven, static_cast<std::uint8_t>(count), static_cast<std::int16_t>(s.exponent - count + 1)};
}

std::size_t write_number_text(std::uint32_t bits, char* to) {
  const bool negative = (bits >> 31) != 0;
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    const char* text = (bits & 0x7FFFFFu) == 0 ? (negative ? "-1.#INF " : " 1.#INF ")
                       : bits == 0xFFC00000u   ? "-1.#IND "
                       : negative              ? "-1.#NAN "
                                               : " 1.#NAN ";
    std::memcpy(to, text, 8);
    return 8;
  }

  const SevenDigits s = seven_digits(bits);
  // Zero keeps a blank sign position whatever its sign bit says.
  if (s.seven == 0) {
    std::memcpy(to, " 0 ", 3);
    return 3;
  }
  to[0] = negative ? '-' : ' ';
  char* const out = to + 1;

  // d1..d7 and a 0, first in the lowest byte; n digits without the trailing
  // zeros (the last byte that is not '0'). Every store below is of 8 bytes
  // and ends within the 16 of the text.
  const std::uint64_t digits = ascii_digits8(s.seven * 10);
  const int n = (63 - std::countl_zero(digits ^ ascii_zeros)) / 8 + 1;
  const int p = s.exponent;
  const int before_point = p + 1;
  int length = 0;  // after the sign position, without the trailing blank
  // Fixed notation while the digits stay within 7 places of the point:
  // exponent p - n + 1 from -7, and at most 7 places before the point.
  if (p <= 6 && p >= n - 8) {
    if (before_point >= n) {
      // An integer; the zeros up to the point are digits' own trailing zeros.
      store8(out, digits);
      length = before_point;
    } else if (before_point > 0) {
      store8(out, digits);
      store8(out + before_point + 1, digits >> (8 * before_point));
      out[before_point] = '.';
      length = n + 1;
    } else {
      out[0] = '.';
      store8(out + 1, ascii_zeros);
      store8(out + 1 - before_point, digits);
      length = 1 - before_point + n;
    }
  } else {
    out[0] = static_cast<char>(digits);
    length = 1;
    if (n > 1) {
      out[1] = '.';
      store8(out + 2, digits >> 8);
      length = n + 1;
    }
    out[length++] = 'E';
    out[length++] = p < 0 ? '-' : '+';
    auto magnitude = static_cast<std::uint32_t>(p < 0 ? -p : p);
    if (magnitude >= 100) {
      out[length++] = static_cast<char>('0' + magnitude / 100);
      magnitude %= 100;
    }
    out[length++] = static_cast<char>('0' + magnitude / 10);
    out[length++] = static_cast<char>('0' + magnitude % 10);
  }
  out[length] = ' ';
  return static_cast<std::size_t>(length + 2);
}

NumberText number_text(std::uint32_t bits) {
  NumberText result{};
  result.length = static_cast<std::uint8_t>(write_number_text(bits, result.bytes));
  return result;
}

NumberText number_text(float value) {
  return number_text(zvenocal::bit_cast<std::uint32_t>(value));
}

}  // namespace zvenocal
