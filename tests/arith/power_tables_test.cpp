// The tables the quick way of power carries, and the constants of both ways,
// against their definitions (the 192-bit series).
//
// After a change to a definition the carried text is written anew with
//   ZVENOCAL_WRITE_POWER_TABLES=arith/power_tables.inc build/tests/power_tables_test
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "arith/power.hpp"

namespace {

TEST(PowerTables, TheCarriedValuesAreTheDerivedOnes) {
  if (const char* path = std::getenv("ZVENOCAL_WRITE_POWER_TABLES")) {
    std::ofstream out(path, std::ios::binary);
    out << zvenocal::derived_power_tables();
    ASSERT_TRUE(out.good()) << "cannot write " << path;
  }
  EXPECT_TRUE(zvenocal::power_tables_are_derived())
      << "arith/power_tables.inc is not what the definitions give; write it anew (see the head of "
         "this file). The derived text:\n"
      << zvenocal::derived_power_tables();
}

// The text is the carried values' own: written from the derivation, it holds
// every entry of it.
TEST(PowerTables, TheTextHoldsEveryEntry) {
  const std::string text = zvenocal::derived_power_tables();
  std::size_t entries = 0;
  for (std::size_t at = text.find("entry("); at != std::string::npos; at = text.find("entry(", at + 1))
    ++entries;
  // log2_of 64, second_scale and second_log2 97 each, reciprocal 20, exp2_of
  // 65, exp2_second 129, inverse_factorial 8, ln2 and log2e.
  EXPECT_EQ(entries, 64u + 97 + 97 + 20 + 65 + 129 + 8 + 2);
}

}  // namespace
