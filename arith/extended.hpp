// The 80-bit working format and the arithmetic done in it.
//
// Every intermediate value of a statement is an `extended`; a statement rounds
// its one result into a `single` with store_single. The arithmetic is pure: an
// operation that faults returns the fault beside its value, and the caller turns
// it into the run-time error whose number error_number gives.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <span>

namespace zvenocal {

// Bit layout of the x87 double-extended format: a 64-bit significand with an
// explicit integer bit (bit 63) and 1 sign bit above a 15-bit exponent biased
// by 16383. Equality compares bits, so +0 and -0 differ and a NaN equals itself.
struct extended {
  std::uint64_t significand;
  std::uint16_t sign_exponent;

  friend bool operator==(extended, extended) = default;
};

inline constexpr std::uint16_t extended_bias = 16383;
inline constexpr std::uint16_t extended_max_exponent = 0x7FFF;
inline constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;

constexpr bool sign_of(extended x) {
  return (x.sign_exponent & 0x8000) != 0;
}
constexpr std::uint16_t exponent_field(extended x) {
  return static_cast<std::uint16_t>(x.sign_exponent & 0x7FFF);
}
constexpr extended make_extended(bool negative, std::uint16_t exponent, std::uint64_t significand) {
  return {significand, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent & 0x7FFF))};
}
constexpr extended negated(extended x) {
  return {x.significand, static_cast<std::uint16_t>(x.sign_exponent ^ 0x8000)};
}
constexpr extended absolute(extended x) {
  return {x.significand, static_cast<std::uint16_t>(x.sign_exponent & 0x7FFF)};
}

// `unsupported` covers the encodings the 387 and later refuse as operands:
// a nonzero exponent with the integer bit clear (unnormals, pseudo-infinities,
// pseudo-NaNs). A zero exponent with the integer bit set (pseudo-denormal) is
// accepted and counts as subnormal.
enum class ExtendedClass : std::uint8_t {
  zero,
  subnormal,
  normal,
  infinity,
  quiet_nan,
  signaling_nan,
  unsupported
};
ExtendedClass classify(extended x);
bool is_nan(extended x);  // quiet, signaling or unsupported

// The quiet NaN the unit produces for an invalid operation.
inline constexpr extended indefinite = make_extended(true, 0x7FFF, 0xC000000000000000);

enum class ArithFault : std::uint8_t {
  none,
  invalid,         // 0/0, inf-inf, 0*inf, a signaling NaN or unsupported operand
  divide_by_zero,  // a finite nonzero value divided by zero
  overflow,        // a result beyond the range of its format
  negative_sqrt,   // square root of a value below zero
  power_domain,    // negative base with a non-integer exponent, and the like
  power_pole,      // zero raised to a negative exponent
  power_overflow,  // power whose result is beyond the extended range
};

// The run-time error number that ends the program for a fault; 0 for none.
int error_number(ArithFault fault);

template <class T>
struct Checked {
  T value;
  ArithFault fault;
};

// One statement's formula: steps over a small stack of extended values, in
// the order of the formula, ending in the store of its one result. A load
// pushes a single widened; an operation takes its operands from the top (a
// binary one: the value below op the top, or for divide_reversed top / below)
// and leaves its result there; power raises the top to the single it names.
enum class FormulaOp : std::uint8_t {
  load,
  add,
  subtract,
  multiply,
  divide,
  divide_reversed,
  square_root,
  power
};
struct FormulaStep {
  FormulaOp op;
  const float* operand = nullptr;  // load: the value; power: the exponent
};
// The most values a formula keeps on its stack at once.
inline constexpr std::size_t formula_depth = 8;

struct FormulaResult {
  float value;  // the stored single; +0 after a fault
  ArithFault fault;
  // The step that faulted, or the number of steps when the store did.
  std::size_t failed_step;
};

// One way of carrying out the arithmetic. Both back-ends give the same bits and
// the same faults for every operand. On a fault the value is what the unit's
// masked response would be (an infinity or the indefinite NaN), except for
// store_single, which then gives +0: a fault never leaves a NaN or an infinity
// for a variable.
class Arithmetic {
 public:
  virtual ~Arithmetic() = default;
  virtual const char* name() const = 0;  // "hardware" / "software"

  virtual extended widen(float value) const = 0;   // exact; a NaN comes back quiet
  virtual extended widen(double value) const = 0;  // exact; a NaN comes back quiet

  // Each rounds the exact result once to 64 bits, to nearest, ties to even,
  // with gradual underflow; underflow and inexact results are silent.
  virtual Checked<extended> add(extended a, extended b) const = 0;
  virtual Checked<extended> subtract(extended a, extended b) const = 0;
  virtual Checked<extended> multiply(extended a, extended b) const = 0;
  virtual Checked<extended> divide(extended a, extended b) const = 0;
  virtual Checked<extended> square_root(extended x) const = 0;

  // base raised to exponent as 2^(exponent*log2|base|), see power.hpp.
  virtual Checked<extended> power(extended base, extended exponent) const = 0;

  // x rounded once to binary32 (nearest, ties to even, subnormals kept).
  // |x| >= 2^128 - 2^103 and infinities give overflow, NaNs invalid.
  virtual Checked<float> store_single(extended x) const = 0;

  // The two steps power needs besides the basic operations.
  // x rounded to an integer, ties to even, keeping the sign of a zero.
  virtual Checked<extended> round_to_integer(extended x) const = 0;
  // x times 2^n for an integer-valued n (|n| below 2^31), exact unless the
  // result leaves the normal range.
  virtual Checked<extended> scale(extended x, extended n) const = 0;

  // The steps of power after v = exponent*log2|base| (|v| below 32767.5):
  // n = v rounded to nearest even, f = v - n, r = 1 + (2^|f| - 1) with the
  // given 2^x - 1 step, inverted when f < 0, then scaled by 2^n; a scaling
  // beyond the extended range is an overflow. This one does them with the
  // operations above; a back-end may do the same in one go.
  virtual Checked<extended> power_from_log(extended v, extended (*exp2_minus_1)(extended)) const;

  // A whole formula and the store of its result: the same operations, the
  // same bits and the first fault with its step, as the operations above
  // called one by one. A back-end may do it in one go; this one does exactly
  // that, step by step. The stack must not grow beyond formula_depth.
  virtual FormulaResult evaluate(std::span<const FormulaStep> steps) const;

  // The same formula on bounds of its values, with each power of exponent 2
  // bounded by a product instead of computed (see formula_bounded.hpp): true
  // with the stored single when the bounds decide it, which is then the single
  // evaluate gives with no fault; false when the exact way has to decide.
  virtual bool evaluate_bounded(std::span<const FormulaStep> steps, float& value) const;
};

const Arithmetic& software_arithmetic();
// nullptr where long double is not the x87 format driven by x87 instructions.
const Arithmetic* hardware_arithmetic();
// The start-up choice: software when a "NO87=" entry was found, else the
// hardware unit where there is one.
const Arithmetic& choose_arithmetic(bool no87_entry);

// x rounded once to binary64 (nearest, ties to even); for showing a value.
double to_double(extended x);

#if LDBL_MANT_DIG == 64
// The same bits as the native long double, where that is the x87 format.
inline extended from_long_double(long double value) {
  extended x{};
  std::memcpy(&x.significand, &value, sizeof x.significand);
  std::memcpy(&x.sign_exponent, reinterpret_cast<const unsigned char*>(&value) + sizeof x.significand,
              sizeof x.sign_exponent);
  return x;
}
inline long double to_long_double(extended x) {
  long double value = 0;
  std::memcpy(&value, &x.significand, sizeof x.significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof x.significand, &x.sign_exponent,
              sizeof x.sign_exponent);
  return value;
}
#endif

}  // namespace zvenocal
