// The differential run of extended_diff_test at 10^9 cases per operation.
#include <gtest/gtest.h>

#include "arith/arith_backend.hpp"

namespace {

using arith_cases::expect_backends_agree;
using arith_cases::Operation;

// Compares software and hardware arithmetic on drawn operands, one test per operation, and reports
// each mismatch as a failure. A case depends on its seed and number alone, so these runs begin
// with the cases of the shorter test and go on from there.
constexpr std::uint64_t cases = 1'000'000'000;

TEST(DifferentialLong, Add) {
  expect_backends_agree(Operation::add, cases);
}
TEST(DifferentialLong, Subtract) {
  expect_backends_agree(Operation::subtract, cases);
}
TEST(DifferentialLong, Multiply) {
  expect_backends_agree(Operation::multiply, cases);
}
TEST(DifferentialLong, Divide) {
  expect_backends_agree(Operation::divide, cases);
}
TEST(DifferentialLong, SquareRoot) {
  expect_backends_agree(Operation::square_root, cases);
}
TEST(DifferentialLong, WidenSingle) {
  expect_backends_agree(Operation::widen_single, cases);
}
TEST(DifferentialLong, WidenDouble) {
  expect_backends_agree(Operation::widen_double, cases);
}
TEST(DifferentialLong, StoreSingle) {
  expect_backends_agree(Operation::store_single, cases);
}
TEST(DifferentialLong, Power) {
  // A twentieth of the count, 50 million cases.
  expect_backends_agree(Operation::power, cases / 20);
}

}  // namespace
