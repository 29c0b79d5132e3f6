// A test fixture run once per back-end; the hardware run reports itself
// skipped where the machine has no x87 unit.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "arith/arith_cases.hpp"
#include "arith/extended.hpp"

namespace arith_cases {

class Backend : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "software") {
      arith_ = &zvenocal::software_arithmetic();
    } else {
      arith_ = zvenocal::hardware_arithmetic();
      if (arith_ == nullptr) GTEST_SKIP() << "no x87 unit on this machine";
    }
  }
  const zvenocal::Arithmetic& arith() const { return *arith_; }

 private:
  const zvenocal::Arithmetic* arith_ = nullptr;
};

// The seed of every differential run; a failure names it with the case number.
inline constexpr std::uint64_t differential_seed = 0x7A3B1D4C5E6F8091;

// Software against hardware on `count` cases of `op`.
inline void expect_backends_agree(Operation op, std::uint64_t count) {
  const zvenocal::Arithmetic* hardware = zvenocal::hardware_arithmetic();
  if (hardware == nullptr) GTEST_SKIP() << "no x87 unit to compare with";
  const std::vector<std::string> reports =
      differential(op, count, differential_seed, zvenocal::software_arithmetic(), *hardware);
  for (const std::string& report : reports) ADD_FAILURE() << report;
}

inline std::string backend_name(const testing::TestParamInfo<std::string>& param) {
  return param.param;
}

}  // namespace arith_cases

#define INSTANTIATE_FOR_BOTH_BACKENDS(fixture) \
  INSTANTIATE_TEST_SUITE_P(Both, fixture, testing::Values("software", "hardware"), arith_cases::backend_name)
