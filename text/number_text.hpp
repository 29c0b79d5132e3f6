// The text a single-precision value is shown as: a sign position, the value
// with at most 7 significant digits in fixed or exponent notation, and one
// trailing blank. A pure function of the value's 32 bits; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zvenocal {

// A finite non-zero value as d1..dn x 10^exponent: `digits` holds d1..dn as
// an integer without trailing zeros (1 to 7 digits), `count` is n. Zero is
// digits 0, count 1, exponent 0. The sign is not part of it.
struct DecimalDigits {
  std::uint32_t digits;
  std::uint8_t count;
  std::int16_t exponent;
};

// The 7 digits shown for a finite binary32 pattern: first the exact value
// rounded half up to 16 significant digits, then those rounded to 7 by the
// 8th digit alone. Non-finite patterns must not be passed.
DecimalDigits display_digits(std::uint32_t bits);

struct NumberText {
  char bytes[16];
  std::uint8_t length;
  std::string_view view() const { return {bytes, length}; }
};

// The full text, sign position and trailing blank included (3 to 14 bytes);
// infinities and NaNs give the fixed 8-byte texts such as " 1.#INF ".
NumberText number_text(std::uint32_t bits);
NumberText number_text(float value);
// The same text written at `to`, which has room for 16 bytes (those after
// the text may be written too); returns its length. Written where it is to
// stay, the text is never read back as a whole straight after its bytes
// were stored one piece at a time, which the processor does slowly.
std::size_t write_number_text(std::uint32_t bits, char* to);

}  // namespace zvenocal
