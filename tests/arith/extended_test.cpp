// The basic operations and store_single on each back-end, from tables of the
// cases that decide rounding, signed zeros, underflow and faults.
#include "arith/extended.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/arith_cases.hpp"

namespace {

using zvenocal::ArithFault;
using zvenocal::Checked;
using zvenocal::extended;
using zvenocal::make_extended;

// Checks each back-end against results worked out beforehand. Small builders turn powers of two,
// integers and the extreme encodings into operands; tables pair them with an expected value and
// fault, and a loop reports each row that differs. Roots and quotients of random operands are
// checked in exact 128-bit integer arithmetic instead, with no second implementation to rely on.
// The tests after them cover fault numbers, the choice of back-end, classification and conversion
// to double, and last come the x87 control word and the exception flags, state that the hardware
// back-end shares with its callers.
constexpr std::uint64_t top = zvenocal::integer_bit;

// e must lie in -16382 to 16383, which gives the normal fields 1 to 0x7FFE; the cast would
// silently cut anything beyond 16 bits.
constexpr extended pow2(int e, bool negative = false) {
  return make_extended(negative, static_cast<std::uint16_t>(16383 + e), top);
}
// (1 + k * 2^-63) * 2^e
constexpr extended near_pow2(int e, std::uint64_t k, bool negative = false) {
  // k counts units in the last place and must stay below 2^63, or the sum wraps. k = top >> 1
  // gives 1.5 * 2^e.
  return make_extended(negative, static_cast<std::uint16_t>(16383 + e), top + k);
}
constexpr extended plus_zero = make_extended(false, 0, 0);
constexpr extended minus_zero = make_extended(true, 0, 0);
// Field 0 has the same scale as field 1, so this is 2^-16382 * 2^-63, or 2^-16445, and the
// subnormals run on into min_normal without a gap.
constexpr extended min_subnormal = make_extended(false, 0, 1);
constexpr extended min_normal = make_extended(false, 1, top);
constexpr extended max_finite = make_extended(false, 0x7FFE, ~std::uint64_t{0});
constexpr extended plus_inf = make_extended(false, 0x7FFF, top);
constexpr extended minus_inf = make_extended(true, 0x7FFF, top);
constexpr extended quiet_nan = make_extended(false, 0x7FFF, 0xC000000000000005);
// Bit 62 tells the two kinds of NaN apart. Setting it here gives exactly quiet_nan, so the tables
// can expect that constant wherever a signaling NaN is made quiet and its low bits must survive.
constexpr extended signaling_nan = make_extended(false, 0x7FFF, 0x8000000000000005);

// A small integer, exactly.
extended integer(int n) {
  // Zero has no leading one to shift up to bit 63, and a shift by 64 would be undefined.
  if (n == 0) return plus_zero;
  const auto m = static_cast<std::uint64_t>(n < 0 ? -n : n);
  const int shift = std::countl_zero(m);
  // For 21, m has 59 leading zeros, so the field is 16383 + 4 and the significand 21 << 59: 1.3125
  // * 2^4.
  return make_extended(n < 0, static_cast<std::uint16_t>(16383 + 63 - shift), m << shift);
}

// Results are compared through this text, which tells -0 from +0, lets equal NaNs match and shows
// the exact bits when a check fails.
std::string show(extended x) {
  return arith_cases::hex(x);
}

using arith_cases::Backend;
// Runs each Backend test below once for software and once for hardware.
INSTANTIATE_FOR_BOTH_BACKENDS(Backend);

enum class Op { add, subtract, multiply, divide };

// One table row. The expected value counts even when a fault is expected: 5 / 0 must both report
// the fault and give +inf.
struct BinaryCase {
  const char* why;
  Op op;
  extended a;
  extended b;
  extended expected;
  ArithFault fault;
};

Checked<extended> run(const zvenocal::Arithmetic& arith, Op op, extended a, extended b) {
  switch (op) {
    case Op::add:
      return arith.add(a, b);
    case Op::subtract:
      return arith.subtract(a, b);
    case Op::multiply:
      return arith.multiply(a, b);
    case Op::divide:
      return arith.divide(a, b);
  }
  // Not reached for the four values of Op.
  return {};
}

// Uses checks that do not stop the test, so one run shows all the rows that fail, each with its
// reason.
void check_table(const zvenocal::Arithmetic& arith, const std::vector<BinaryCase>& table) {
  for (const BinaryCase& c : table) {
    const Checked<extended> r = run(arith, c.op, c.a, c.b);
    EXPECT_EQ(show(r.value), show(c.expected)) << c.why;
    EXPECT_EQ(r.fault, c.fault) << c.why;
  }
}

constexpr ArithFault none = ArithFault::none;

// Exact cancellation gives +0 whatever the order of the operands, while -0 survives where both
// parts are negative zeros: -0 - +0 is the same sum as -0 + -0.
TEST_P(Backend, SignedZerosAndExactCancellation) {
  check_table(arith(),
              {
                  {"x - x is +0", Op::subtract, integer(5), integer(5), plus_zero, none},
                  {"-x + x is +0", Op::add, integer(-5), integer(5), plus_zero, none},
                  {"-0 + -0 keeps the sign", Op::add, minus_zero, minus_zero, minus_zero, none},
                  {"+0 + -0 is +0", Op::add, plus_zero, minus_zero, plus_zero, none},
                  {"-0 - +0 is -0", Op::subtract, minus_zero, plus_zero, minus_zero, none},
                  {"-0 times a positive", Op::multiply, minus_zero, integer(5), minus_zero, none},
                  {"-0 divided by a positive", Op::divide, minus_zero, integer(5), minus_zero, none},
                  {"subnormals cancel to +0", Op::subtract, min_subnormal, min_subnormal, plus_zero, none},
              });
}

// The last place of 1 is 2^-63, so adding 2^-64 is a tie. Just below 1 the spacing halves: 1 -
// 2^-65 lies midway between 1 - 2^-64, whose significand is all ones and thus odd, and 1, which is
// even and wins. Adding the tiny excess of near_pow2(-65, 1) to the subtrahend tips it to all
// ones, so the far bits must not be dropped before rounding.
TEST_P(Backend, RoundsToNearestEvenAtSixtyFourBits) {
  check_table(
      arith(),
      {
          {"tie below an even last bit stays", Op::add, pow2(0), pow2(-64), pow2(0), none},
          {"tie above an odd last bit goes up", Op::add, near_pow2(0, 1), pow2(-64), near_pow2(0, 2), none},
          {"just above the tie goes up", Op::add, pow2(0), near_pow2(-64, 1), near_pow2(0, 1), none},
          {"tie just below 1 goes to the even 1", Op::subtract, pow2(0), pow2(-65), pow2(0), none},
          {"a far-away subtrahend leaves 1", Op::subtract, pow2(0), pow2(-200), pow2(0), none},
          {"far bits below a tie decide downwards", Op::subtract, pow2(0), near_pow2(-65, 1),
           make_extended(false, 16382, ~std::uint64_t{0}), none},
          {"3 * 7", Op::multiply, integer(3), integer(7), integer(21), none},
          {"(1+2^-63)^2 drops 2^-126", Op::multiply, near_pow2(0, 1), near_pow2(0, 1), near_pow2(0, 2), none},
          {"(1+2^-32)(1-2^-32) is exact", Op::multiply, near_pow2(0, std::uint64_t{1} << 31),
           make_extended(false, 16382, ~std::uint64_t{0} << 32),
           make_extended(false, 16382, ~std::uint64_t{0}), none},
          {"1/3 rounds up", Op::divide, integer(1), integer(3),
           make_extended(false, 16381, 0xAAAAAAAAAAAAAAAB), none},
          {"2/3 rounds up", Op::divide, integer(2), integer(3),
           make_extended(false, 16382, 0xAAAAAAAAAAAAAAAB), none},
          {"a quotient just below 1", Op::divide, near_pow2(0, 1), near_pow2(0, 2),
           make_extended(false, 16382, 0xFFFFFFFFFFFFFFFE), none},
      });
}

// Results below the normal range are rounded to multiples of 2^-16445 without any fault. In the
// last row the exact product lies midway between the largest subnormal, top - 1, and min_normal;
// the even one is min_normal, so the rounding carries from field 0 into field 1.
TEST_P(Backend, UnderflowIsGradualAndSilent) {
  check_table(
      arith(),
      {
          {"smallest normal minus smallest subnormal", Op::subtract, min_normal, min_subnormal,
           make_extended(false, 0, top - 1), none},
          {"two smallest subnormals", Op::add, min_subnormal, min_subnormal, make_extended(false, 0, 2),
           none},
          {"half the smallest normal", Op::multiply, min_normal, pow2(-1), make_extended(false, 0, top >> 1),
           none},
          {"half the smallest subnormal ties to +0", Op::multiply, min_subnormal, pow2(-1), plus_zero, none},
          {"1.5 smallest subnormals tie to 2", Op::multiply, min_subnormal, near_pow2(0, top >> 1),
           make_extended(false, 0, 2), none},
          {"-0.75 smallest subnormal rounds away from 0", Op::multiply, zvenocal::negated(min_subnormal),
           make_extended(false, 16382, 0xC000000000000000), make_extended(true, 0, 1), none},
          {"smallest normal halved by division", Op::divide, min_normal, integer(2),
           make_extended(false, 0, top >> 1), none},
          {"far below the subnormals gives +0", Op::multiply, min_subnormal, pow2(-100), plus_zero, none},
          {"a tie just below the smallest normal rounds up into it", Op::multiply, min_normal,
           make_extended(false, 16382, ~std::uint64_t{0}), min_normal, none},
      });
}

// A nonzero number over zero gives an infinity whose sign combines the signs of both operands, the
// sign of the zero included. Zero over zero is a different fault with a different value.
TEST_P(Backend, DivisionFaults) {
  const ArithFault dz = ArithFault::divide_by_zero;
  check_table(
      arith(),
      {
          {"5 / 0", Op::divide, integer(5), plus_zero, plus_inf, dz},
          {"-5 / -0", Op::divide, integer(-5), minus_zero, plus_inf, dz},
          {"5 / -0", Op::divide, integer(5), minus_zero, minus_inf, dz},
          {"a subnormal is nonzero", Op::divide, min_subnormal, plus_zero, plus_inf, dz},
          {"0 / 0 is invalid", Op::divide, plus_zero, plus_zero, zvenocal::indefinite, ArithFault::invalid},
          {"-0 / 0 is invalid", Op::divide, minus_zero, plus_zero, zvenocal::indefinite, ArithFault::invalid},
          {"0 / 5 is +0", Op::divide, plus_zero, integer(5), plus_zero, none},
      });
  // The two faults of a zero divisor also map to different error numbers.
  EXPECT_EQ(zvenocal::error_number(arith().divide(integer(5), plus_zero).fault), 11);
  EXPECT_EQ(zvenocal::error_number(arith().divide(plus_zero, minus_zero).fault), 6);
}

// Overflow is reported when finite operands give a result out of range; an infinity that was
// already there passes through without a fault. Likewise a quiet NaN passes silently, while a
// signaling one and an unnormal, with its integer bit clear under a nonzero field, are invalid.
TEST_P(Backend, OverflowAndInvalidOperations) {
  const ArithFault ov = ArithFault::overflow;
  const ArithFault inv = ArithFault::invalid;
  check_table(arith(), {
                           {"max + max", Op::add, max_finite, max_finite, plus_inf, ov},
                           {"max * 2", Op::multiply, max_finite, integer(2), plus_inf, ov},
                           {"-max / 0.5", Op::divide, zvenocal::negated(max_finite), pow2(-1), minus_inf, ov},
                           {"inf - inf", Op::subtract, plus_inf, plus_inf, zvenocal::indefinite, inv},
                           {"inf * 0", Op::multiply, plus_inf, plus_zero, zvenocal::indefinite, inv},
                           {"inf / inf", Op::divide, plus_inf, minus_inf, zvenocal::indefinite, inv},
                           {"inf + 1 stays", Op::add, plus_inf, integer(1), plus_inf, none},
                           {"1 / inf is +0", Op::divide, integer(1), plus_inf, plus_zero, none},
                           {"a quiet NaN passes silently", Op::add, quiet_nan, integer(1), quiet_nan, none},
                           {"a signaling NaN is invalid and comes out quiet", Op::multiply, integer(1),
                            signaling_nan, quiet_nan, inv},
                           {"an unnormal is invalid", Op::add, make_extended(false, 16383, 1), integer(1),
                            zvenocal::indefinite, inv},
                       });
}

struct RootCase {
  const char* why;
  extended x;
  extended expected;
  ArithFault fault;
};

// Any negative operand but -0 faults, even the smallest subnormal and -inf. The smallest subnormal
// is 2^-16445, and since -16445 = 2 * -8223 + 1, its root is sqrt(2) * 2^-8223, with the same
// significand as the root of 2.
TEST_P(Backend, SquareRoot) {
  const extended sqrt2 = make_extended(false, 16383, 0xB504F333F9DE6484);
  const std::vector<RootCase> table = {
      {"4", integer(4), integer(2), none},
      {"2 rounds down", integer(2), sqrt2, none},
      {"smallest subnormal, odd exponent", min_subnormal,
       make_extended(false, 16383 - 8223, 0xB504F333F9DE6484), none},
      {"+0", plus_zero, plus_zero, none},
      {"-0 keeps its sign", minus_zero, minus_zero, none},
      {"+inf", plus_inf, plus_inf, none},
      {"-1", integer(-1), zvenocal::indefinite, ArithFault::negative_sqrt},
      {"a negative subnormal", zvenocal::negated(min_subnormal), zvenocal::indefinite,
       ArithFault::negative_sqrt},
      {"-inf", minus_inf, zvenocal::indefinite, ArithFault::negative_sqrt},
      {"a signaling NaN", signaling_nan, quiet_nan, ArithFault::invalid},
  };
  for (const RootCase& c : table) {
    const Checked<extended> r = arith().square_root(c.x);
    EXPECT_EQ(show(r.value), show(c.expected)) << c.why;
    EXPECT_EQ(r.fault, c.fault) << c.why;
  }
  // A difference that cancels must come out as +0, so that its root is +0 and raises no fault.
  const Checked<extended> difference = arith().subtract(integer(7), integer(7));
  const Checked<extended> root = arith().square_root(difference.value);
  EXPECT_EQ(show(root.value), show(plus_zero));
  EXPECT_EQ(root.fault, none);
  EXPECT_EQ(zvenocal::error_number(arith().square_root(integer(-1)).fault), 5);
}

// Products of two 64-bit significands need 128 bits. The __extension__ keeps pedantic builds from
// warning about the non-standard type.
__extension__ using u128 = unsigned __int128;

// Exact check of a rounded square root r of x (both normal):
// (r - 1/2)^2 < x < (r + 1/2)^2 in units that keep everything integral.
TEST_P(Backend, SquareRootIsCorrectlyRounded) {
  // The fixed seed gives both back-ends the same operands on each run.
  arith_cases::Rng rng(0x5EED0001);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t s = arith_cases::significand(rng);
    const bool odd = rng.coin();
    // An exponent of 0 or 1 covers both parities, which are rooted differently. x lies in [1, 4)
    // and its root in [1, 2); even the largest x, 4 - 2^-62, has a root that rounds to just below
    // 2, so the field checked next is 16383.
    const extended x = make_extended(false, static_cast<std::uint16_t>(16383 + (odd ? 1 : 0)), s);
    const extended r = arith().square_root(x).value;
    ASSERT_EQ(zvenocal::exponent_field(r), 16383) << show(x);
    // x = s * 2^(odd - 63), r = q * 2^-63: compare 4*s*2^(63+odd) with (2q -+ 1)^2, scaled by 1/4.
    const u128 radicand = u128{s} << (odd ? 64 : 63);  // s * 2^(63 + odd) / 1, units of 2^-126
    const u128 q = r.significand;
    // Leaving out the 1/4 keeps both bounds integral. The radicand is an integer, so it exceeds q
    // * q - q + 1/4 exactly when it exceeds q * q - q, and it is below the upper bound when it is
    // at most q * q + q. A tie cannot occur.
    const u128 below = q * q - q;  // (q - 1/2)^2 - 1/4
    const u128 above = q * q + q;  // (q + 1/2)^2 - 1/4
    EXPECT_TRUE(below < radicand && radicand <= above) << show(x) << " -> " << show(r);
  }
}

// Exact check of a rounded quotient q of a / b with significands in
// [2^63, 2^64): |a * 2^d - q * b| <= b / 2, ties to an even q.
TEST_P(Backend, QuotientIsCorrectlyRounded) {
  arith_cases::Rng rng(0x5EED0002);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t sa = arith_cases::significand(rng);
    // A divisor within 2 units of the dividend gives quotients next to 1, where the exponent of
    // the result changes.
    const std::uint64_t sb = rng.percent(30) ? sa + rng.below(5) - 2 : arith_cases::significand(rng);
    // The small offset may step below 2^63 or wrap past 2^64; such a divisor has no integer bit
    // and is no normal number.
    if (sb < top) continue;
    const extended a = make_extended(false, 16383, sa);
    const extended b = make_extended(false, 16383, sb);
    const extended q = arith().divide(a, b).value;
    // When sa is at least sb the quotient has field 16383 and d is 63; when sa is smaller it lies
    // below 1 with field 16382 and d is 64.
    const int d = 16383 + 63 - zvenocal::exponent_field(q);  // a/b = sa/sb, q = sq * 2^(e - 16383 - 63)
    ASSERT_TRUE(d == 63 || d == 64) << show(a) << " / " << show(b);
    const u128 scaled = u128{sa} << d;
    const u128 product = u128{q.significand} * sb;
    // The larger minus the smaller, because an unsigned difference would wrap.
    const u128 error = scaled > product ? scaled - product : product - scaled;
    // The distance is doubled rather than sb halved, which keeps an odd sb exact.
    EXPECT_TRUE(2 * error < sb || (2 * error == sb && (q.significand & 1) == 0))
        << show(a) << " / " << show(b) << " -> " << show(q);
  }
}

// The single is given as bits so that -0 and a particular NaN can be written down exactly.
struct WidenCase {
  const char* why;
  std::uint32_t single_bits;
  extended expected;
};

// Every single has an exact wider form, so there is no fault to check. Subnormal singles become
// normal numbers: bits 0x00000001 give 2^-149. The NaN 0x7F800001 has its lowest fraction bit
// moved to bit 40, and bit 62 is set to make it quiet.
TEST_P(Backend, WidensSinglesExactly) {
  const std::vector<WidenCase> table = {
      {"1", 0x3F800000, integer(1)},
      {"-0", 0x80000000, minus_zero},
      {"smallest subnormal single", 0x00000001, pow2(-149)},
      {"largest subnormal single", 0x007FFFFF, make_extended(false, 16383 - 127, 0xFFFFFE0000000000)},
      {"largest single", 0x7F7FFFFF, make_extended(false, 16383 + 127, 0xFFFFFF0000000000)},
      {"-inf", 0xFF800000, minus_inf},
      {"a signaling NaN comes out quiet", 0x7F800001, make_extended(false, 0x7FFF, 0xC000010000000000)},
  };
  for (const WidenCase& c : table) {
    EXPECT_EQ(show(arith().widen(std::bit_cast<float>(c.single_bits))), show(c.expected)) << c.why;
  }
  // Doubles get the same checks: the smallest subnormal, an ordinary value, and the largest finite
  // one with its 53 leading ones.
  EXPECT_EQ(show(arith().widen(std::bit_cast<double>(std::uint64_t{1}))), show(pow2(-1074)));
  EXPECT_EQ(show(arith().widen(-2.5)), show(make_extended(true, 16384, 0xA000000000000000)));
  EXPECT_EQ(show(arith().widen(std::bit_cast<double>(std::uint64_t{0x7FEFFFFFFFFFFFFF}))),
            show(make_extended(false, 16383 + 1023, 0xFFFFFFFFFFFFF800)));
}

// Whenever a fault is expected the expected bits are 0, even for a negative operand.
struct StoreCase {
  const char* why;
  extended x;
  std::uint32_t expected_bits;
  ArithFault fault;
};

// Unlike overflow, underflow raises no fault: the value goes to the nearest multiple of 2^-149 and
// keeps its sign. The tie at 2^-126 - 2^-150 carries out of the largest subnormal, 0x007FFFFF,
// into 0x00800000. A quiet NaN is invalid here although it passes through an addition silently,
// and an infinity counts as overflow.
TEST_P(Backend, StoreSingleThresholdsAndRounding) {
  const ArithFault ov = ArithFault::overflow;
  const std::vector<StoreCase> table = {
      // The overflow limit is the halfway point 2^128 - 2^103 above the largest single.
      {"3.4028235e38", arith().widen(3.4028235e38), 0x7F7FFFFF, none},
      {"3.4028236e38", arith().widen(3.4028236e38), 0, ov},
      {"exactly 2^128 - 2^103", make_extended(false, 16383 + 127, 0xFFFFFF8000000000), 0, ov},
      {"one ulp below the limit", make_extended(false, 16383 + 127, 0xFFFFFF7FFFFFFFFF), 0x7F7FFFFF, none},
      {"minus the limit", make_extended(true, 16383 + 127, 0xFFFFFF8000000000), 0, ov},
      {"1e40, a huge intermediate", arith().widen(1e40), 0, ov},
      {"far beyond double", make_extended(false, 20000, top), 0, ov},
      // Gradual underflow: multiples of 2^-149, ties to even.
      {"1e-40", arith().widen(1e-40), 0x000116C2, none},
      {"1e-46", arith().widen(1e-46), 0x00000000, none},
      {"-1e-46 keeps the sign", arith().widen(-1e-46), 0x80000000, none},
      {"2^-150 ties to +0", pow2(-150), 0x00000000, none},
      {"just above 2^-150", near_pow2(-150, 1), 0x00000001, none},
      {"3 * 2^-150 ties to 2", near_pow2(-149, top >> 1), 0x00000002, none},
      {"2^-126 - 2^-150 ties to the smallest normal", make_extended(false, 16383 - 127, 0xFFFFFF0000000000),
       0x00800000, none},
      {"just below that tie", make_extended(false, 16383 - 127, 0xFFFFFEFFFFFFFFFF), 0x007FFFFF, none},
      // Normal range.
      {"1 is exact", pow2(0), 0x3F800000, none},
      {"1 + 2^-24 ties to 1", near_pow2(0, std::uint64_t{1} << 39), 0x3F800000, none},
      {"1 + 3*2^-24 ties up", near_pow2(0, std::uint64_t{3} << 39), 0x3F800002, none},
      {"1 + 2^-24 + 2^-63 goes up", near_pow2(0, (std::uint64_t{1} << 39) + 1), 0x3F800001, none},
      {"-0", minus_zero, 0x80000000, none},
      {"+inf", plus_inf, 0, ov},
      {"a quiet NaN", quiet_nan, 0, ArithFault::invalid},
  };
  for (const StoreCase& c : table) {
    const Checked<float> r = arith().store_single(c.x);
    // Comparing bits tells 0x80000000 from 0, which compare equal as floats.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), c.expected_bits) << c.why;
    EXPECT_EQ(r.fault, c.fault) << c.why;
  }
  EXPECT_EQ(zvenocal::error_number(arith().store_single(arith().widen(3.4028236e38)).fault), 6);
}

TEST_P(Backend, HugeIntermediatesStayExtended) {
  // (Q^2 + 1) * R1 / R2 - 1 for Q = 1e20 is about 1e40: no fault until the store.
  const extended q = arith().widen(1.0e20F);
  const extended q2 = arith().multiply(q, q).value;
  // The last place of 1e40 is worth 2^69, so adding and taking away 1 is lost in rounding and t is
  // q2 again.
  const Checked<extended> t = arith().subtract(arith().add(q2, integer(1)).value, integer(1));
  ASSERT_EQ(t.fault, none);
  EXPECT_EQ(arith().store_single(t.value).fault, ArithFault::overflow);
  const Checked<extended> root = arith().square_root(t.value);
  // The root brings the value back to 1e20, and 50 times that fits in a single; a back-end that
  // narrowed intermediates would have failed before this point.
  const Checked<float> stored = arith().store_single(arith().multiply(root.value, integer(50)).value);
  EXPECT_EQ(stored.fault, none);
  EXPECT_EQ(stored.value, 50.0F * 1.0e20F);
}

TEST(Arithmetic, ErrorNumbersOfTheFaults) {
  // Several faults share an error number, so the number cannot tell them apart; the tables above
  // therefore compare the fault itself.
  const std::vector<std::pair<ArithFault, int>> table = {
      {ArithFault::none, 0},       {ArithFault::invalid, 6},        {ArithFault::divide_by_zero, 11},
      {ArithFault::overflow, 6},   {ArithFault::negative_sqrt, 5},  {ArithFault::power_domain, 5},
      {ArithFault::power_pole, 5}, {ArithFault::power_overflow, 6},
  };
  for (const auto& [fault, number] : table) EXPECT_EQ(zvenocal::error_number(fault), number);
}

TEST(Arithmetic, StartUpChoice) {
  // Passing true gives software even on a machine with an x87 unit; passing false gives hardware
  // where there is one.
  EXPECT_STREQ(zvenocal::choose_arithmetic(true).name(), "software");
  const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic();
  EXPECT_STREQ(zvenocal::choose_arithmetic(false).name(), hardware != nullptr ? "hardware" : "software");
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  // On these builds the unit must be found; otherwise the hardware half of the tests would be
  // skipped unnoticed.
  EXPECT_NE(hardware, nullptr);
#endif
}

TEST(Arithmetic, ClassifiesEveryEncoding) {
  using zvenocal::ExtendedClass;
  EXPECT_EQ(zvenocal::classify(minus_zero), ExtendedClass::zero);
  EXPECT_EQ(zvenocal::classify(min_subnormal), ExtendedClass::subnormal);
  // With field 0 the integer bit may be set or clear and the value is still a subnormal; with a
  // nonzero field a clear integer bit makes the encoding unsupported.
  EXPECT_EQ(zvenocal::classify(make_extended(false, 0, top)), ExtendedClass::subnormal);  // pseudo-denormal
  EXPECT_EQ(zvenocal::classify(max_finite), ExtendedClass::normal);
  EXPECT_EQ(zvenocal::classify(minus_inf), ExtendedClass::infinity);
  EXPECT_EQ(zvenocal::classify(quiet_nan), ExtendedClass::quiet_nan);
  EXPECT_EQ(zvenocal::classify(signaling_nan), ExtendedClass::signaling_nan);
  EXPECT_EQ(zvenocal::classify(make_extended(false, 0x7FFF, 0)),
            ExtendedClass::unsupported);                                                    // pseudo-infinity
  EXPECT_EQ(zvenocal::classify(make_extended(false, 100, 5)), ExtendedClass::unsupported);  // unnormal
}

TEST(Arithmetic, ToDoubleRoundsOnce) {
  EXPECT_EQ(zvenocal::to_double(integer(3)), 3.0);
  // Going from 64 to 53 bits drops the low 11, so bit 10 is the half. The next line has bits 11
  // and 10 set, one and a half units, and ties up to two, 2^-51.
  EXPECT_EQ(zvenocal::to_double(near_pow2(0, std::uint64_t{1} << 10)), 1.0);  // tie at 53 bits, to even
  EXPECT_EQ(zvenocal::to_double(near_pow2(0, std::uint64_t{3} << 10)), 1.0 + 0x1p-51);
  // Half the smallest subnormal double ties to 0; one unit more in the last place of the source
  // must already give 2^-1074.
  EXPECT_EQ(zvenocal::to_double(pow2(-1075)), 0.0);
  EXPECT_EQ(zvenocal::to_double(near_pow2(-1075, 1)), 0x1p-1074);
  EXPECT_EQ(zvenocal::to_double(pow2(2000)), HUGE_VAL);
  // -0.0 compares equal to 0.0, so the sign has to be tested by itself.
  EXPECT_TRUE(std::signbit(zvenocal::to_double(minus_zero)));
}

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
std::uint16_t control_word() {
  std::uint16_t cw = 0;
  // Reads the x87 control word, which holds the precision and rounding in force; volatile keeps
  // the compiler from dropping the read or merging two of them.
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_control_word(std::uint16_t cw) {
  // The new word stays in force for the thread's later x87 code, so the caller has to put the old
  // one back.
  asm volatile("fldcw %0" : : "m"(cw));
}

TEST(Arithmetic, HardwareIgnoresAndKeepsTheCallersSettings) {
  const zvenocal::Arithmetic& hardware = *zvenocal::hardware_arithmetic();
  const std::uint16_t saved = control_word();
  // 24-bit precision, rounding towards zero.
  set_control_word(0x0C7F);
  // Under the caller's settings the quotient would be cut to 0xAAAAAA0000000000; the expected one
  // ends in AB, rounded to nearest at 64 bits.
  const Checked<extended> third = hardware.divide(integer(1), integer(3));
  // This value is 1 + 2^-24 + 2^-63, just above a tie: rounding towards zero would store
  // 0x3F800000, rounding to nearest gives 0x3F800001.
  const Checked<float> stored = hardware.store_single(near_pow2(0, (std::uint64_t{1} << 39) + 1));
  // Read before the saved word is restored, to see what the back-end itself left behind.
  const std::uint16_t during = control_word();
  // Restored ahead of the checks so that they run under the normal settings.
  set_control_word(saved);
  EXPECT_EQ(show(third.value), show(make_extended(false, 16381, 0xAAAAAAAAAAAAAAAB)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(stored.value), 0x3F800001U);
  EXPECT_EQ(during, 0x0C7F);
}
#endif

}  // namespace

namespace {

// Flags left set by x87 code outside the back-end (here an invalid product
// and a division by zero in plain long double) must not be taken for the
// next operation's faults.
TEST(HardwareFlags, FlagsLeftByOtherCodeDoNotLeakIntoTheNextOperation) {
  const zvenocal::Arithmetic* hw = zvenocal::hardware_arithmetic();
  if (hw == nullptr) GTEST_SKIP() << "no x87 unit on this machine";
  const zvenocal::extended one = hw->widen(1.0f);
  for (int which = 0; which < 3; ++which) {
    // volatile makes the products and the quotient run at run time; folded by the compiler, they
    // would leave no flags behind.
    volatile long double zero = 0.0L;
    volatile long double big = 1e4000L;
    volatile long double sink = 0;
    // The inner product overflows to infinity first, and zero times infinity is then invalid.
    if (which == 0) sink = zero * (big * big);  // invalid
    if (which == 1) sink = 1.0L / zero;         // division by zero
    if (which == 2) sink = big * big;           // overflow
    (void)sink;
    // x87 exception flags stay set until something clears them, so this first call would pick up
    // whatever the line above left.
    EXPECT_EQ(hw->add(one, one).fault, zvenocal::ArithFault::none) << which;
    EXPECT_EQ(hw->multiply(one, one).fault, zvenocal::ArithFault::none) << which;
    EXPECT_EQ(hw->store_single(one).fault, zvenocal::ArithFault::none) << which;
    // A fault of the operation's own must still be reported, so ignoring the flags altogether
    // would not pass either.
    EXPECT_EQ(hw->divide(one, hw->widen(0.0f)).fault, zvenocal::ArithFault::divide_by_zero) << which;
  }
}

}  // namespace
