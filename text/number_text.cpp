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

constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}

constexpr auto digit_pairs = make_digit_pairs();

char* write_digits(char* out, std::uint32_t digits, int count) {
  int i = count;
  while (i >= 2) {
    const std::size_t pair = 2 * (digits % 100);
    digits /= 100;
    i -= 2;
    out[i] = digit_pairs[pair];
    out[i + 1] = digit_pairs[pair + 1];
  }
  if (i == 1) out[0] = static_cast<char>('0' + digits);
  return out + count;
}

char* write_zeros(char* out, int count) {
  std::memset(out, '0', static_cast<std::size_t>(count));
  return out + count;
}

NumberText fixed_text(const char* text) {
  NumberText result{};
  std::memcpy(result.bytes, text, 8);
  result.length = 8;
  return result;
}

}  // namespace

DecimalDigits display_digits(std::uint32_t bits) {
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  if (biased == 0 && fraction == 0) return {0, 1, 0};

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
  std::uint32_t seven = static_cast<std::uint32_t>(sixteen / 1'000'000'000u);
  const auto eighth = static_cast<std::uint32_t>((sixteen / 100'000'000u) % 10);
  if (eighth >= 5) {
    ++seven;
    if (seven == pow10_u32[7]) {
      seven = pow10_u32[6];
      ++p;
    }
  }

  int count = 7;
  while (seven % 10 == 0) {
    seven /= 10;
    --count;
  }
  return {seven, static_cast<std::uint8_t>(count), static_cast<std::int16_t>(p - count + 1)};
}

NumberText number_text(std::uint32_t bits) {
  const bool negative = (bits >> 31) != 0;
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    if ((bits & 0x7FFFFFu) == 0) return fixed_text(negative ? "-1.#INF " : " 1.#INF ");
    if (bits == 0xFFC00000u) return fixed_text("-1.#IND ");
    return fixed_text(negative ? "-1.#NAN " : " 1.#NAN ");
  }

  const DecimalDigits d = display_digits(bits);
  const int n = d.count;
  const int e = d.exponent;

  NumberText result{};
  char* out = result.bytes;
  // Zero keeps a blank sign position whatever its sign bit says.
  *out++ = negative && d.digits != 0 ? '-' : ' ';

  if (e >= -7 && e + n <= 7) {
    const int before_point = e + n;
    if (before_point >= n) {
      out = write_digits(out, d.digits, n);
      out = write_zeros(out, before_point - n);
    } else if (before_point > 0) {
      out = write_digits(out, d.digits / pow10_u32[n - before_point], before_point);
      *out++ = '.';
      out = write_digits(out, d.digits % pow10_u32[n - before_point], n - before_point);
    } else {
      *out++ = '.';
      out = write_zeros(out, -before_point);
      out = write_digits(out, d.digits, n);
    }
  } else {
    out = write_digits(out, d.digits / pow10_u32[n - 1], 1);
    if (n > 1) {
      *out++ = '.';
      out = write_digits(out, d.digits % pow10_u32[n - 1], n - 1);
    }
    *out++ = 'E';
    const int p = e + n - 1;
    *out++ = p < 0 ? '-' : '+';
    const auto magnitude = static_cast<std::uint32_t>(p < 0 ? -p : p);
    out = write_digits(out, magnitude, magnitude >= 100 ? 3 : 2);
  }
  *out++ = ' ';
  result.length = static_cast<std::uint8_t>(out - result.bytes);
  return result;
}

NumberText number_text(float value) {
  return number_text(zvenocal::bit_cast<std::uint32_t>(value));
}

}  // namespace zvenocal
