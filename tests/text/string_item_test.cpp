/*
 * Checks table by table how string_item cuts one value out of a text line, and that strings_equal
 * compares raw bytes. Each table feeds its rows to expect_value or expect_unusable, which hold the
 * rules for the two outcomes. Rows share no state, so a new case is just another entry.
 */
#include "text/string_item.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using zvenocal::string_item;
using zvenocal::StringItem;
using zvenocal::strings_equal;
using namespace std::string_view_literals;

struct Case {
  std::string_view line;
  std::string_view expected;
};

void expect_value(std::string_view line, std::string_view expected) {
  const StringItem item = string_item(line);
  // A failed ASSERT leaves only this helper, so the caller's loop still runs the remaining rows.
  ASSERT_TRUE(item.usable) << "«" << line << "»";
  EXPECT_EQ(item.value, expected) << "«" << line << "»";
  // The value is a view into the line itself, never a copy.
  EXPECT_GE(item.value.data(), line.data()) << "«" << line << "»";
  EXPECT_LE(item.value.data() + item.value.size(), line.data() + line.size()) << "«" << line << "»";
}

void expect_unusable(std::string_view line) {
  const StringItem item = string_item(line);
  EXPECT_FALSE(item.usable) << "«" << line << "» gave «" << item.value << "»";
  // Rejected lines must not leak a partial value.
  EXPECT_TRUE(item.value.empty());
}

TEST(StringItem, PlainValuesLoseTheirOuterBlanks) {
  // A quote counts as an ordinary character unless it is the first non-blank one. The sv suffix
  // keeps the bytes after \0, where a plain literal would end at "a".
  const Case cases[] = {
      {"1", "1"},
      {"  1  ", "1"},
      {"y", "y"},
      {"y ", "y"},
      {"  a b  ", "a b"},
      {"", ""},
      {"     ", ""},
      {"ab\"cd", "ab\"cd"},
      {"q\"", "q\""},
      {"\xa4\xa0", "\xa4\xa0"},
      {"x\ty", "x\ty"},
      {"a\0b"sv, "a\0b"sv},
      {"\xff\x01", "\xff\x01"},
  };
  for (const auto& c : cases) expect_value(c.line, c.expected);
}

TEST(StringItem, QuotedValuesKeepBlanksAndCommas) {
  const Case cases[] = {
      {"\"1\"", "1"},
      {"\"a, b \"", "a, b "},
      {"  \"a, b \"   ", "a, b "},
      {"\"\"", ""},
      {"\" \"", " "},
      // Without a closing quote the value runs to the end of the line,
      // blanks included.
      {"\"abc  ", "abc  "},
      {"\"", ""},
      {"\"a,b", "a,b"},
  };
  for (const auto& c : cases) expect_value(c.line, c.expected);
}

TEST(StringItem, LinesThatHoldMoreThanOneItemAreUnusable) {
  // Commas split items only outside quotes, and just blanks may follow a closing quote. A doubled
  // quote is therefore no escape: in "a"" the third quote is already surplus.
  for (std::string_view line :
       {"1,2", ",", "a,", ",a", "  a , b", "\"a\"b", "\"a\",b", "\"a\" \"b\"", "\"a\"\""})
    expect_unusable(line);
}

TEST(StringItem, FullLengthLine) {
  const std::string line(255, 'x');
  expect_value(line, line);
  // 1 + 253 + 1 makes 255 characters again, now filled with commas that would be rejected
  // unquoted.
  const std::string quoted = "\"" + std::string(253, ',') + "\"";
  expect_value(quoted, std::string(253, ','));
}

TEST(StringsEqual, ComparesBytesExactly) {
  struct EqualCase {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const EqualCase cases[] = {
      {"q", "Q", false},     {"1", "1 ", false},       {"", "", true},     {"y", "y", true},
      {"n", "N", false},     {"ab", "ba", false},      {" 1", "1", false}, {"\x8d", "\xad", false},
      {"a\0"sv, "a", false}, {"a\0"sv, "a\0"sv, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strings_equal(c.a, c.b), c.equal) << "«" << c.a << "» «" << c.b << "»";
    // Swapping the arguments catches a comparison that stops at the shorter length of one side, as
    // with "1" and "1 ".
    EXPECT_EQ(strings_equal(c.b, c.a), c.equal) << "«" << c.b << "» «" << c.a << "»";
  }
}

}  // namespace
