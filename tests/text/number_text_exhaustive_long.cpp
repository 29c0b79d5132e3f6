// Every one of the 2^32 patterns against the exact reference, on all cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "text/number_text.hpp"
#include "text/number_text_reference.hpp"

namespace {

// Worker threads take chunks of patterns from a shared counter and compare them, while the main
// thread prints progress about every ten seconds and joins them at the end.
TEST(NumberTextExhaustive, EveryPatternMatchesTheExactReference) {
  constexpr std::uint64_t total = std::uint64_t{1} << 32;
  // 2^32 is a multiple of 2^16, so the patterns split into exactly 65536 whole chunks; no chunk
  // runs past the end and `done` finishes at exactly `total`.
  constexpr std::uint64_t chunk = std::uint64_t{1} << 16;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex report_lock;

  auto work = [&] {
    // fetch_add returns the old value, so no two threads get the same chunk.
    for (std::uint64_t start = next.fetch_add(chunk); start < total; start = next.fetch_add(chunk)) {
      for (std::uint64_t i = start; i < start + chunk; ++i) {
        const auto bits = static_cast<std::uint32_t>(i);
        const std::string expected = reference::number_text(bits);
        const auto text = zvenocal::number_text(bits);
        const std::string_view got = text.view();
        if (got == expected) continue;
        // The old count decides, so the first 20 mismatches are printed and later ones only
        // counted.
        if (mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> guard(report_lock);
          std::printf("mismatch at %08X: got \"%.*s\", expected \"%s\"\n", bits, static_cast<int>(got.size()),
                      got.data(), expected.c_str());
          std::fflush(stdout);
        }
      }
      // Added only once the whole chunk is compared, so a full count means that no pattern is
      // still being checked.
      done.fetch_add(chunk);
    }
  };

  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

  std::printf("checking all 2^32 patterns on %u threads\n", threads);
  for (;;) {
    const std::uint64_t finished = done.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  %5.1f%%  %llu mismatches  %.0f s\n", 100.0 * static_cast<double>(finished) / total,
                static_cast<unsigned long long>(mismatches.load()), seconds);
    std::fflush(stdout);
    if (finished >= total) break;
    std::this_thread::sleep_for(std::chrono::seconds(10));
  }
  for (auto& thread : pool) thread.join();

  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
