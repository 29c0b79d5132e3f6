// Software against hardware, bit for bit and fault for fault, on operands
// weighted towards what breaks soft-float code (see arith_cases.hpp).
#include <gtest/gtest.h>

#include "arith_backend.hpp"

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
class OffByOne final : public console::Arithmetic {
 public:
  const char* name() const override { return "off by one"; }
  console::extended widen(float v) const override { return base().widen(v); }
  console::extended widen(double v) const override { return base().widen(v); }
  console::Checked<console::extended> add(console::extended a, console::extended b) const override {
    console::Checked<console::extended> r = base().add(a, b);
    if ((r.value.significand & 0xFF) == 0x5A) r.value.significand ^= 1;
    return r;
  }
  console::Checked<console::extended> subtract(console::extended a, console::extended b) const override {
    return base().subtract(a, b);
  }
  console::Checked<console::extended> multiply(console::extended a, console::extended b) const override {
    return base().multiply(a, b);
  }
  console::Checked<console::extended> divide(console::extended a, console::extended b) const override {
    return base().divide(a, b);
  }
  console::Checked<console::extended> square_root(console::extended x) const override {
    return base().square_root(x);
  }
  console::Checked<console::extended> power(console::extended a, console::extended b) const override {
    return base().power(a, b);
  }
  console::Checked<float> store_single(console::extended x) const override { return base().store_single(x); }
  console::Checked<console::extended> round_to_integer(console::extended x) const override {
    return base().round_to_integer(x);
  }
  console::Checked<console::extended> scale(console::extended x, console::extended n) const override {
    return base().scale(x, n);
  }

 private:
  static const console::Arithmetic& base() { return console::software_arithmetic(); }
};

TEST(Differential, HarnessReportsAMismatchWithItsSeedAndCase) {
  const OffByOne faulty;
  const std::vector<std::string> reports =
      arith_cases::differential(Operation::add, 100'000, 42, console::software_arithmetic(), faulty, 3);
  ASSERT_EQ(reports.size(), 3U);
  EXPECT_NE(reports[0].find("seed=0x000000000000002A case="), std::string::npos) << reports[0];
  EXPECT_TRUE(
      arith_cases::differential(Operation::subtract, 100'000, 42, console::software_arithmetic(), faulty)
          .empty());
}

}  // namespace
