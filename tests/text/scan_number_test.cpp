#include "text/scan_number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace {

// A 1 followed by `zeros` zeros, made in place: GCC 12 at -O2 with link-time
// optimisation sees an overflow in '1' + std::string(n, '0') that is not there.
std::string one_and_zeros(std::size_t zeros) {
  std::string digits(zeros + 1, '0');
  digits[0] = '1';
  return digits;
}

using zvenocal::scan_number;
using zvenocal::ScanResult;
using zvenocal::scan_detail::Extended64;
using zvenocal::scan_detail::round_scaled;
using zvenocal::scan_detail::round_scaled_exact;
using zvenocal::scan_detail::scale_decimal;
using Kind = ScanResult::Kind;
using namespace std::string_view_literals;

std::uint32_t bits_of(float f) {
  return std::bit_cast<std::uint32_t>(f);
}
std::uint64_t bits_of(double d) {
  return std::bit_cast<std::uint64_t>(d);
}

std::string describe(const ScanResult& r) {
  switch (r.kind) {
    case Kind::value:
      return "value " + std::to_string(r.value) + " (bits " + std::to_string(bits_of(r.value)) + ")";
    case Kind::unusable:
      return "unusable text";
    case Kind::error:
      return "error " + std::to_string(r.error);
  }
  return "?";
}

void expect_value(std::string_view line, float expected) {
  const ScanResult r = scan_number(line);
  ASSERT_EQ(r.kind, Kind::value) << "«" << line << "» gave " << describe(r);
  EXPECT_EQ(bits_of(r.value), bits_of(expected))
      << "«" << line << "» gave " << r.value << ", expected " << expected;
}

void expect_bits(std::string_view line, std::uint32_t expected) {
  expect_value(line, std::bit_cast<float>(expected));
}

void expect_unusable(std::string_view line) {
  const ScanResult r = scan_number(line);
  EXPECT_EQ(r.kind, Kind::unusable) << "«" << line << "» gave " << describe(r);
}

void expect_error(std::string_view line, int error) {
  const ScanResult r = scan_number(line);
  ASSERT_EQ(r.kind, Kind::error) << "«" << line << "» gave " << describe(r);
  EXPECT_EQ(r.error, error) << "«" << line << "»";
}

constexpr int overflow = 6;
constexpr int type_mismatch = 13;

struct ValueCase {
  std::string_view line;
  float expected;
};

struct BitsCase {
  std::string_view line;
  std::uint32_t expected;
};

struct ErrorCase {
  std::string_view line;
  int error;
};

TEST(ScanNumber, BlanksAreSkippedAndIgnoredInsideTheNumber) {
  const ValueCase cases[] = {
      {"1", 1.0F},      {"  1  ", 1.0F}, {"1 000", 1000.0F},
      {"- 5", -5.0F},   {"+7", 7.0F},    {"1 . 5 E 3", 1500.0F},
      {"1E -2", 0.01F}, {"1 2", 12.0F},  {"  -  2 . 5  ", -2.5F},
  };
  for (const auto& c : cases) expect_value(c.line, c.expected);
}

TEST(ScanNumber, NoNonzeroDigitGivesPositiveZero) {
  // Whatever the sign and the exponent say, the result is +0, never -0.
  for (std::string_view line : {"", "   ", "-", "+", ".", "E5", "-0", "-0.000", "-.0E-7", "0", "0000", "-E",
                                "..", "-..", "0E99999", "-0D5"})
    expect_bits(line, 0x00000000U);
}

TEST(ScanNumber, DecimalPointRules) {
  const ValueCase values[] = {{".5", 0.5F}, {"5.", 5.0F}, {"-.25", -0.25F}, {"0.125", 0.125F}};
  for (const auto& c : values) expect_value(c.line, c.expected);
  // A second point after a digit is left on the line; one without a digit
  // before it belongs to the number, which then ends.
  for (std::string_view line : {"1.2.3", "0..", "5..", ".5.", "..5", "..E5", "1E5.", "1.5E2.0"})
    expect_unusable(line);
  expect_bits("..", 0x00000000U);
  expect_bits(". .", 0x00000000U);
}

TEST(ScanNumber, ExponentForms) {
  const ValueCase cases[] = {
      {"1.5E3", 1500.0F}, {"1.5e3", 1500.0F}, {"1.5D3", 1500.0F},    {"1.5d3", 1500.0F},
      {"1E", 1.0F},       {"1E+", 1.0F},      {"1E-", 1.0F},         {"2d", 2.0F},
      {"25E-1", 2.5F},    {"1E+2", 100.0F},   {"-1.5E-3", -0.0015F},
  };
  for (const auto& c : cases) expect_value(c.line, c.expected);
  // A sign alone never starts an exponent, and an exponent takes one sign.
  for (std::string_view line : {"1-2", "1+2", "1E--5", "1E+-5", "1E5E3", "1E5-", "1EE5", "--5", "+-5"})
    expect_unusable(line);
}

TEST(ScanNumber, OnlyBlanksMayFollowTheValue) {
  const std::string_view lines[] = {"12abc", "1,5",   "1.2.3", "5%%", "5!#",   "5 x",   "x",   "abc",
                                    "5$",    "1 2 ,", "\"5\"", "5\t", "5\0"sv, "5\x80", "\xff"};
  for (std::string_view line : lines) expect_unusable(line);
  expect_value("5!   ", 5.0F);
}

TEST(ScanNumber, TypeSuffixes) {
  const ValueCase values[] = {
      {"5%", 5.0F},
      {"5!", 5.0F},
      {"5#", 5.0F},
      {"5 %", 5.0F},
      {"2.5!", 2.5F},
      {"1E3#", 1000.0F},
      {"40000&", 40000.0F},
      {"32767%", 32767.0F},
      {"-32768%", -32768.0F},
      {"-0%", 0.0F},
      {"%", 0.0F},
      {"-2147483648&", -2147483648.0F},
      {"2147483647&", 2147483647.0F},
      // Leading zeros are no significant digits, so they never push the
      // number out of an integer's range.
      {"000000000000000000000000000005%", 5.0F},
  };
  for (const auto& c : values) expect_value(c.line, c.expected);
  const ErrorCase errors[] = {
      {"5.5%", type_mismatch},         {"40000%", type_mismatch},
      {"32768%", type_mismatch},       {"-32769%", type_mismatch},
      {"5.%", type_mismatch},          {"5E0%", type_mismatch},
      {"5.0&", type_mismatch},         {"2147483648&", type_mismatch},
      {"-2147483649&", type_mismatch}, {"1234567890123456789012&", type_mismatch},
      {".%", type_mismatch},
  };
  for (const auto& c : errors) expect_error(c.line, c.error);
}

TEST(ScanNumber, FailuresArePrioritised) {
  // Unusable text wins over any error; a suffix that does not suit the
  // number wins over overflow.
  expect_unusable("3.5E38abc");
  expect_unusable("1E99999x");
  expect_unusable("5.5%x");
  expect_error("1E99999%", type_mismatch);
  expect_error("1E99999&", type_mismatch);
  expect_error(std::string(400, '9') + "%", type_mismatch);
}

TEST(ScanNumber, OverflowAndUnderflow) {
  const ErrorCase errors[] = {
      {"3.5E38", overflow},
      {"-3.5E38", overflow},
      {"1E99999", overflow},
      {"-1E99999", overflow},
      {"3.4028236E38", overflow},
      // The halfway point above the largest single, and a value below it
      // that the double rounding lifts onto it.
      {"340282356779733661637539395458142568448", overflow},
      {"3.4028235677973366E38", overflow},
      {"1E39", overflow},
      {"1.7976931348623157E308", overflow},
      {"1E308", overflow},
      {"1E309", overflow},
  };
  for (const auto& c : errors) expect_error(c.line, c.error);

  const BitsCase values[] = {
      {"3.4028235E38", 0x7F7FFFFFU},
      {"-3.4028235E38", 0xFF7FFFFFU},
      {"3.4028235677973362E38", 0x7F7FFFFFU},
      {"1E-40", 0x000116C2U},
      {"1.4E-45", 0x00000001U},
      {"7.1E-46", 0x00000001U},
      {"7E-46", 0x00000000U},
      {"1E-46", 0x00000000U},
      {"1E-50", 0x00000000U},
      {"1E-99999", 0x00000000U},
      {"1.17549435E-38", 0x00800000U},
      // Underflow keeps the sign.
      {"-1E-50", 0x80000000U},
      {"-1E-99999", 0x80000000U},
      {"-1E-40", 0x800116C2U},
  };
  for (const auto& c : values) expect_bits(c.line, c.expected);
}

TEST(ScanNumber, SignificantDigitsBeyondEighteenCountOnlyForTheMagnitude) {
  expect_value("123456789012345678901234567890", 1.2345679e29F);
  expect_value("1.2345678901234567890123", 1.2345679F);
  expect_value("0.000000000000000000001234", 1.234e-21F);
  expect_value("1000000000000000000000000000000000000", 1e36F);
  // The dropped digits are not rounded: rounding the 18th digit up here would
  // cross a rounding boundary of the double and change the single.
  expect_bits("249.3577041625976709999999", 0x43795B92U);
  expect_bits("10.08676481246948159999999", 0x41216363U);
}

TEST(ScanNumber, ValueIsRoundedTo64BitsThenToDoubleThenToSingle) {
  // Golden patterns from exact rational arithmetic; each differs from the
  // correctly rounded single.
  const BitsCase cases[] = {
      {"900.725982666015626", 0x44612E76U},    {"64.2695732116699218", 0x42808A06U},
      {"0.261073991656303378", 0x3E85AB7EU},   {"0.0897191129624843528", 0x3DB7BEA8U},
      {"0.00836717849597334775", 0x3C09167EU},
  };
  for (const auto& c : cases) {
    expect_bits(c.line, c.expected);
    float direct = 0;
    const auto [ptr, ec] = std::from_chars(c.line.data(), c.line.data() + c.line.size(), direct);
    ASSERT_EQ(ec, std::errc());
    EXPECT_NE(bits_of(direct), c.expected) << c.line << " does not exercise the double rounding";
  }
}

TEST(ScanNumber, ExponentDigitsAreCappedAndScalesNeverWrap) {
  // The cap is visible when many fraction digits offset the exponent:
  // 10^-32801 x 10^32767 is 1E-34, while the uncapped exponent would overflow.
  expect_bits("0." + std::string(32800, '0') + "1E99999", 0x0704EC3DU);
  expect_error(one_and_zeros(40000) + "E-99999", overflow);
  // Digit counts that a 16-bit or 32-bit scale would wrap.
  expect_error(one_and_zeros(70000), overflow);
  expect_bits("0." + std::string(70000, '0') + "1", 0x00000000U);
  expect_bits("-0." + std::string(70000, '0') + "1", 0x80000000U);
  expect_value("0." + std::string(300, '0') + "1E301", 1.0F);
  expect_error("1E" + std::string(1000, '9'), overflow);
  expect_bits("1E-" + std::string(1000, '9'), 0x00000000U);
}

TEST(ScanNumber, LongLinesOfDigits) {
  expect_value(std::string(255, '0'), 0.0F);
  expect_value(std::string(254, ' ') + "7", 7.0F);
  expect_error(std::string(255, '9'), overflow);
  expect_value(one_and_zeros(30), 1e30F);
  expect_unusable(std::string(254, '9') + "x");
  expect_value(std::string(100000, ' '), 0.0F);
}

TEST(ScanNumber, RadixForms) {
  const ValueCase cases[] = {
      {"&H10", 16.0F},
      {"&h10", 16.0F},
      {"&o17", 15.0F},
      {"&O17", 15.0F},
      {"&17", 15.0F},
      {"  &H1f  ", 31.0F},
      {"&HFFFF", -1.0F},
      {"&H8000", -32768.0F},
      {"&H7FFF", 32767.0F},
      {"&H10000", 65536.0F},
      {"&HFFFFFFFF", -1.0F},
      {"&H-FFFF", -65535.0F},
      {"&H-10", -16.0F},
      {"&H+FFFF", -1.0F},
      {"&H-80000000", -2147483648.0F},
      {"&H-FFFFFFFF", 1.0F},
      {"&H7FFFFFFF", 2147483648.0F},
      {"&O37777777777", -1.0F},
      {"&-17", -15.0F},
      {"&H", 0.0F},
      {"&O", 0.0F},
      {"&", 0.0F},
      {"&H-", 0.0F},
      {"&H000000000000FFFF", -1.0F},
  };
  for (const auto& c : cases) expect_value(c.line, c.expected);
  // No blanks inside a radix number, and only its own digits.
  for (std::string_view line :
       {"&H1G", "&H 10", "& 17", "&8", "&O8", "&H- 10", "&H1.5", "&H1E+3", "&H10 %", "&H10%%", "&H10,1"})
    expect_unusable(line);
}

TEST(ScanNumber, RadixDigitsBeyond32BitsAreUnusableText) {
  for (std::string_view line :
       {"&H100000000", "&HFFFFFFFFF", "&O40000000000", "&H-100000000", "&H100000000&"})
    expect_unusable(line);
  expect_unusable("&H" + std::string(300, 'F'));
}

TEST(ScanNumber, RadixSuffixes) {
  // % takes the 16-bit or 32-bit reading; & the plain value of digits and sign.
  const ValueCase values[] = {
      {"&HFFFF%", -1.0F},
      {"&HFFFFFFFF%", -1.0F},
      {"&HFFFF&", 65535.0F},
      {"&H10!", 16.0F},
      {"&HFFFF#", -1.0F},
      {"&H-8000%", -32768.0F},
      {"&H7FFF%", 32767.0F},
      {"&H7FFFFFFF&", 2147483648.0F},
      {"&H-80000000&", -2147483648.0F},
      {"&&", 0.0F},
  };
  for (const auto& c : values) expect_value(c.line, c.expected);
  const ErrorCase errors[] = {
      {"&H10000%", type_mismatch},    {"&H-8001%", type_mismatch},     {"&H80000000&", type_mismatch},
      {"&HFFFFFFFF&", type_mismatch}, {"&H-FFFFFFFF&", type_mismatch},
  };
  for (const auto& c : errors) expect_error(c.line, c.error);
}

// The x87 extended format is the reference where long double is that format:
// one multiply or divide by an exact power of ten rounds once to 64 bits, as
// the value formation requires, and strtold rounds any decimal correctly to
// 64 bits.
bool long_double_is_extended() {
  return LDBL_MANT_DIG == 64;
}

Extended64 split(long double x) {
  int exponent = 0;
  const long double fraction = std::frexp(x, &exponent);
  return {static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64};
}

long double parsed_extended(std::uint64_t digits, int scale) {
  const std::string text = std::to_string(digits) + "e" + std::to_string(scale);
  return std::strtold(text.c_str(), nullptr);
}

void expect_same(const Extended64& got, const Extended64& expected, std::uint64_t digits, int scale) {
  ASSERT_EQ(got.significand, expected.significand) << digits << "e" << scale;
  ASSERT_EQ(got.exponent, expected.exponent) << digits << "e" << scale;
}

// Few digits make exact ties at 64 bits likely; many digits exercise the
// sticky remainder.
std::uint64_t random_digits(std::mt19937_64& rng, int i) {
  switch (i % 3) {
    case 0:
      return rng() % 1'000'000'000'000'000'000ULL + 1;
    case 1:
      return rng() % 100000 + 1;
    default:
      return (rng() % 1'000'000'000ULL + 1) << (rng() % 20);
  }
}

TEST(ScaleDecimal, FastPathAgreesWithExactArithmetic) {
  std::mt19937_64 rng(20240601);
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t digits = random_digits(rng, i);
    const auto scale = static_cast<std::int32_t>(static_cast<int>(rng() % 55) - 27);
    expect_same(round_scaled(digits, scale), round_scaled_exact(digits, scale), digits, scale);
  }
}

TEST(ScaleDecimal, MatchesOneExtendedMultiplyOrDivide) {
  if (!long_double_is_extended()) GTEST_SKIP() << "long double is not the 80-bit extended format here";
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t digits = random_digits(rng, i);
    const int scale = static_cast<int>(rng() % 55) - 27;
    long double power = 1.0L;
    for (int k = 0; k < std::abs(scale); ++k) power *= 10.0L;  // exact up to 10^27
    const long double wide = static_cast<long double>(digits);
    const long double expected = scale >= 0 ? wide * power : wide / power;
    expect_same(round_scaled(digits, scale), split(expected), digits, scale);
    ASSERT_EQ(bits_of(scale_decimal(digits, scale)), bits_of(static_cast<double>(expected)))
        << digits << "e" << scale;
  }
}

TEST(ScaleDecimal, MatchesCorrectlyRoundedExtendedOverTheWholeRange) {
  if (!long_double_is_extended()) GTEST_SKIP() << "long double is not the 80-bit extended format here";
  std::mt19937_64 rng(11);
  for (int i = 0; i < 60000; ++i) {
    const std::uint64_t digits = random_digits(rng, i);
    const auto scale = static_cast<std::int32_t>(static_cast<int>(rng() % 760) - 440);
    const long double expected = parsed_extended(digits, scale);
    if (scale >= zvenocal::scan_detail::smallest_nonzero_scale &&
        scale <= zvenocal::scan_detail::largest_finite_scale)
      expect_same(round_scaled_exact(digits, scale), split(expected), digits, scale);
    // Also the rounding into double, subnormals and overflow included.
    ASSERT_EQ(bits_of(scale_decimal(digits, scale)), bits_of(static_cast<double>(expected)))
        << digits << "e" << scale;
  }
}

TEST(ScaleDecimal, RangeEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(scale_decimal(1, 309), inf);
  EXPECT_EQ(scale_decimal(999'999'999'999'999'999ULL, 291), inf);
  EXPECT_EQ(scale_decimal(17976931348623157ULL, 292), DBL_MAX);
  EXPECT_EQ(scale_decimal(17976931348623159ULL, 292), inf);
  EXPECT_EQ(scale_decimal(5, -324), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(scale_decimal(2, -324), 0.0);
  EXPECT_EQ(scale_decimal(1, -1000), 0.0);
  EXPECT_EQ(scale_decimal(0, 300), 0.0);
  EXPECT_EQ(scale_decimal(22250738585072014ULL, -324), DBL_MIN);
}

TEST(ScanNumber, RandomNumbersMatchTheExtendedReference) {
  if (!long_double_is_extended()) GTEST_SKIP() << "long double is not the 80-bit extended format here";
  constexpr double single_bound = 0x1.ffffffp127;
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t digits = rng() % 1'000'000'000'000'000'000ULL + 1;
    const int scale = static_cast<int>(rng() % 120) - 70;
    const bool negative = (rng() & 1) != 0;
    // Digits beyond the eighteenth are dropped, so trailing junk digits make
    // no difference beyond shifting the scale.
    const int extra = static_cast<int>(rng() % 4);
    std::string line = negative ? "-" : "";
    line += std::to_string(digits);
    std::string tail;
    for (int k = 0; k < extra; ++k) tail += static_cast<char>('0' + rng() % 10);
    const bool eighteen = line.size() - (negative ? 1 : 0) == 18;
    line += eighteen ? tail : "";
    const int written_scale = eighteen ? scale - extra : scale;
    line += 'E' + std::to_string(written_scale);

    const auto magnitude = static_cast<double>(parsed_extended(digits, scale));
    const ScanResult r = scan_number(line);
    if (!(magnitude < DBL_MAX) || magnitude >= single_bound) {
      EXPECT_EQ(r.kind, Kind::error) << line;
      EXPECT_EQ(r.error, overflow) << line;
    } else {
      const float expected = static_cast<float>(negative ? -magnitude : magnitude);
      ASSERT_EQ(r.kind, Kind::value) << line;
      ASSERT_EQ(bits_of(r.value), bits_of(expected)) << line;
    }
  }
}

}  // namespace

namespace {

TEST(ScanNumber, PlainLinesOfDigitsAndAPointAsTheGeneralWayReadsThem) {
  // Digits with at most one point take a way of their own; everything around
  // it (a second point, a blank, a sign, an exponent, more than 18 bytes)
  // goes the general way. Both give the same on every line.
  const std::string_view lines[] = {
      "0",
      "7",
      "007",
      "4061.73",
      "12.1994",
      "13.586",
      ".5",
      "5.",
      ".",
      "..",
      "1.2.3",
      "000.000",
      "999999999999999999",
      "99999999999999999.9",
      ".00000000000000001",
      "1234567890123456789",
      "123456789012345678.",
      "3.4028236E38",
      "1 000",
      " 5",
      "5 ",
      "+5",
      "-0.5",
      "1e3",
      "1d",
      "5!",
      "5%",
      "340282356779733661637539395458142568448",
      "0.00000000000000000000000000000000000000000000001",
  };
  for (std::string_view line : lines) {
    const ScanResult quick = scan_number(line);
    const ScanResult general = zvenocal::scan_detail::scan_number_general(line);
    EXPECT_EQ(quick.kind, general.kind) << line;
    EXPECT_EQ(quick.error, general.error) << line;
    EXPECT_EQ(bits_of(quick.value), bits_of(general.value)) << line;
  }
  EXPECT_EQ(bits_of(scan_number("4061.73").value), bits_of(4061.73F));
  EXPECT_EQ(bits_of(scan_number("999999999999999999").value), bits_of(1e18F));
  // Random plain lines of every length up to 18 and every place of the point.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    const std::size_t length = 1 + rng() % 18;
    std::string line;
    for (std::size_t k = 0; k < length; ++k) line += static_cast<char>('0' + rng() % 10);
    if (rng() % 4 != 0) line[rng() % length] = '.';
    const ScanResult quick = scan_number(line);
    const ScanResult general = zvenocal::scan_detail::scan_number_general(line);
    ASSERT_EQ(quick.kind, general.kind) << line;
    ASSERT_EQ(bits_of(quick.value), bits_of(general.value)) << line;
  }
}

}  // namespace

namespace {

TEST(ScaleDecimal, QuotientsNearTheMiddleBetweenTwoDoubles) {
  // digits / 10^s for s <= 22 comes from one division in double unless the
  // quotient lies near the middle between two doubles, where going through
  // 64 bits first may round the other way. Quotients made to lie there, with
  // the extended division (64 bits, then double) as the reference.
  if (!long_double_is_extended()) GTEST_SKIP() << "long double is not the 80-bit extended format here";
  std::mt19937_64 rng(29);
  int twice_rounded_differs = 0;
  for (int i = 0; i < 400000; ++i) {
    const int places = 1 + static_cast<int>(rng() % 22);
    long double power = 1.0L;
    for (int k = 0; k < places; ++k) power *= 10.0L;
    const std::uint64_t start =
        (std::uint64_t{1} << 40) + rng() % ((std::uint64_t{1} << 53) - (std::uint64_t{1} << 41));
    const auto near = static_cast<double>(static_cast<long double>(start) / power);
    const long double middle =
        static_cast<long double>(near) + static_cast<long double>(std::nextafter(near, 1e300) - near) / 2;
    const auto centre = static_cast<std::int64_t>(std::llroundl(middle * power));
    const std::uint64_t digits =
        static_cast<std::uint64_t>(centre + static_cast<std::int64_t>(rng() % 5) - 2);
    if (digits == 0 || digits >= (std::uint64_t{1} << 53)) continue;
    const auto expected = static_cast<double>(static_cast<long double>(digits) / power);
    ASSERT_EQ(bits_of(scale_decimal(digits, -places)), bits_of(expected)) << digits << "e-" << places;
    if (static_cast<double>(digits) / static_cast<double>(power) != expected) ++twice_rounded_differs;
  }
  EXPECT_GT(twice_rounded_differs, 0) << "the cases reach quotients where the two roundings differ";
}

}  // namespace

namespace {

// A plain line whose value lies near the middle between two singles: the
// middle of `f` and the single above it, to `decimals` places (as many as
// fit 18 bytes), its last digit moved by `step`.
std::string line_near_middle(float f, int decimals, int step) {
  const double middle = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30F))) / 2;
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, middle, std::chars_format::fixed, decimals).ptr;
  std::string line(text, end);
  // The last digit moved by `step`, carrying through the digits before it.
  for (int k = static_cast<int>(line.size()) - 1; k >= 0 && step != 0; --k) {
    if (line[static_cast<std::size_t>(k)] == '.') continue;
    int d = line[static_cast<std::size_t>(k)] - '0' + step;
    step = d < 0 ? -1 : d > 9 ? 1 : 0;
    line[static_cast<std::size_t>(k)] = static_cast<char>('0' + (d + 10) % 10);
  }
  return line;
}

TEST(ScanNumber, PlainLinesAtTheMiddleBetweenTwoSingles) {
  // A line's single comes from the value rounded to 64 bits, then to a
  // double, then to a single; the quick way for plain lines rounds the value
  // once to a double and must leave the lines whose double lies at or next
  // to the middle between two singles to the general way.
  struct Case {
    std::string_view line;
    float expected;
  };
  const Case cases[] = {
      {"16777217", 16777216.0F},  // the middle: to the even one
      {"16777219", 16777220.0F},
      {"16777217.00000001", 16777218.0F},
      {"16777216.99999999", 16777216.0F},
      {"16777217.0000000", 16777216.0F},
      {"8388609.5", 8388610.0F},
      {"8388608.5", 8388608.0F},
      {"0.500000029802322", 0.5F},  // below the middle above 0.5
      // Above that middle, but nearer to it than half a double's step: its
      // double is the middle, which goes to the even one.
      {"0.5000000298023224", 0.5F},
      {"0.5000000298023226", 0.5000000596046448F},
  };
  for (const Case& c : cases) {
    expect_value(c.line, c.expected);
    const ScanResult general = zvenocal::scan_detail::scan_number_general(c.line);
    EXPECT_EQ(bits_of(general.value), bits_of(c.expected)) << c.line;
  }

  // Random singles of every size a line of 18 bytes reaches, the middle above
  // each written to as many places as fit and its last digit moved by up to
  // 3 either way. With the 80-bit format, also against one extended division
  // rounded to a double and then to a single.
  const bool extended = long_double_is_extended();
  std::mt19937_64 rng(41);
  int at_the_middle = 0;
  for (int i = 0; i < 300000; ++i) {
    const int binade = static_cast<int>(rng() % 70) - 46;  // 2^-46 .. 2^23
    const float f = std::ldexp(1.0F + static_cast<float>(rng() % (1U << 23)) / 8388608.0F, binade);
    const int whole = f < 1.0F ? 1 : 1 + static_cast<int>(std::floor(std::log10(f)));
    const int decimals = std::max(1, 17 - whole - static_cast<int>(rng() % 3));
    const std::string line = line_near_middle(f, decimals, static_cast<int>(rng() % 7) - 3);
    if (line.size() > 18) continue;
    const ScanResult quick = scan_number(line);
    const ScanResult general = zvenocal::scan_detail::scan_number_general(line);
    ASSERT_EQ(quick.kind, Kind::value) << line;
    ASSERT_EQ(general.kind, Kind::value) << line;
    ASSERT_EQ(bits_of(quick.value), bits_of(general.value)) << line;
    // The digits and places of the line, as the quick way divides them.
    std::uint64_t digits = 0;
    for (char ch : line)
      if (ch != '.') digits = digits * 10 + static_cast<std::uint64_t>(ch - '0');
    const auto places = static_cast<int>(line.size() - 1 - line.find('.'));
    if (digits < (std::uint64_t{1} << 53) && places <= 22) {
      const double d = static_cast<double>(digits) / std::pow(10.0, places);
      const std::uint64_t low = bits_of(d) & ((std::uint64_t{1} << 29) - 1);
      if (low + 1 >= (std::uint64_t{1} << 28) && low <= (std::uint64_t{1} << 28) + 1) ++at_the_middle;
    }
    if (extended) {
      long double power = 1.0L;
      for (int k = 0; k < places; ++k) power *= 10.0L;
      const auto expected = static_cast<float>(static_cast<double>(static_cast<long double>(digits) / power));
      ASSERT_EQ(bits_of(quick.value), bits_of(expected)) << line;
    }
  }
  EXPECT_GT(at_the_middle, 100) << "the lines reach doubles at the middle between two singles";
}

}  // namespace

namespace {

TEST(ScanNumber, PlainLinesOfFourToEightBytesWithAnyOneByteChanged) {
  // Lines of 4 to 8 bytes are checked a word at a time: each byte of every
  // value at every place, in lines of digits with and without a point, reads
  // as the general way reads it.
  const std::string_view bases[] = {"98765432", "1.345678", "123456.8", "9999999.", ".0000000"};
  for (std::string_view base : bases) {
    for (std::size_t length = 4; length <= 8; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string line(base.substr(0, length));
          line[at] = static_cast<char>(byte);
          const ScanResult quick = scan_number(line);
          const ScanResult general = zvenocal::scan_detail::scan_number_general(line);
          ASSERT_EQ(quick.kind, general.kind) << line << " (byte " << byte << " at " << at << ")";
          ASSERT_EQ(quick.error, general.error) << line;
          ASSERT_EQ(bits_of(quick.value), bits_of(general.value)) << line;
        }
      }
    }
  }
  EXPECT_EQ(bits_of(scan_number("1234.567").value), bits_of(1234.567F));
  EXPECT_EQ(bits_of(scan_number("0.000001").value), bits_of(0.000001F));
  EXPECT_EQ(bits_of(scan_number("98765432").value), bits_of(98765432.0F));
  EXPECT_EQ(scan_number("12.3.").kind, Kind::unusable);
  EXPECT_EQ(scan_number("12:4").kind, Kind::unusable);
  EXPECT_EQ(scan_number("12/4").kind, Kind::unusable);
}

}  // namespace
