// Random operands that stress 80-bit soft-float code, and the harness that runs
// one back-end against another on them, bit for bit and fault for fault.
//
// Case i of a run is drawn from its own generator seeded with (seed, i), so a
// reported case can be replayed alone whatever the number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arith/extended.hpp"

namespace arith_cases {

using zvenocal::extended;
using zvenocal::make_extended;

// Draws operands for 80-bit arithmetic and compares two implementations on them. differential
// splits the case numbers over threads; for each number case_operands seeds a fresh Rng, operands
// picks inputs that suit the operation, and apply runs them on both back-ends. Outcomes that
// differ are turned into text by describe and collected under a mutex. The generators build on one
// another, from significand through any_extended and partner up to operands, and share no state
// but the Rng passed by reference, so adding or removing a draw changes the operands a case number
// stands for.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The step is odd, so adding it modulo 2^64 takes the state through every 64-bit value before
    // one repeats; the shifts and multiplications below then mix the state into the result.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be zero, as the remainder divides by it; the bias towards small
  // results is negligible while n is far below 2^64.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  int between(int low, int high) {
    // Both ends are included: between(-130, 130) takes below(261), which is 0 to 260, and gives
    // -130 to 130. low must not exceed high.
    return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
  }
  bool percent(unsigned p) { return below(100) < p; }
  bool coin() { return (next() & 1) != 0; }

 private:
  std::uint64_t state_;
};

// Field 0 belongs to zeros and subnormals and 0x7FFF to infinities and NaNs, so a computed
// exponent is held to the normal fields between them: -69 becomes 1 and 0x8001 becomes 0x7FFE.
inline std::uint16_t clamp_field(int e) {
  return static_cast<std::uint16_t>(std::clamp(e, 1, 0x7FFE));
}

// Significands with the integer bit set, in the shapes that find rounding
// faults: random, sparse, long runs of ones, and a tie at a chosen width.
inline std::uint64_t significand(Rng& rng) {
  const std::uint64_t top = zvenocal::integer_bit;
  switch (rng.below(6)) {
    case 0:
    case 1:
      return top | rng.next();
    case 2: {
      std::uint64_t s = top;
      // Up to three extra bits below the integer bit; two draws may hit the same bit, which leaves
      // fewer.
      for (int i = rng.between(0, 3); i > 0; --i) s |= std::uint64_t{1} << rng.below(63);
      return s;
    }
    case 3: {
      const auto run = static_cast<unsigned>(rng.between(1, 63));
      // The run ends at bit at + run - 1, at most 62, so it stays below the integer bit. A run of
      // 63 leaves 0 as the one possible start.
      const auto at = static_cast<unsigned>(rng.below(64 - run));
      return top | (((std::uint64_t{1} << run) - 1) << at);
    }
    case 4:
      return rng.coin() ? ~std::uint64_t{0} : top;
    default: {
      // Exactly halfway at `width` bits, give or take the last bit.
      const auto width = static_cast<unsigned>(rng.between(1, 63));
      std::uint64_t s = top | (rng.next() & ~((std::uint64_t{1} << (64 - width)) - 1));
      s &= ~((std::uint64_t{1} << (63 - width)) - 1);
      // This is the bit just under the last kept one. For width 24, bits 63 to 40 are kept and bit
      // 39 is set, which is half a unit in the last place of a single.
      s |= std::uint64_t{1} << (63 - width);
      if (rng.percent(30)) s += rng.coin() ? 1 : ~std::uint64_t{0};
      // Adding 1 to a significand of all ones wraps to 0; setting the integer bit again keeps the
      // result normalized.
      return s | top;
    }
  }
}

inline float any_single(Rng& rng) {
  switch (rng.below(5)) {
    case 0:  // subnormal or zero
      // The mask clears the eight exponent bits and keeps the sign and the fraction.
      return std::bit_cast<float>(static_cast<std::uint32_t>(rng.next() & 0x807FFFFF));
    case 1: {  // near the ends of the range
      const auto e = static_cast<std::uint32_t>(rng.coin() ? rng.between(1, 4) : rng.between(250, 254));
      return std::bit_cast<float>((static_cast<std::uint32_t>(rng.next()) & 0x807FFFFF) | e << 23);
    }
    case 2:
      return std::bit_cast<float>(static_cast<std::uint32_t>(rng.next()) | 0x7F800000);  // infinity or NaN
    default:
      return std::bit_cast<float>(static_cast<std::uint32_t>(rng.next()));
  }
}

inline double any_double(Rng& rng) {
  switch (rng.below(5)) {
    case 0:
      return std::bit_cast<double>(rng.next() & 0x800FFFFFFFFFFFFF);
    case 1:
      return std::bit_cast<double>(rng.next() | 0x7FF0000000000000);
    default:
      return std::bit_cast<double>(rng.next());
  }
}

// Widened exactly, without going through either back-end.
inline extended widened_single(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  const bool negative = (bits >> 31) != 0;
  const int e = static_cast<int>(bits >> 23 & 0xFF);
  const std::uint64_t fraction = bits & 0x7FFFFF;
  if (e == 0xFF || (e == 0 && fraction == 0)) return make_extended(negative, 0, 0);
  if (e == 0) {
    // A subnormal single is normal in the wider format, so its leading one moves up to bit 63. The
    // fraction 1 has 63 leading zeros, giving field 16383 - 126 - 23, that is 2^-149; the fraction
    // 0x400000 has 41 and gives 2^-127.
    const int shift = std::countl_zero(fraction);
    return make_extended(negative, static_cast<std::uint16_t>(16383 - 126 - (shift - 40)), fraction << shift);
  }
  return make_extended(negative, static_cast<std::uint16_t>(e - 127 + 16383),
                       zvenocal::integer_bit | fraction << 40);
}

// Any extended, weighted towards zeros, the ends of the range, subnormals and
// the odd encodings; with `exponent_hint` > 0 finite values cluster there.
inline extended any_extended(Rng& rng, int exponent_hint = 0) {
  const bool negative = rng.coin();
  const unsigned pick = static_cast<unsigned>(rng.below(100));
  if (pick < 6) return make_extended(negative, 0, 0);
  // The random shift spreads the leading one over all the subnormal magnitudes; the mask is needed
  // because a shift of 0 may leave the integer bit set.
  if (pick < 14) return make_extended(negative, 0, rng.next() >> rng.below(64) & ~zvenocal::integer_bit);
  if (pick < 15) return make_extended(negative, 0, rng.next() | zvenocal::integer_bit);  // pseudo-denormal
  if (pick < 17) return make_extended(negative, 0x7FFF, zvenocal::integer_bit);
  if (pick < 19) return make_extended(negative, 0x7FFF, significand(rng));  // NaN of either kind
  // A nonzero exponent field with the integer bit clear: an unnormal, which the arithmetic has to
  // refuse as invalid.
  if (pick < 20) return make_extended(negative, clamp_field(rng.between(0, 0x7FFF)), rng.next() >> 1);
  if (pick < 30) return widened_single(any_single(rng));
  if (pick < 38) return make_extended(negative, clamp_field(rng.between(1, 70)), significand(rng));
  if (pick < 46)
    return make_extended(negative, clamp_field(rng.between(0x7FFE - 70, 0x7FFE)), significand(rng));
  if (pick < 56) return make_extended(negative, clamp_field(rng.between(1, 0x7FFE)), significand(rng));
  const int centre = exponent_hint > 0 ? exponent_hint : 16383;
  // The remaining 44 percent lie within 70 binary places of the centre, by default around 1, so
  // that two such operands often overlap when they are aligned.
  return make_extended(negative, clamp_field(centre + rng.between(-70, 70)), significand(rng));
}

inline extended nudged(Rng& rng, extended x) {
  const std::uint64_t delta = rng.below(4) + 1;
  // The exponent stays as it is, so a step across the end of the significand gives no neighbouring
  // value: 2^63 - 1 has lost its integer bit, and all ones plus 1 wraps to 0.
  x.significand = rng.coin() ? x.significand + delta : x.significand - delta;
  return x;
}

// operation_name, operands and apply each switch over these values, so a new one needs a case in
// all three. Without one in apply, both back-ends would yield the same empty Outcome and no
// mismatch could show.
enum class Operation : std::uint8_t {
  add,
  subtract,
  multiply,
  divide,
  square_root,
  widen_single,
  widen_double,
  store_single,
  power
};

inline const char* operation_name(Operation op) {
  switch (op) {
    case Operation::add:
      return "add";
    case Operation::subtract:
      return "subtract";
    case Operation::multiply:
      return "multiply";
    case Operation::divide:
      return "divide";
    case Operation::square_root:
      return "square_root";
    case Operation::widen_single:
      return "widen_single";
    case Operation::widen_double:
      return "widen_double";
    case Operation::store_single:
      return "store_single";
    case Operation::power:
      return "power";
  }
  return "?";
}

// Each operation reads just the members it needs: a alone or with b, single, or wide. operands
// zeroes the rest, so a report prints them as zeros.
struct Operands {
  extended a;
  extended b;
  float single;
  double wide;
};

// A second operand related to the first: equal, opposite, a few ulps apart,
// or at an exponent distance around the alignment limits.
inline extended partner(Rng& rng, extended a) {
  switch (rng.below(8)) {
    case 0:
      return a;
    case 1:
      return zvenocal::negated(a);
    case 2:
      return nudged(rng, a);
    case 3:
      return zvenocal::negated(nudged(rng, a));
    case 4:
    case 5: {
      // A distance of up to 130 is more than twice the 64 significand bits, so the smaller operand
      // may overlap the larger, touch only its rounding, or lie far beneath it.
      const int e = zvenocal::exponent_field(a) + rng.between(-130, 130);
      return make_extended(rng.coin(), clamp_field(e), significand(rng));
    }
    default:
      return any_extended(rng);
  }
}

// store_single operands near its thresholds: the largest single and the
// overflow limit 2^128 - 2^103, the normal limit 2^-126, and ties at 24 bits
// in the normal and subnormal ranges.
inline extended store_operand(Rng& rng) {
  const bool negative = rng.coin();
  switch (rng.below(6)) {
    case 0: {
      const std::uint64_t limit = 0xFFFFFF8000000000;  // (2^128 - 2^103) / 2^64 * 2^64 at exponent 127
      // A delta of 0 hits the limit itself, which must overflow, while one step below it must
      // still round to the largest single.
      const std::uint64_t delta = rng.below(3);
      return make_extended(negative, 16383 + 127, rng.coin() ? limit + delta : limit - delta);
    }
    case 1: {
      std::uint64_t s = significand(rng);
      // Keeps the 24 bits a single can hold and sets bit 39, the half below them, which makes an
      // exact tie.
      if (rng.percent(50)) s = (s & ~((std::uint64_t{1} << 40) - 1)) | std::uint64_t{1} << 39;
      if (rng.percent(30)) s += rng.coin() ? 1 : ~std::uint64_t{0};
      return make_extended(negative, clamp_field(16383 + rng.between(-126, 128)), s | zvenocal::integer_bit);
    }
    case 2: {
      // Subnormal targets: a tie at the last kept bit for exponent e.
      const int e = rng.between(-152, -125);
      // Below 2^-126 a single loses one bit per binary place: e = -126 keeps 24 bits, -127 keeps
      // 23 and -149 keeps 1. From -150 down none is left, and the plain power of two is used, at
      // -150 exactly half the smallest subnormal.
      const int kept = std::clamp(24 - (-126 - e), 0, 24);
      std::uint64_t s = zvenocal::integer_bit;
      if (kept > 0) {
        const unsigned half = static_cast<unsigned>(63 - kept);
        s = (significand(rng) & ~((std::uint64_t{1} << (half + 1)) - 1)) | std::uint64_t{1} << half;
      }
      if (rng.percent(30)) s += rng.coin() ? 1 : ~std::uint64_t{0};
      return make_extended(negative, clamp_field(16383 + e), s | zvenocal::integer_bit);
    }
    case 3:
      return widened_single(any_single(rng));
    default:
      return any_extended(rng, 16383 + rng.between(-160, 140));
  }
}

inline Operands operands(Operation op, Rng& rng) {
  Operands o{};
  switch (op) {
    case Operation::add:
    case Operation::subtract:
      o.a = any_extended(rng);
      o.b = partner(rng, o.a);
      break;
    case Operation::multiply:
      o.a = any_extended(rng);
      if (rng.percent(40)) {
        // Exponents that sum to around the underflow or the overflow limit.
        const int target =
            rng.coin() ? 16383 - 16382 - rng.between(-3, 70) : 16383 + 16383 + rng.between(-3, 3);
        // The field of a product is about the sum of both fields less 16383, solved here for the
        // second one. With field 10000 in a and target -10, e is 6373. clamp_field may pull e
        // back, so the target is not met for each a.
        const int e = target - zvenocal::exponent_field(o.a) + 16383;
        o.b = make_extended(rng.coin(), clamp_field(e), significand(rng));
      } else {
        o.b = partner(rng, o.a);
      }
      break;
    case Operation::divide:
      o.a = any_extended(rng);
      if (rng.percent(40)) {
        const int target = rng.coin() ? 1 - rng.between(-3, 70) : 0x7FFE + rng.between(-3, 3);
        // The field of a quotient is about the difference of the fields plus 16383: field 10000 in
        // a and target -10 give 26393 for the divisor.
        const int e = zvenocal::exponent_field(o.a) - target + 16383;
        o.b = make_extended(rng.coin(), clamp_field(e), significand(rng));
      } else {
        o.b = partner(rng, o.a);
      }
      break;
    case Operation::square_root:
      o.a = any_extended(rng);
      // Some negative operands are left in, so that the fault for their roots is compared too.
      if (rng.percent(60)) o.a = zvenocal::absolute(o.a);
      break;
    case Operation::widen_single:
      o.single = any_single(rng);
      break;
    case Operation::widen_double:
      o.wide = any_double(rng);
      break;
    case Operation::store_single:
      o.a = store_operand(rng);
      break;
    case Operation::power:
      o.a = any_extended(rng);
      if (rng.percent(70))
        o.a = make_extended(rng.coin(), clamp_field(16383 + rng.between(-80, 80)), significand(rng));
      o.b = any_extended(rng);
      if (rng.percent(70)) {
        // Small integers, the program's 2, 6 and -12 among them, and moderate exponents.
        const int n = rng.between(-40, 40);
        // Zero needs its own encoding: it has no leading one, and the shift below would be by 64,
        // which is undefined.
        o.b = n == 0 ? make_extended(false, 0, 0) : make_extended(n < 0, 0, 0);
        if (n != 0) {
          const auto m = static_cast<std::uint64_t>(n < 0 ? -n : n);
          const int shift = std::countl_zero(m);
          // For n = -12, m has 60 leading zeros, so the field is 16383 + 3 and the significand 12
          // << 60: -1.5 * 2^3.
          o.b = make_extended(n < 0, static_cast<std::uint16_t>(16383 + 63 - shift), m << shift);
        }
        if (rng.percent(40))
          o.b = make_extended(rng.coin(), clamp_field(16383 + rng.between(-20, 14)), significand(rng));
      }
      break;
  }
  return o;
}

// What one back-end made of a case. The single is held as bits because comparing floats would take
// -0 for +0 and a NaN as unequal to itself.
struct Outcome {
  extended value;
  std::uint32_t single_bits;
  zvenocal::ArithFault fault;
  bool operator==(const Outcome&) const = default;
};

// Runs one operation and brings the different result types into one Outcome. The part an operation
// does not produce is set the same way for both back-ends and so cannot cause a mismatch.
inline Outcome apply(const zvenocal::Arithmetic& arithmetic, Operation op, const Operands& o) {
  auto of = [](zvenocal::Checked<extended> c) { return Outcome{c.value, 0, c.fault}; };
  switch (op) {
    case Operation::add:
      return of(arithmetic.add(o.a, o.b));
    case Operation::subtract:
      return of(arithmetic.subtract(o.a, o.b));
    case Operation::multiply:
      return of(arithmetic.multiply(o.a, o.b));
    case Operation::divide:
      return of(arithmetic.divide(o.a, o.b));
    case Operation::square_root:
      return of(arithmetic.square_root(o.a));
    case Operation::widen_single:
      return {arithmetic.widen(o.single), 0, zvenocal::ArithFault::none};
    case Operation::widen_double:
      return {arithmetic.widen(o.wide), 0, zvenocal::ArithFault::none};
    case Operation::store_single: {
      const zvenocal::Checked<float> c = arithmetic.store_single(o.a);
      return {extended{}, std::bit_cast<std::uint32_t>(c.value), c.fault};
    }
    case Operation::power:
      return of(arithmetic.power(o.a, o.b));
  }
  return {};
}

inline std::string hex(extended x) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, x.sign_exponent, x.significand);
  return text;
}

inline std::string describe(Operation op, std::uint64_t seed, std::uint64_t index, const Operands& o,
                            const Outcome& first, const Outcome& second) {
  char text[320];
  // The strings from hex live until the end of this call, so their pointers stay valid while it
  // runs. A test searches the report for the seed and case text, so this format is relied upon.
  std::snprintf(text, sizeof text,
                "%s seed=0x%016" PRIX64 " case=%" PRIu64 " a=%s b=%s single=%08" PRIX32 " double=%016" PRIX64
                " -> %s/%08" PRIX32 "/fault %d vs %s/%08" PRIX32 "/fault %d",
                operation_name(op), seed, index, hex(o.a).c_str(), hex(o.b).c_str(),
                std::bit_cast<std::uint32_t>(o.single), std::bit_cast<std::uint64_t>(o.wide),
                hex(first.value).c_str(), first.single_bits, static_cast<int>(first.fault),
                hex(second.value).c_str(), second.single_bits, static_cast<int>(second.fault));
  return text;
}

inline Operands case_operands(Operation op, std::uint64_t seed, std::uint64_t index) {
  // Multiplying by an odd constant maps distinct indexes to distinct values, so no two cases of a
  // run start from the same state. Calling this with a reported seed and case number draws that
  // case again.
  Rng rng(seed ^ (index * 0xD1B54A32D192ED03));
  rng.next();
  return operands(op, rng);
}

// Runs `count` cases on `first` and `second`; gives the first mismatches found
// (at most `report_limit`), each described with its seed and case number.
inline std::vector<std::string> differential(Operation op, std::uint64_t count, std::uint64_t seed,
                                             const zvenocal::Arithmetic& first,
                                             const zvenocal::Arithmetic& second,
                                             std::size_t report_limit = 10) {
  // hardware_concurrency may give 0 when the number is unknown; the clamp then leaves one thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 32U);
  std::vector<std::string> reports;
  std::mutex guard;
  std::atomic<std::size_t> found{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Contiguous shares that cover each case once: 10 cases on 4 threads split at 0, 2, 5, 7 and
      // 10. count times the number of threads must fit in 64 bits.
      const std::uint64_t begin = count * t / threads;
      const std::uint64_t end = count * (t + 1) / threads;
      // The counter is just a hint to stop early, so relaxed order is enough. Which mismatches are
      // reported, and in what order, depends on how the threads run.
      for (std::uint64_t i = begin; i < end && found.load(std::memory_order_relaxed) < report_limit; ++i) {
        const Operands o = case_operands(op, seed, i);
        const Outcome x = apply(first, op, o);
        const Outcome y = apply(second, op, o);
        if (x == y) continue;
        found.fetch_add(1, std::memory_order_relaxed);
        const std::lock_guard lock(guard);
        // Several threads may find a mismatch before they see the counter, so the limit is checked
        // again under the lock.
        if (reports.size() < report_limit) reports.push_back(describe(op, seed, i, o, x, y));
      }
    });
  }
  // The threads hold references to the locals above, so they must all end before reports is
  // returned.
  for (std::thread& th : pool) th.join();
  return reports;
}

}  // namespace arith_cases
