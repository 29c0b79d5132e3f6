/*
 * Checks the text and the digits made for binary32 values, by fixed tables and by a large sample.
 * Finite rows run through expect_table, which gives each one to both overloads of the conversion
 * and to the reference, so that a mistake in one of them shows against the expected text.
 * Non-finite patterns and the digits before layout have tables of their own. For the sample,
 * sample_patterns builds one list up front; threads then share it read-only and note mismatches,
 * which the main thread reports after joining them.
 */
#include "text/number_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/number_text_reference.hpp"

namespace {

using zvenocal::number_text;

// A row states its value twice, as a pattern and as a literal, so that expect_table can notice
// when the two do not belong together.
struct Case {
  std::uint32_t bits;  // the binary32 nearest to `nearest`
  float nearest;
  const char* text;
};

void expect_table(const std::vector<Case>& table) {
  for (const Case& c : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "bits 0x" << c.bits);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(c.nearest), c.bits) << "table row has the wrong pattern";
    EXPECT_EQ(number_text(c.bits).view(), c.text);
    EXPECT_EQ(number_text(c.nearest).view(), c.text);
    EXPECT_EQ(reference::number_text(c.bits), c.text);
  }
}

TEST(NumberText, ZeroOneAndTheSignPosition) {
  expect_table({
      {0x00000000, 0.0f, " 0 "},
      {0x80000000, -0.0f, " 0 "},  // no minus sign for zero
      {0x3F800000, 1.0f, " 1 "},
      {0xBF800000, -1.0f, "-1 "},
  });
}

TEST(NumberText, FractionsBelowOneHaveNoLeadingZero) {
  expect_table({
      {0x3F000000, 0.5f, " .5 "},
      {0xBF000000, -0.5f, "-.5 "},
      {0x3DCCCCCD, 0.1f, " .1 "},
      {0x3A83126F, 0.001f, " .001 "},
      {0x3C4985F0, 0.0123f, " .0123 "},
      {0x3DFCD6DE, 0.1234567f, " .1234567 "},
      {0x3EAAAAAB, 1.0f / 3.0f, " .3333333 "},
      {0x3F2AAAAB, 2.0f / 3.0f, " .6666667 "},
      {0xBF2AAAAB, -2.0f / 3.0f, "-.6666667 "},
  });
}

// 0.01f has the digits 9999999 and then a 7: the 7 rounds up, the carry turns each of the seven
// nines into a ten and drops it, and what stays is a single 1 with exponent -2.
TEST(NumberText, SevenNinesCarryToThePowerOfTen) {
  expect_table({
      {0x3C23D70A, 0.01f, " .01 "},          // 0.00999999977648258...
      {0x358637BD, 0.000001f, " .000001 "},  // 0.000000999999997475...
      {0x322BCC77, 0.00000001f, " 1E-08 "},  // 0.00000000999999993923...
      {0x51BA43B7, 99999997952.0f, " 1E+11 "},
      {0x5A0E1BCA, 1e16f, " 1E+16 "},  // 10000000272564224
  });
}

// Fixed notation needs the last digit no further than seven places after the point and the first
// no more than seven before it. 1200000 is 12 x 10^5 and fills exactly seven places, so it stays
// fixed; 10^7 needs eight and gets an exponent.
TEST(NumberText, FixedNotationLimits) {
  expect_table({
      {0x33D6BF95, 0.0000001f, " .0000001 "},       // seven places after the point
      {0x3400D959, 0.00000012f, " 1.2E-07 "},       // would need eight
      {0x3C4A457E, 0.01234567f, " 1.234567E-02 "},  // would need eight
      {0x49927C00, 1200000.0f, " 1200000 "},        // zeros filled up to the point
      {0x4996B438, 1234567.0f, " 1234567 "},        // seven digits before the point
      {0x4B18967F, 9999999.0f, " 9999999 "},
      {0x4B189680, 9999999.5f, " 1E+07 "},  // the nearest single is 10^7
      {0x4B3C614E, 12345678.0f, " 1.234568E+07 "},
  });
}

// 1.0078125 tells half up from half to even: its digits are 1007812 and then 5, which gives
// 1007813 here, where rounding to even would stay at 1007812.
TEST(NumberText, RoundingHalfUpAtTheEighthDigit) {
  expect_table({
      {0x3F810000, 1.0078125f, " 1.007813 "},  // an exact half rounds up
      {0x3FCBB7E1, 1.591549f, " 1.591549 "},
      {0x40B5D543, 5.682283f, " 5.682283 "},
      {0x40C9205C, 6.2852f, " 6.2852 "},
      {0x42D49BF5, 106.3046f, " 106.3046 "},
      {0x42F6E9D5, 123.4567f, " 123.4567 "},
      {0xBF810000, -1.0078125f, "-1.007813 "},  // away from zero when negative
  });
}

TEST(NumberText, EndsOfTheRange) {
  expect_table({
      {0x7F7FFFFF, 3.40282346638528859811704183484516925e+38f, " 3.402823E+38 "},
      {0xFF7FFFFF, -3.40282346638528859811704183484516925e+38f, "-3.402823E+38 "},
      {0x00000001, 1.40129846432481707092372958328991613e-45f, " 1.401298E-45 "},
      {0x00800000, 1.17549435082228750796873653722224568e-38f, " 1.175494E-38 "},
  });
}

// The closest any single comes to a 16-digit carry into the 8th digit: a 4
// there followed by seven nines (found by sweeping all patterns). The 8th
// digit alone decides, so these round down.
TEST(NumberText, NinesAfterTheEighthDigitDoNotRoundUp) {
  // In the first row the 16th digit, an 8, is rounded up by the 9 after it and becomes 9, so no
  // carry starts; the 8th digit stays 4 and the seven digits stay 2373954.
  expect_table({
      {0x614DE861, 237395449999999893504.0f, " 2.373954E+20 "},  // an integer, exactly
      {0x31229E99, 2.36642549999999118881532e-09f, " 2.366425E-09 "},
      {0x36AFC14F, 5.23791049999999813735485e-06f, " 5.23791E-06 "},  // then a trailing zero goes
      {0x7F12A415, 1.94919249999999105860113e+38f, " 1.949192E+38 "},
  });
}

TEST(NumberText, ResultRowNumbers) {
  expect_table({
      {0x40B5D543, 5.682283f, " 5.682283 "},
      {0x416BAEBC, 14.73016f, " 14.73016 "},
      {0x42D49BF5, 106.3046f, " 106.3046 "},
      {0xBFCBB7E1, -1.591549f, "-1.591549 "},
      {0x4B3C614E, 12345678.0f, " 1.234568E+07 "},
  });
}

TEST(NumberText, NonFinitePatterns) {
  // Patterns only, without a float literal beside them: many patterns are NaN, and no literal
  // would say which one is meant.
  const std::vector<std::pair<std::uint32_t, const char*>> table = {
      {0x7F800000, " 1.#INF "}, {0xFF800000, "-1.#INF "},  // infinities
      {0xFFC00000, "-1.#IND "},                            // the one indefinite pattern
      {0x7FC00000, " 1.#NAN "},                            // same fraction, sign clear
      {0xFFC00001, "-1.#NAN "}, {0xFF800001, "-1.#NAN "}, {0xFFFFFFFF, "-1.#NAN "},
      {0x7F800001, " 1.#NAN "}, {0x7FFFFFFF, " 1.#NAN "}, {0x7FBFFFFF, " 1.#NAN "},
  };
  for (const auto& [bits, text] : table) {
    SCOPED_TRACE(testing::Message() << std::hex << "bits 0x" << bits);
    EXPECT_EQ(number_text(bits).view(), text);
    EXPECT_EQ(reference::number_text(bits), text);
  }
}

TEST(NumberText, NegativeValuesOnlyChangeTheSignPosition) {
  const std::uint32_t magnitudes[] = {0x00000001, 0x3DCCCCCD, 0x3C23D70A, 0x3F810000, 0x4B189680,
                                      0x4B3C614E, 0x5A0E1BCA, 0x7F7FFFFF, 0x33D6BF95, 0x007FFFFF};
  for (const std::uint32_t bits : magnitudes) {
    const std::string positive(number_text(bits).view());
    // substr(1) below takes off one character, which is right only if that character is the blank
    // in the sign position. Zero is not in the list, as it never shows a minus sign.
    ASSERT_EQ(positive[0], ' ');
    EXPECT_EQ(number_text(bits | 0x80000000u).view(), '-' + positive.substr(1)) << std::hex << bits;
  }
}

TEST(NumberText, DigitsBeforeLayout) {
  struct DigitsCase {
    std::uint32_t bits;
    std::uint32_t digits;
    int count;
    // The power of ten of the last digit, not of the first: 1401298 with -51 is 1.401298E-45.
    int exponent;
  };
  const DigitsCase table[] = {
      {0x00000000, 0, 1, 0},        {0x80000000, 0, 1, 0},         {0x3C23D70A, 1, 1, -2},
      {0x3F810000, 1007813, 7, -6}, {0x49927C00, 12, 2, 5},        {0x5A0E1BCA, 1, 1, 16},
      {0x7F7FFFFF, 3402823, 7, 32}, {0x00000001, 1401298, 7, -51}, {0xC2D49BF5, 1063046, 7, -4},
  };
  for (const DigitsCase& c : table) {
    const zvenocal::DecimalDigits d = zvenocal::display_digits(c.bits);
    EXPECT_EQ(d.digits, c.digits) << std::hex << c.bits;
    EXPECT_EQ(d.count, c.count) << std::hex << c.bits;
    EXPECT_EQ(d.exponent, c.exponent) << std::hex << c.bits;
  }
}

// The sampled comparison: patterns chosen where the rules have their edges,
// plus random ones, each checked against the exact reference.
std::vector<std::uint32_t> sample_patterns() {
  std::vector<std::uint32_t> patterns;
  patterns.reserve(10'000'000);

  // Every exponent with the significands at its edges, both signs.
  const std::uint32_t edge_fractions[] = {0,        1,        2,        3,        0x000FFF, 0x001000,
                                          0x3FFFFF, 0x400000, 0x400001, 0x7FFFFD, 0x7FFFFE, 0x7FFFFF};
  // Exponent 255 is left out here, as it holds the infinities and NaNs.
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent)
    for (const std::uint32_t fraction : edge_fractions)
      for (const std::uint32_t sign : {0u, 0x80000000u}) patterns.push_back(sign | exponent << 23 | fraction);

  // Around every power of ten in range, where the notation and the leading
  // digit change.
  auto around = [&](double centre, std::uint32_t radius) {
    // Neighbouring patterns are neighbouring singles, so counting down and up from the centre's
    // pattern walks through the values next to it.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(centre));
    // 9.9999995 x 10^38 lies above the largest single and turns into infinity; such a centre adds
    // nothing.
    if ((bits & 0x7F800000u) == 0x7F800000u) return;
    // Near zero the subtraction would wrap around: 10^-45 becomes pattern 1, so its walk starts at
    // pattern 0.
    const std::uint32_t low = bits > radius ? bits - radius : 0;
    const std::uint32_t high = std::min<std::uint32_t>(bits + radius, 0x7F7FFFFF);
    for (std::uint32_t b = low; b <= high; ++b) patterns.push_back(b);
  };
  for (int p = -45; p <= 38; ++p) around(std::pow(10.0, p), 2000);

  // Around the seven-nines carries d.ddddddd5 x 10^p with all nines, and
  // around the rounding boundaries of random 7-digit strings.
  for (int p = -45; p <= 38; ++p) around(9.9999995 * std::pow(10.0, p), 2000);
  // The fixed seed makes the same standard library draw the same sample on every run, so a failure
  // can be repeated.
  std::mt19937_64 generator(20240601);
  std::uniform_int_distribution<int> power(-45, 38);
  std::uniform_int_distribution<std::uint32_t> seven(1'000'000, 9'999'999);
  // The added 0.5 puts the centre midway between two 7-digit strings: 1234567 with power 0 gives
  // 1.2345675, and the ten patterns on either side fall to both sides of the rounding boundary.
  for (int i = 0; i < 100'000; ++i)
    around((seven(generator) + 0.5) * std::pow(10.0, power(generator) - 6), 10);

  // The rest uniformly random over all patterns.
  std::uniform_int_distribution<std::uint32_t> any;
  while (patterns.size() < 10'000'000) patterns.push_back(any(generator));
  return patterns;
}

TEST(NumberText, SampledPatternsMatchTheExactReference) {
  const std::vector<std::uint32_t> patterns = sample_patterns();
  // At least two workers, so the conversion is called from several threads at once even where
  // hardware_concurrency() gives 0 or 1.
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> mismatches{0};
  std::mutex report_lock;
  std::vector<std::pair<std::uint32_t, std::string>> first_failures;

  auto work = [&] {
    constexpr std::size_t chunk = 4096;
    for (std::size_t start = next.fetch_add(chunk); start < patterns.size(); start = next.fetch_add(chunk)) {
      // The list is no multiple of 4096: the last chunk starts at 9998336 and has only 1664
      // patterns.
      const std::size_t end = std::min(start + chunk, patterns.size());
      for (std::size_t i = start; i < end; ++i) {
        const std::uint32_t bits = patterns[i];
        const std::string expected = reference::number_text(bits);
        if (number_text(bits).view() == expected) continue;
        if (mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> guard(report_lock);
          first_failures.emplace_back(bits, expected);
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& thread : pool) thread.join();

  for (const auto& [bits, expected] : first_failures)
    ADD_FAILURE() << std::hex << "bits 0x" << bits << ": got \"" << number_text(bits).view()
                  << "\", expected \"" << expected << "\"";
  EXPECT_EQ(mismatches.load(), 0u) << "of " << patterns.size() << " patterns";
}

}  // namespace
