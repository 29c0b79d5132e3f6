// Software against hardware, bit for bit and fault for fault, on operands
// weighted towards what breaks soft-float code (see arith_cases.hpp).
#include <gtest/gtest.h>

#include "arith/arith_backend.hpp"

namespace {

using arith_cases::expect_backends_agree;
using arith_cases::Operation;

constexpr std::uint64_t cases = 10'000'000;

TEST(Differential, Add) {
  expect_backends_agree(Operation::add, cases);
}
TEST(Differential, Subtract) {
  expect_backends_agree(Operation::subtract, cases);
}
TEST(Differential, Multiply) {
  expect_backends_agree(Operation::multiply, cases);
}
TEST(Differential, Divide) {
  expect_backends_agree(Operation::divide, cases);
}
TEST(Differential, SquareRoot) {
  expect_backends_agree(Operation::square_root, cases);
}
TEST(Differential, WidenSingle) {
  expect_backends_agree(Operation::widen_single, cases);
}
TEST(Differential, WidenDouble) {
  expect_backends_agree(Operation::widen_double, cases / 10);
}
TEST(Differential, StoreSingle) {
  expect_backends_agree(Operation::store_single, cases);
}
// power runs its transcendental steps in shared integer code; the back-ends
// differ only in the steps around them.
TEST(Differential, Power) {
  expect_backends_agree(Operation::power, cases / 20);
}

// A back-end that is wrong in the last bit of one sum in a few: the harness
// must find it and name the seed and the case.
class OffByOne final : public zvenocal::Arithmetic {
 public:
  const char* name() const override { return "off by one"; }
  zvenocal::extended widen(float v) const override { return base().widen(v); }
  zvenocal::extended widen(double v) const override { return base().widen(v); }
  zvenocal::Checked<zvenocal::extended> add(zvenocal::extended a, zvenocal::extended b) const override {
    zvenocal::Checked<zvenocal::extended> r = base().add(a, b);
    if ((r.value.significand & 0xFF) == 0x5A) r.value.significand ^= 1;
    return r;
  }
  zvenocal::Checked<zvenocal::extended> subtract(zvenocal::extended a, zvenocal::extended b) const override {
    return base().subtract(a, b);
  }
  zvenocal::Checked<zvenocal::extended> multiply(zvenocal::extended a, zvenocal::extended b) const override {
    return base().multiply(a, b);
  }
  zvenocal::Checked<zvenocal::extended> divide(zvenocal::extended a, zvenocal::extended b) const override {
    return base().divide(a, b);
  }
  zvenocal::Checked<zvenocal::extended> square_root(zvenocal::extended x) const override {
    return base().square_root(x);
  }
  zvenocal::Checked<zvenocal::extended> power(zvenocal::extended a, zvenocal::extended b) const override {
    return base().power(a, b);
  }
  zvenocal::Checked<float> store_single(zvenocal::extended x) const override {
    return base().store_single(x);
  }
  zvenocal::Checked<zvenocal::extended> round_to_integer(zvenocal::extended x) const override {
    return base().round_to_integer(x);
  }
  zvenocal::Checked<zvenocal::extended> scale(zvenocal::extended x, zvenocal::extended n) const override {
    return base().scale(x, n);
  }

 private:
  static const zvenocal::Arithmetic& base() { return zvenocal::software_arithmetic(); }
};

TEST(Differential, HarnessReportsAMismatchWithItsSeedAndCase) {
  const OffByOne faulty;
  const std::vector<std::string> reports =
      arith_cases::differential(Operation::add, 100'000, 42, zvenocal::software_arithmetic(), faulty, 3);
  ASSERT_EQ(reports.size(), 3U);
  EXPECT_NE(reports[0].find("seed=0x000000000000002A case="), std::string::npos) << reports[0];
  EXPECT_TRUE(
      arith_cases::differential(Operation::subtract, 100'000, 42, zvenocal::software_arithmetic(), faulty)
          .empty());
}

}  // namespace
