// Integer building blocks of the software arithmetic: unpacking, the one
// rounding step every operation ends in, and the x87 rules for NaN operands.
#pragma once

#include <cstdint>

#include "arith/extended.hpp"

namespace zvenocal::soft {

__extension__ using u128 = unsigned __int128;

// The one place a fault is raised: the first fault of an operation decides.
struct Status {
  ArithFault fault = ArithFault::none;
};
inline void raise(Status& status, ArithFault fault) {
  if (status.fault == ArithFault::none) status.fault = fault;
}

// A finite value as significand * 2^exponent. Subnormals keep their stored
// significand (integer bit clear) at the exponent of the smallest normal.
struct Unpacked {
  bool negative;
  std::int32_t exponent;
  std::uint64_t significand;
};
Unpacked unpack(extended x);
// As unpack, with the significand shifted until bit 63 is set (nonzero only).
Unpacked unpack_normalized(extended x);

int leading_zeros(std::uint64_t x);
int leading_zeros(u128 x);
// x >> count, with every bit shifted out or-ed into bit 0.
u128 shift_right_jam(u128 x, int count);

constexpr extended zero(bool negative) {
  return make_extended(negative, 0, 0);
}
constexpr extended infinity(bool negative) {
  return make_extended(negative, 0x7FFF, integer_bit);
}

// magnitude * 2^exponent, plus a nonzero amount below its last bit when
// `sticky`, rounded once to nearest even at 64 bits with gradual underflow.
// A result beyond the largest finite value raises overflow and gives infinity.
extended round_pack(bool negative, std::int32_t exponent, u128 magnitude, bool sticky, Status& status);

// Results for NaN or unsupported operands, as the unit gives them: an
// unsupported encoding or a signaling NaN raises invalid; the NaN returned is
// quiet.
bool either_nan(extended a, extended b);
extended propagate_nan(extended a, extended b, Status& status);
extended propagate_nan(extended a, Status& status);
// The invalid-operation response: raise, and give the indefinite NaN.
extended invalid_operation(Status& status);

// Exact comparison of two finite or infinite values (not NaN): -1, 0, 1.
int compare(extended a, extended b);

}  // namespace zvenocal::soft
