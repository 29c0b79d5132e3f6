// The quick way for plain lines against the general way, on all cores: every
// line of up to 8 bytes made of digits and points, then 10^8 lines at the
// middle between two singles, the latter also against one extended division
// rounded to a double and then to a single where long double is that format.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/scan_number.hpp"

namespace {

// Compares the bits of the values, so +0 and -0 count as different, and the values have to agree
// even when both results are errors.
bool same(const zvenocal::ScanResult& a, const zvenocal::ScanResult& b) {
  return a.kind == b.kind && a.error == b.error &&
         std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value);
}

// Runs `check(i)` for i below `total` in chunks on every core, with a line of
// progress every 10 s; returns the mismatches.
std::uint64_t sweep(const char* what, std::uint64_t total, const std::function<bool(std::uint64_t)>& check) {
  constexpr std::uint64_t chunk = std::uint64_t{1} << 16;
  // hardware_concurrency() may return 0, and without a worker the progress loop below would never
  // end.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> mismatches{0};
  auto work = [&] {
    for (std::uint64_t start = next.fetch_add(chunk); start < total; start = next.fetch_add(chunk)) {
      // The total need not be a multiple of the chunk, so the last chunk is cut short.
      const std::uint64_t stop = std::min(total, start + chunk);
      for (std::uint64_t i = start; i < stop; ++i)
        if (!check(i)) mismatches.fetch_add(1);
      // Adds what was really checked, not a whole chunk, so the percentage ends at exactly 100.
      done.fetch_add(stop - start);
    }
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  std::printf("%s: %llu lines on %u threads\n", what, static_cast<unsigned long long>(total), threads);
  for (;;) {
    const std::uint64_t finished = done.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  %5.1f%%  %llu mismatches  %.0f s\n",
                100.0 * static_cast<double>(finished) / static_cast<double>(total),
                static_cast<unsigned long long>(mismatches.load()), seconds);
    std::fflush(stdout);
    if (finished >= total) break;
    std::this_thread::sleep_for(std::chrono::seconds(10));
  }
  for (auto& thread : pool) thread.join();
  return mismatches.load();
}

std::mutex report_lock;
// Shared by both tests, so the limit of 20 printed lines holds for the whole run of the program.
std::atomic<int> reported{0};

void report(const std::string& line) {
  if (reported.fetch_add(1) >= 20) return;
  std::lock_guard<std::mutex> guard(report_lock);
  std::printf("mismatch on \"%s\"\n", line.c_str());
  std::fflush(stdout);
}

TEST(ScanNumberPlainLong, EveryLineOfUpToEightDigitsAndPoints) {
  // Lines of length n are numbered 0 .. 11^n - 1, each base-11 digit a byte.
  std::vector<std::uint64_t> first{0};
  // first[n] becomes the number of lines of length 1 to n: 0, 11, 132 and so on, up to 235794768
  // for n = 8.
  std::uint64_t count = 1;
  for (int n = 1; n <= 8; ++n) {
    count *= 11;
    first.push_back(first.back() + count);
  }
  const std::uint64_t mismatches =
      sweep("every line of up to 8 digits and points", first.back(), [&](std::uint64_t i) {
        // Index 21 is not below first[1] = 11 but is below first[2] = 132, so n is 2 and k is 10;
        // the lowest base-11 digit is written first, which gives ".0".
        std::size_t n = 1;
        while (i >= first[n]) ++n;
        std::uint64_t k = i - first[n - 1];
        char text[8];
        for (std::size_t at = 0; at < n; ++at, k /= 11) text[at] = "0123456789."[k % 11];
        const std::string_view line(text, n);
        if (same(zvenocal::scan_number(line), zvenocal::scan_detail::scan_number_general(line))) return true;
        report(std::string(line));
        return false;
      });
  EXPECT_EQ(mismatches, 0u);
}

TEST(ScanNumberPlainLong, LinesAtTheMiddleBetweenTwoSingles) {
  const bool extended = LDBL_MANT_DIG == 64;
  const std::uint64_t mismatches =
      sweep("lines at the middle between two singles", 100'000'000, [&](std::uint64_t i) {
        // Seeded by the index, so line i is the same whichever thread makes it and on every run.
        std::mt19937_64 rng(i);
        const int binade = static_cast<int>(rng() % 70) - 46;
        // The fraction is a multiple of 2^-23 below 1, so f is exact and can be any single from
        // 2^binade up to, but not including, 2^(binade + 1).
        const float f = std::ldexp(1.0F + static_cast<float>(rng() % (1U << 23)) / 8388608.0F, binade);
        // The middle needs one bit more than a single has, which a double holds exactly.
        const double middle = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30F))) / 2;
        const int whole = f < 1.0F ? 1 : 1 + static_cast<int>(std::floor(std::log10(f)));
        // The digits before the point, the point and 17 - whole places make 18 bytes; the random
        // part shortens that by up to three.
        const int decimals = std::max(1, 17 - whole - static_cast<int>(rng() % 4));
        char text[64];
        const auto end =
            std::to_chars(text, text + sizeof text, middle, std::chars_format::fixed, decimals).ptr;
        std::string line(text, end);
        int step = static_cast<int>(rng() % 9) - 4;
        for (std::size_t k = line.size(); k-- > 0 && step != 0;) {
          if (line[k] == '.') continue;
          // A last digit 9 moved by 3 gives 12: it becomes 2, and step becomes 1 for the digit
          // before it.
          const int d = line[k] - '0' + step;
          step = d < 0 ? -1 : d > 9 ? 1 : 0;
          line[k] = static_cast<char>('0' + (d + 10) % 10);
        }
        if (line.size() > 18) return true;
        const zvenocal::ScanResult quick = zvenocal::scan_number(line);
        bool ok = same(quick, zvenocal::scan_detail::scan_number_general(line));
        if (ok && extended) {
          // The digits, at most 17 of them, and the power of ten, at most 10^16, are both exact in
          // 64 bits, so the division rounds just once before the roundings to double and to
          // single.
          std::uint64_t digits = 0;
          for (char ch : line)
            if (ch != '.') digits = digits * 10 + static_cast<std::uint64_t>(ch - '0');
          long double power = 1.0L;
          for (std::size_t k = line.find('.') + 1; k < line.size(); ++k) power *= 10.0L;
          const auto expected =
              static_cast<float>(static_cast<double>(static_cast<long double>(digits) / power));
          ok = std::bit_cast<std::uint32_t>(quick.value) == std::bit_cast<std::uint32_t>(expected);
        }
        if (!ok) report(line);
        return ok;
      });
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
