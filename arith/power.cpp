/*
 * Raises one extended value to the power of another as 2^(y * log2|x|), keeping recent results for
 * each thread. power_steps looks in the memo first; on a miss compute_power sends zeros,
 * infinities and NaNs to special_power and takes the rest through the logarithm and
 * Arithmetic::power_from_log. recall_power only reads that memo, so it finds what power_steps left
 * there earlier on the same thread. Faults are part of the result and are remembered with it.
 */
#include "arith/power.hpp"

#include <array>
#include <cstddef>

#include "arith/extended_core.hpp"

namespace zvenocal {
namespace {

// The classes that decide the special cases: a subnormal counts as zero.
enum class PowerClass : std::uint8_t { positive, negative, zero, plus_infinity, minus_infinity, nan };

PowerClass power_class(extended x) {
  switch (classify(x)) {
    case ExtendedClass::zero:
    case ExtendedClass::subnormal:
      return PowerClass::zero;
    case ExtendedClass::normal:
      return sign_of(x) ? PowerClass::negative : PowerClass::positive;
    case ExtendedClass::infinity:
      return sign_of(x) ? PowerClass::minus_infinity : PowerClass::plus_infinity;
    default:
      return PowerClass::nan;
  }
}

constexpr extended one = make_extended(false, extended_bias, integer_bit);
constexpr extended plus_zero = make_extended(false, 0, 0);

Checked<extended> result(extended value) {
  return {value, ArithFault::none};
}
Checked<extended> fault(ArithFault f) {
  return {f == ArithFault::power_overflow ? soft::infinity(false) : indefinite, f};
}

// Cases where the base or the exponent is not finite and nonzero.
Checked<extended> special_power(PowerClass base, PowerClass exponent) {
  using enum PowerClass;
  // This test has to come before the one for a zero exponent: NaN^0 and (-inf)^0 fault, while 0^0
  // gets past it and gives 1.
  if (base == nan || exponent == nan || base == minus_infinity) return fault(ArithFault::power_domain);
  if (exponent == zero) {
    if (base == plus_infinity) return fault(ArithFault::power_domain);
    return result(one);
  }
  switch (base) {
    case positive:
      // Every positive base, also one below 1, overflows under +inf.
      return exponent == plus_infinity ? fault(ArithFault::power_overflow) : result(plus_zero);
    case negative:
      return fault(ArithFault::power_domain);
    case zero:
      if (exponent == positive || exponent == plus_infinity) return result(plus_zero);
      return fault(ArithFault::power_pole);
    case plus_infinity:
      if (exponent == positive || exponent == plus_infinity) return fault(ArithFault::power_overflow);
      return result(plus_zero);
    default:
      return fault(ArithFault::power_domain);
  }
}

// For a negative base: whether the exponent is an integer below 2^64 in
// magnitude, and whether it is odd.
struct IntegerTest {
  bool integer;
  bool odd;
};

// Reads the value as significand * 2^exponent with the significand's top bit set. For 3.0 the
// exponent is -62: the low 62 bits are zero, so it is an integer, and bit 62 is 1, so it is odd.
// For 2.5 bit 61 is set, so it is no integer.
IntegerTest integer_test(extended y) {
  const soft::Unpacked u = soft::unpack_normalized(y);
  if (u.exponent > 0) return {false, false};  // 2^64 and beyond
  if (u.exponent == 0) return {true, (u.significand & 1) != 0};
  // This also keeps the shifts below within 1 to 63; a shift by 64 would be undefined.
  if (u.exponent <= -64) return {false, false};  // below 1 in magnitude
  const int fraction = -u.exponent;
  const std::uint64_t below = u.significand & ((std::uint64_t{1} << fraction) - 1);
  return {below == 0, (u.significand >> fraction & 1) != 0};
}

bool below_half_limit(extended v) {
  constexpr extended limit = make_extended(false, extended_bias + 14, 0xFFFF000000000000);  // 32767.5
  return soft::compare(absolute(v), limit) < 0;
}

}  // namespace

namespace {

Checked<extended> compute_power(const Arithmetic& arithmetic, extended base, extended exponent,
                                const Transcendentals& steps) {
  const PowerClass base_class = power_class(base);
  const PowerClass exponent_class = power_class(exponent);
  const bool general = (base_class == PowerClass::positive || base_class == PowerClass::negative) &&
                       (exponent_class == PowerClass::positive || exponent_class == PowerClass::negative);
  if (!general) return special_power(base_class, exponent_class);

  bool negate = false;
  if (base_class == PowerClass::negative) {
    const IntegerTest test = integer_test(exponent);
    if (!test.integer) return fault(ArithFault::power_domain);
    negate = test.odd;
  }

  // The sign is settled by now, so (-2)^3 goes on as 2^3 with negate set and ends as -8.
  const extended v = steps.y_log2_x(exponent, absolute(base));
  if (!below_half_limit(v)) {
    if (sign_of(v)) return result(plus_zero);
    return fault(ArithFault::power_overflow);
  }

  // A v below the limit can still be too large: 20000 passes, yet 2^20000 is beyond the format, so
  // the overflow is turned into power_overflow here.
  const Checked<extended> r = arithmetic.power_from_log(v, steps.exp2_minus_1);
  if (r.fault == ArithFault::overflow) return fault(ArithFault::power_overflow);
  return result(negate ? negated(r.value) : r.value);
}

// power is a pure function of its operands, and the program asks for the same
// few again and again (Q^2 three times a pass, 10^6 and 10^-12 every pass):
// the last results are kept, so the slow exact steps run once for each.
struct PowerMemo {
  struct Entry {
    const Arithmetic* arithmetic = nullptr;
    const Transcendentals* steps = nullptr;
    extended base{};
    extended exponent{};
    Checked<extended> value{};
  };
  static constexpr std::size_t size = 8;
  std::array<Entry, size> entries{};
};

// Storing and recalling must agree on this slot. Pairs that share one merely displace each other,
// since the whole key is compared before a value is used.
std::size_t memo_slot(extended base, extended exponent) {
  std::uint64_t h = base.significand ^ (std::uint64_t{base.sign_exponent} << 48) ^
                    (exponent.significand * 0x9E3779B97F4A7C15ull) ^ exponent.sign_exponent;
  h ^= h >> 29;
  return static_cast<std::size_t>(h % PowerMemo::size);
}

}  // namespace

// Splits v into an integer n and a remainder f, then scales 2^f by 2^n. With rounding to nearest,
// 2.75 gives n = 3 and f = -0.25; exp2_minus_1 sees only |f|, so 2^0.25, about 1.189, is inverted
// to 0.841, and times 8 that is 6.727.
Checked<extended> Arithmetic::power_from_log(extended v, extended (*exp2_minus_1)(extended)) const {
  const Checked<extended> n = round_to_integer(v);
  const Checked<extended> f = subtract(v, n.value);
  Checked<extended> r = add(one, exp2_minus_1(absolute(f.value)));
  if (sign_of(f.value) && classify(f.value) != ExtendedClass::zero) r = divide(one, r.value);
  if (classify(n.value) != ExtendedClass::zero) {
    r = scale(r.value, n.value);
    if (r.fault == ArithFault::overflow) return r;
  }
  return {r.value, ArithFault::none};
}

namespace {
// The last results, one memo for each thread.
thread_local PowerMemo memo;
}  // namespace

Checked<extended> power_steps(const Arithmetic& arithmetic, extended base, extended exponent,
                              const Transcendentals& steps) {
  PowerMemo::Entry& e = memo.entries[memo_slot(base, exponent)];
  // The arithmetic and the steps are matched by address, and an unused entry's null pointers match
  // no call.
  if (e.arithmetic == &arithmetic && e.steps == &steps && e.base == base && e.exponent == exponent)
    return e.value;
  const Checked<extended> value = compute_power(arithmetic, base, exponent, steps);
  e = {&arithmetic, &steps, base, exponent, value};
  return value;
}

// Computes nothing: a miss returns false and leaves out untouched. Only results made with
// shared_transcendentals() are found.
bool recall_power(const Arithmetic& arithmetic, extended base, extended exponent, Checked<extended>& out) {
  const PowerMemo::Entry& e = memo.entries[memo_slot(base, exponent)];
  if (e.arithmetic != &arithmetic || e.steps != &shared_transcendentals() || !(e.base == base) ||
      !(e.exponent == exponent))
    return false;
  out = e.value;
  return true;
}

}  // namespace zvenocal
