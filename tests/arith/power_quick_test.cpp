// The quick way of the two transcendental steps against the long way: the
// same bits for every argument, over the ranges power meets and beyond.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "arith/power.hpp"

namespace {

using zvenocal::extended;
using zvenocal::make_extended;

std::uint64_t significand(std::mt19937_64& rng) {
  return rng() | (std::uint64_t{1} << 63);
}

// About 2 x 10^5 of each in the default run; ZVENOCAL_QUICK_CASES raises it.
std::size_t cases() {
  if (const char* n = std::getenv("ZVENOCAL_QUICK_CASES")) return std::strtoull(n, nullptr, 10);
  return 200000;
}

template <class Check>
void run_parallel(std::size_t total, Check check) {
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  std::vector<int> failures(threads, 0);
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937_64 rng(0x5EED0000u + t);
      for (std::size_t i = t; i < total; i += threads)
        if (!check(rng) && failures[t]++ < 5) ADD_FAILURE() << "seed " << t << " case " << i;
    });
  }
  for (auto& th : pool) th.join();
}

TEST(QuickLog, MatchesTheLongWay) {
  const extended ys[] = {make_extended(false, 16384, 1ull << 63),   // 2
                         make_extended(false, 16385, 3ull << 62),   // 6
                         make_extended(true, 16386, 3ull << 62),    // -12
                         make_extended(false, 16383, 1ull << 63)};  // 1
  run_parallel(cases(), [&](std::mt19937_64& rng) {
    const extended y = (rng() & 7) == 0 ? make_extended((rng() & 1) != 0,
                                                        static_cast<std::uint16_t>(16383 + rng() % 40 - 20),
                                                        significand(rng))
                                        : ys[rng() % 4];
    // Bases: the magnitudes the formulas meet, numbers just around 1 (where
    // the quick way must give up), and anything in range.
    std::uint16_t e;
    switch (rng() % 4) {
      case 0:
        e = static_cast<std::uint16_t>(16383 - 10 + rng() % 80);
        break;
      case 1:
        e = static_cast<std::uint16_t>(16382 + rng() % 2);
        break;
      case 2:
        e = static_cast<std::uint16_t>(1 + rng() % 32766);
        break;
      default:
        e = 16383;
        break;
    }
    std::uint64_t m = significand(rng);
    if (e == 16383 && (rng() & 1)) m = (1ull << 63) | (rng() >> (10 + rng() % 50));
    if (e == 16382 && (rng() & 1)) m = ~0ull ^ (rng() >> (10 + rng() % 50));
    const extended x = make_extended(false, e, m);
    return zvenocal::y_log2_x(y, x) == zvenocal::y_log2_x_long(y, x);
  });
}

TEST(QuickExp, MatchesTheLongWay) {
  run_parallel(cases(), [&](std::mt19937_64& rng) {
    // |f| <= 1, weighted to the |f| <= 1/2 that power meets, tiny ones and
    // the table's steps j/64.
    std::uint16_t e;
    switch (rng() % 4) {
      case 0:
        e = static_cast<std::uint16_t>(16382 - rng() % 8);
        break;
      case 1:
        e = static_cast<std::uint16_t>(16382 - rng() % 80);
        break;
      case 2:
        e = static_cast<std::uint16_t>(16383 - rng() % 2);
        break;
      default:
        e = static_cast<std::uint16_t>(16382 - rng() % 6);
        break;
    }
    std::uint64_t m = significand(rng);
    if (rng() % 8 == 0) m &= ~((1ull << (rng() % 60)) - 1);  // near j/64 steps and ties
    if (e == 16383) m = 1ull << 63;
    const extended f = make_extended((rng() & 1) != 0, e, m);
    return zvenocal::exp2_minus_1(f) == zvenocal::exp2_minus_1_long(f);
  });
}

}  // namespace
