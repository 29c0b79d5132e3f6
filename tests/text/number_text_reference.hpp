// A slow, plainly correct number text to check the fast one against. It
// writes out the exact decimal expansion of the binary32 value with a
// simple big integer and then applies the display rules one by one to that
// digit string. It shares nothing with the library's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// An unsigned integer in base 10^9, least significant limb first.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint32_t value) {
    limbs_.push_back(value % base);
    if (value >= base) limbs_.push_back(value / base);
  }

  // factor must stay below 2^32 so that limb * factor + carry fits 64 bits.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % base);
      carry = product / base;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % base));
      carry /= base;
    }
  }

  void multiply_power(std::uint32_t factor, int count, std::uint32_t chunk_factor, int chunk) {
    for (; count >= chunk; count -= chunk) multiply(chunk_factor);
    for (; count > 0; --count) multiply(factor);
  }

  std::string to_string() const {
    std::string text = std::to_string(limbs_.back());
    for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
      const std::string part = std::to_string(*it);
      text += std::string(9 - part.size(), '0') + part;
    }
    return text;
  }

 private:
  static constexpr std::uint32_t base = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// The exact magnitude as all its significant digits and the power of ten
// of the last one: magnitude = digits x 10^exponent.
struct Expansion {
  std::string digits;
  int exponent;
};

inline Expansion exact_expansion(std::uint32_t bits) {
  const std::uint32_t exponent_field = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  const std::uint32_t significand = exponent_field == 0 ? fraction : fraction + 0x800000;
  const int binary_exponent = exponent_field == 0 ? -149 : static_cast<int>(exponent_field) - 150;

  BigDecimal number(significand);
  int exponent = 0;
  if (binary_exponent >= 0) {
    number.multiply_power(2, binary_exponent, 1u << 16, 16);
  } else {
    // significand x 2^-k = significand x 5^k x 10^-k
    number.multiply_power(5, -binary_exponent, 1220703125u /* 5^13 */, 13);
    exponent = binary_exponent;
  }
  Expansion result{number.to_string(), exponent};
  while (result.digits.size() > 1 && result.digits.back() == '0') {
    result.digits.pop_back();
    ++result.exponent;
  }
  return result;
}

// Adds one to the last digit of a digit string, carrying to the left; a
// carry out of the first digit puts a new "1" in front.
inline void add_one_at_end(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

inline void drop_trailing_zeros(Expansion& value) {
  while (value.digits.size() > 1 && value.digits.back() == '0') {
    value.digits.pop_back();
    ++value.exponent;
  }
}

// Digits and exponent after the two roundings, 16 digits and then 7.
inline Expansion display_expansion(std::uint32_t bits) {
  if ((bits & 0x7FFFFFFF) == 0) return {"0", 0};
  Expansion value = exact_expansion(bits);

  // Sixteen digits, half up on the 17th whatever follows it.
  if (value.digits.size() > 16) {
    const bool up = value.digits[16] >= '5';
    value.exponent += static_cast<int>(value.digits.size()) - 16;
    value.digits.resize(16);
    if (up) {
      add_one_at_end(value.digits);
      if (value.digits.size() == 17) {
        value.digits.pop_back();
        ++value.exponent;
      }
    }
  }
  drop_trailing_zeros(value);

  // Seven digits, decided by the 8th digit alone; a digit that becomes ten
  // leaves the string and the carry moves on to the one before it.
  if (value.digits.size() > 7) {
    const char eighth = value.digits[7];
    value.exponent += static_cast<int>(value.digits.size()) - 7;
    value.digits.resize(7);
    if (eighth >= '5') {
      bool carry = true;
      while (carry && !value.digits.empty()) {
        if (value.digits.back() == '9') {
          value.digits.pop_back();
          ++value.exponent;
        } else {
          ++value.digits.back();
          carry = false;
        }
      }
      if (carry) value.digits = '1';
    }
  }
  drop_trailing_zeros(value);
  return value;
}

inline std::string number_text(std::uint32_t bits) {
  const bool negative = (bits & 0x80000000) != 0;
  if ((bits & 0x7F800000) == 0x7F800000) {
    if ((bits & 0x7FFFFF) == 0) return negative ? "-1.#INF " : " 1.#INF ";
    if (bits == 0xFFC00000) return "-1.#IND ";
    return negative ? "-1.#NAN " : " 1.#NAN ";
  }
  const Expansion value = display_expansion(bits);
  const std::string& d = value.digits;
  const int n = static_cast<int>(d.size());
  const int e = value.exponent;

  std::string body;
  if (e >= -7 && e + n <= 7) {
    const int k = e + n;
    if (k >= n) {
      body = d + std::string(static_cast<std::size_t>(k - n), '0');
    } else if (k > 0) {
      body = d.substr(0, static_cast<std::size_t>(k)) + "." + d.substr(static_cast<std::size_t>(k));
    } else {
      body = '.' + std::string(static_cast<std::size_t>(-k), '0') + d;
    }
  } else {
    body = d.substr(0, 1);
    if (n > 1) body += '.' + d.substr(1);
    const int p = e + n - 1;
    body += p >= 0 ? "E+" : "E-";
    const std::string magnitude = std::to_string(p >= 0 ? p : -p);
    body += magnitude.size() < 2 ? "0" + magnitude : magnitude;
  }
  const bool zero = d == "0";
  return (negative && !zero ? "-" : " ") + body + " ";
}

}  // namespace reference
