// power on each back-end: the program's own calls, the special-value table,
// the integer-exponent rules for negative bases, the range limits, and the
// accuracy of the two shared transcendental steps.
#include "arith/power.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "arith/arith_backend.hpp"
#include "arith/arith_cases.hpp"

namespace {

using arith_cases::Backend;
using zvenocal::ArithFault;
using zvenocal::Checked;
using zvenocal::extended;
using zvenocal::make_extended;

// Drives power through the Arithmetic back-end that the Backend fixture hands out, and calls the
// shared steps y_log2_x and exp2_minus_1 directly. Operands are assembled from sign, exponent
// field and 64-bit significand, so zeros, subnormals and infinities are exact bit patterns. Where
// one result is right, the test compares the text of show; where rounding may differ, ulps_apart
// gives the distance and the test sets a bound. stored_bits adds the last step, the narrowing to
// single. The random sweeps start from fixed seeds, so a failure can be run again.
INSTANTIATE_FOR_BOTH_BACKENDS(Backend);

// The format keeps the leading 1 of the significand as a stored bit, so every normal number and
// infinity built here has to carry it.
constexpr std::uint64_t top = zvenocal::integer_bit;
constexpr extended plus_zero = make_extended(false, 0, 0);
constexpr extended minus_zero = make_extended(true, 0, 0);
// 16383 is the exponent bias: the field minus 16383 is the power of two, here 0.
constexpr extended one = make_extended(false, 16383, top);
constexpr extended plus_inf = make_extended(false, 0x7FFF, top);
constexpr extended minus_inf = make_extended(true, 0x7FFF, top);
constexpr extended nan = make_extended(false, 0x7FFF, 0xC000000000000000);
// The lowest bit under exponent field 0 is worth 2^-16445, the smallest step the format has.
constexpr extended min_subnormal = make_extended(false, 0, 1);

// Valid for e from -16382 to 16383. One lower gives field 0, the subnormal range, and one higher
// gives 0x7FFF, the pattern of infinity.
constexpr extended pow2(int e, bool negative = false) {
  return make_extended(negative, static_cast<std::uint16_t>(16383 + e), top);
}

// Moves the highest set bit of |n| to bit 63 and lowers the exponent by the same shift, so no bit
// is lost. For 10 the shift is 60, the field 16383 + 3 and the significand 0xA000000000000000. n
// must be above the smallest int64_t, which has no positive counterpart.
extended integer(std::int64_t n) {
  // Zero has no leading bit to move: countl_zero would give 64, and a shift by 64 is undefined.
  if (n == 0) return plus_zero;
  const auto m = static_cast<std::uint64_t>(n < 0 ? -n : n);
  const int shift = std::countl_zero(m);
  return make_extended(n < 0, static_cast<std::uint16_t>(16383 + 63 - shift), m << shift);
}

std::string show(extended x) {
  return arith_cases::hex(x);
}

// The key below takes 15 exponent bits and 63 fraction bits, 78 in all, more than a 64-bit integer
// holds. __extension__ keeps pedantic builds from warning about the type.
__extension__ using i128 = __int128;

// Distance in units of the last place between two finite values of the same sign.
std::int64_t ulps_apart(extended a, extended b) {
  // With the integer bit removed the exponent field sits right above the fraction, so neighbouring
  // values have neighbouring keys even across a power of two: the value just below 1 has field
  // 16382 and all fraction bits set, and its key is one less than that of 1. The sign is not part
  // of the key.
  auto key = [](extended x) {
    return static_cast<i128>(zvenocal::exponent_field(x)) << 63 | static_cast<i128>(x.significand & ~top);
  };
  const i128 d = key(a) - key(b);
  return static_cast<std::int64_t>(d < 0 ? -d : d);
}

// Both the power and the narrowing must be free of faults. The checks are EXPECT because a fatal
// assertion cannot be used in a function that returns a value.
std::uint32_t stored_bits(const zvenocal::Arithmetic& arith, Checked<extended> r) {
  EXPECT_EQ(r.fault, ArithFault::none);
  const Checked<float> s = arith.store_single(r.value);
  EXPECT_EQ(s.fault, ArithFault::none);
  return std::bit_cast<std::uint32_t>(s.value);
}

// The extended results may miss the exact power in their last bits; a single keeps 24 of the 64
// bits, so the narrowing has to bring 10^6 to exactly 1000000.
TEST_P(Backend, TheProgramsPowersStoreTheExpectedSingles) {
  const extended ten = arith().widen(10.0F);
  EXPECT_EQ(stored_bits(arith(), arith().power(ten, arith().widen(6.0F))),
            std::bit_cast<std::uint32_t>(1000000.0F));
  // The single nearest 10^-12, 9.99999996e-13.
  EXPECT_EQ(stored_bits(arith(), arith().power(ten, arith().widen(-12.0F))), 0x2B8CBCCCU);
  // The exponent is an even integer, so a negative base is allowed and the sign vanishes; 5 and -5
  // below must store the same single.
  EXPECT_EQ(stored_bits(arith(), arith().power(arith().widen(-3.0F), integer(2))),
            std::bit_cast<std::uint32_t>(9.0F));
  EXPECT_EQ(stored_bits(arith(), arith().power(arith().widen(5.0F), integer(2))),
            std::bit_cast<std::uint32_t>(25.0F));
  EXPECT_EQ(stored_bits(arith(), arith().power(arith().widen(-5.0F), integer(2))),
            std::bit_cast<std::uint32_t>(25.0F));
}

TEST_P(Backend, SquaresAreNotExactProductsButCloseToThem) {
  // 2^(2*log2 3) lands within the last bits of 9, not necessarily on it.
  const Checked<extended> nine = arith().power(integer(-3), integer(2));
  ASSERT_EQ(nine.fault, ArithFault::none);
  // ulps_apart ignores the sign, so a result of -9 would pass the next check without this one.
  EXPECT_FALSE(zvenocal::sign_of(nine.value));
  EXPECT_LE(ulps_apart(nine.value, integer(9)), 4);
  arith_cases::Rng rng(0x5EED0003);
  for (int i = 0; i < 2000; ++i) {
    // Adding 1 keeps q away from zero, whose logarithm would make the bound infinite. A float has
    // at most 24 significant bits, so q * q needs at most 48 and the product below is exact, fit
    // to serve as the reference.
    const extended q =
        arith().widen(std::ldexp(static_cast<float>(rng.below(1 << 24)) + 1.0F, rng.between(-60, 60)));
    const extended exact = arith().multiply(q, q).value;
    // Half an ulp of v = 2*log2 q moves 2^v by ln 2 * 2^floor(log2 |v|) * 2^-64
    // relative, up to 0.7 |v| units of its last place.
    const double v = std::fabs(2 * std::log2(zvenocal::to_double(q)));
    // The allowance grows with the size of the logarithm: q = 2^20 gives v = 40 and 0.7 * 40 + 4 =
    // 32 units. Near q = 1 only the constant 4 is left for the other roundings.
    EXPECT_LE(static_cast<double>(ulps_apart(arith().power(q, integer(2)).value, exact)), 0.7 * v + 4)
        << show(q);
  }
}

TEST_P(Backend, PowerEdgeCases) {
  struct Case {
    const char* why;
    extended base;
    extended exponent;
    extended expected;
    ArithFault fault;
  };
  const ArithFault none = ArithFault::none;
  // Overflow still delivers +inf, while a pole or a domain fault delivers the indefinite value, so
  // each row fixes value and fault. At 2^63 the significand is the integer itself and its lowest
  // bit decides odd or even. 2^-16400 is 2^45 smallest steps, hence bit 45, top >> 18; 2^-16446 is
  // half a step and the tie goes to the even neighbour, 0.
  const std::vector<Case> table = {
      {"0^2", plus_zero, integer(2), plus_zero, none},
      {"(-0)^2", minus_zero, integer(2), plus_zero, none},
      {"a subnormal base counts as 0", min_subnormal, integer(2), plus_zero, none},
      {"0^-12 is a pole", plus_zero, integer(-12), zvenocal::indefinite, ArithFault::power_pole},
      {"(-8)^(1/3) is outside the domain", integer(-8), arith().divide(integer(1), integer(3)).value,
       zvenocal::indefinite, ArithFault::power_domain},
      {"2^40000 overflows", integer(2), integer(40000), plus_inf, ArithFault::power_overflow},
      {"2^-40000 is +0", integer(2), integer(-40000), plus_zero, none},
      {"2^3 is exact", integer(2), integer(3), integer(8), none},
      {"(-2)^3 is negative", integer(-2), integer(3), integer(-8), none},
      {"4^0.5", integer(4), pow2(-1), integer(2), none},
      {"2^-1", integer(2), integer(-1), pow2(-1), none},
      // The exponent of a negative base must be an integer below 2^64.
      {"(-1)^(2^63) is even", integer(-1), pow2(63), one, none},
      {"(-1)^(2^63+1) is odd", integer(-1), make_extended(false, 16383 + 63, top | 1), integer(-1), none},
      {"(-1)^(2^64) is refused", integer(-1), pow2(64), zvenocal::indefinite, ArithFault::power_domain},
      {"(-1)^0.5 is refused", integer(-1), pow2(-1), zvenocal::indefinite, ArithFault::power_domain},
      // Between the end of the extended range and the 32767.5 limit.
      {"2^16383 is the largest power of two", integer(2), integer(16383), pow2(16383), none},
      {"2^16384 leaves the range", integer(2), integer(16384), plus_inf, ArithFault::power_overflow},
      {"2^-16400 is a subnormal", integer(2), integer(-16400), make_extended(false, 0, top >> 18), none},
      {"2^-16446 ties to +0", integer(2), integer(-16446), plus_zero, none},
      {"2^20000 overflows", integer(2), integer(20000), plus_inf, ArithFault::power_overflow},
      {"2^-20000 is +0", integer(2), integer(-20000), plus_zero, none},
      {"2^32767 leaves the range in the scaling", integer(2), integer(32767), plus_inf,
       ArithFault::power_overflow},
  };
  for (const Case& c : table) {
    const Checked<extended> r = arith().power(c.base, c.exponent);
    EXPECT_EQ(show(r.value), show(c.expected)) << c.why;
    EXPECT_EQ(r.fault, c.fault) << c.why;
  }
  // 2^16383.5 = sqrt(2) * 2^16383, inside the range although v is past 16383.
  const Checked<extended> high =
      arith().power(integer(2), make_extended(false, 16383 + 13, 0xFFFE000000000000));
  // The exponent is 0xFFFE / 4 = 65534 / 4 = 16383.5. A range check that refused every v above
  // 16383, or one that rounded v up to 16384 first, would report an overflow here.
  EXPECT_EQ(high.fault, none);
  EXPECT_LE(ulps_apart(high.value, make_extended(false, 0x7FFE, 0xB504F333F9DE6484)), 2) << show(high.value);
  // Pole and domain are separate faults but share error number 5; overflow has 6.
  EXPECT_EQ(zvenocal::error_number(arith().power(plus_zero, integer(-12)).fault), 5);
  EXPECT_EQ(zvenocal::error_number(arith().power(integer(-8), pow2(-2)).fault), 5);
  EXPECT_EQ(zvenocal::error_number(arith().power(integer(2), integer(40000)).fault), 6);
}

// The subnormal exponent must count as zero, not just round to a result near 1: a true tiny
// exponent would turn a base of 0 into 0 and put -5 outside the domain. Infinite and NaN bases are
// not listed, since SpecialValueTable expects error 5 for them under a zero exponent.
TEST_P(Backend, AnythingToTheZeroIsOne) {
  const std::vector<extended> bases = {plus_zero,     minus_zero,
                                       integer(5),    integer(-5),
                                       min_subnormal, make_extended(false, 0x7FFE, ~std::uint64_t{0}),
                                       pow2(-100)};
  for (const extended base : bases) {
    for (const extended exponent : {plus_zero, minus_zero, min_subnormal}) {
      const Checked<extended> r = arith().power(base, exponent);
      EXPECT_EQ(show(r.value), show(one)) << show(base) << " ^ " << show(exponent);
      EXPECT_EQ(r.fault, ArithFault::none);
    }
  }
}

// Rows: base positive, negative, zero, +inf, -inf, NaN; columns: exponent
// positive, negative, zero, +inf, -inf, NaN. 'g' is the general case, '1' and
// '0' the results 1 and +0, '5' and '6' the faults with those error numbers.
TEST_P(Backend, SpecialValueTable) {
  // The order here is the order of the table's rows, and that of the exponents its columns. The
  // finite exponents are integers, as otherwise the base -3 would give a domain fault instead of
  // 'g'.
  const std::vector<extended> bases = {integer(3), integer(-3), plus_zero, plus_inf, minus_inf, nan};
  const std::vector<extended> exponents = {integer(2), integer(-2), minus_zero, plus_inf, minus_inf, nan};
  const char* const table[] = {
      "gg1605",  // finite > 0
      "gg1555",  // finite < 0
      "0510"
      "55",  // zero
      "6056"
      "05",      // +inf
      "555555",  // -inf
      "555555",  // NaN
  };
  for (std::size_t row = 0; row < bases.size(); ++row) {
    for (std::size_t column = 0; column < exponents.size(); ++column) {
      const char cell = table[row][column];
      const Checked<extended> r = arith().power(bases[row], exponents[column]);
      const std::string where = show(bases[row]) + " ^ " + show(exponents[column]);
      switch (cell) {
        case 'g':
          EXPECT_EQ(r.fault, ArithFault::none) << where;
          // The general case is only checked for being an ordinary number; its accuracy is
          // measured by the other tests.
          EXPECT_EQ(zvenocal::classify(r.value), zvenocal::ExtendedClass::normal) << where;
          break;
        case '1':
          EXPECT_EQ(show(r.value), show(one)) << where;
          EXPECT_EQ(r.fault, ArithFault::none) << where;
          break;
        case '0':
          EXPECT_EQ(show(r.value), show(plus_zero)) << where;
          EXPECT_EQ(r.fault, ArithFault::none) << where;
          break;
        default:
          // Only '5' and '6' come here, as '0' and '1' are caught above as results. The value
          // returned with the fault is not compared.
          EXPECT_EQ(zvenocal::error_number(r.fault), cell - '0') << where;
      }
    }
  }
  // Every positive base overflows under +inf, also one below 1.
  EXPECT_EQ(arith().power(pow2(-1), plus_inf).fault, ArithFault::power_overflow);
  EXPECT_EQ(show(arith().power(pow2(-1), minus_inf).value), show(plus_zero));
}

// For x = 2^k the logarithm is the integer k, so the result is y * k without rounding: 3 * 10 =
// 30, -12 * -3 = 36, 6 * -16382 = -98292. At x = 1 the zero takes the sign of y.
TEST(SharedSteps, LogarithmOfPowersOfTwoIsExact) {
  EXPECT_EQ(show(zvenocal::y_log2_x(integer(3), pow2(10))), show(integer(30)));
  EXPECT_EQ(show(zvenocal::y_log2_x(integer(-12), pow2(-3))), show(integer(36)));
  EXPECT_EQ(show(zvenocal::y_log2_x(integer(6), pow2(-16382))), show(integer(-98292)));
  EXPECT_EQ(show(zvenocal::y_log2_x(integer(2), one)), show(plus_zero));
  EXPECT_EQ(show(zvenocal::y_log2_x(integer(-2), one)), show(minus_zero));
  // y * log2 x as one operation: a product beyond the range gives infinity.
  EXPECT_EQ(show(zvenocal::y_log2_x(make_extended(false, 0x7FFE, top), pow2(4))), show(plus_inf));
}

// The end points 1 and -1 give 2 - 1 = 1 and 0.5 - 1 = -0.5, and a zero keeps its sign.
TEST(SharedSteps, ExpMinusOneAtItsExactPoints) {
  EXPECT_EQ(show(zvenocal::exp2_minus_1(one)), show(one));
  EXPECT_EQ(show(zvenocal::exp2_minus_1(zvenocal::negated(one))), show(pow2(-1, true)));
  EXPECT_EQ(show(zvenocal::exp2_minus_1(plus_zero)), show(plus_zero));
  EXPECT_EQ(show(zvenocal::exp2_minus_1(minus_zero)), show(minus_zero));
  // For a tiny f, 2^f - 1 is f * ln 2 to full precision: 0B17217F7D1CF79AB is ln 2 * 2^64.
  const extended tiny = pow2(-16000);
  // ln 2 lies between 0.5 and 1, so the exponent drops by one more, to -16001. The digits of ln 2
  // after ...79AB go on with C9, so rounding to nearest ends in AC.
  EXPECT_EQ(show(zvenocal::exp2_minus_1(tiny)),
            show(make_extended(false, 16383 - 16001, 0xB17217F7D1CF79AC)));
}

#if LDBL_MANT_DIG == 64
// The comparison needs a library type with the same 64-bit significand, which is why it is
// compiled only under this condition.
TEST(SharedSteps, AgreeWithTheLibraryWithinItsAccuracy) {
  arith_cases::Rng rng(0x5EED0004);
  for (int i = 0; i < 20000; ++i) {
    const extended x = make_extended(false, static_cast<std::uint16_t>(16383 + rng.between(-80, 80)),
                                     arith_cases::significand(rng));
    if (x == one) continue;
    // With y = 1 this is the plain logarithm. Below x = 1 both results are negative, which
    // ulps_apart can still measure.
    const extended ours = zvenocal::y_log2_x(one, x);
    const extended library = zvenocal::from_long_double(std::log2(zvenocal::to_long_double(x)));
    EXPECT_LE(ulps_apart(ours, library), 1) << show(x);
  }
  for (int i = 0; i < 20000; ++i) {
    // The draw is centred by subtracting 2^62 and scaled by 2^-63, giving -0.5 up to 0.5; the last
    // factor shrinks it by up to 2^40 so that tiny arguments are met too.
    const auto f =
        static_cast<long double>(static_cast<std::int64_t>(rng.next() >> 1) - (std::int64_t{1} << 62)) *
        0x1p-63L * std::ldexp(1.0L, -rng.between(0, 40));
    if (f == 0) continue;
    const extended ours = zvenocal::exp2_minus_1(zvenocal::from_long_double(f));
    const extended library =
        zvenocal::from_long_double(std::expm1(f * 0.693147180559945309417232121458176568L));
    // The reference rounds f * ln 2 before expm1 sees it, so it carries an error of its own; hence
    // 2 units here against 1 for the logarithm.
    EXPECT_LE(ulps_apart(ours, library), 2) << static_cast<double>(f);
  }
}
#else
// The same test name in both branches makes the test show as skipped rather than be absent.
TEST(SharedSteps, AgreeWithTheLibraryWithinItsAccuracy) {
  GTEST_SKIP() << "long double is not the x87 format";
}
#endif

}  // namespace
