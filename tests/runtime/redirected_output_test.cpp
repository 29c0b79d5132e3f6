// Redirected output's one encoder under its two rules: the screen writer's
// (line ends as CR LF, 00h dropped, the column followed) and console
// output's (every byte as it is, the column left alone).
#include "runtime/redirected_output.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using platform::Charset;

Charset utf8() {
  Charset c;
  c.kind = Charset::Kind::utf8;
  return c;
}

// A single-byte set that has only "м" (0xCD) beyond ASCII.
Charset one_letter_set() {
  Charset c;
  c.kind = Charset::Kind::single_byte;
  for (int b = 0; b < 0x80; ++b) c.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  c.to_unicode[0xCD] = 0x043C;
  return c;
}

TEST(RedirectedOutput, TheTwoRulesForBytesBelow20h) {
  // "м" is ACh in code page 866; "Я" (9Fh) is missing from the one-letter set.
  const std::string text = "a\r\nb\0c\t\xAC\x9F\x07"s;
  struct Case {
    const char* why;
    Charset charset;
    std::string screen_writer;
    std::string console;
  };
  const Case cases[] = {
      {"the program's own bytes", Charset{}, "a\r\n\r\nbc\t\xAC\x9F\x07"s, text},
      {"UTF-8", utf8(), "a\r\n\r\nbc\t\u043C\u042F\x07"s, "a\r\nb\0c\t\u043C\u042F\x07"s},
      {"a single-byte set", one_letter_set(), "a\r\n\r\nbc\t\xCD?\x07"s, "a\r\nb\0c\t\xCD?\x07"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    zvenocal::RedirectedOutput whole(c.charset);
    whole.put_chars(text);
    EXPECT_EQ(std::string(whole.pending()), c.screen_writer);

    zvenocal::RedirectedOutput bytes(c.charset);
    for (char ch : text) bytes.put_char(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(std::string(bytes.pending()), c.screen_writer) << "byte by byte as whole";
    EXPECT_EQ(bytes.column(), whole.column());

    zvenocal::RedirectedOutput console(c.charset);
    console.put_chars("xyz");
    console.clear();
    console.write_console(text);
    EXPECT_EQ(std::string(console.pending()), c.console);
    EXPECT_EQ(console.column(), 4) << "console output leaves the screen writer's column";
  }
}

TEST(RedirectedOutput, ColumnAndFitRule) {
  zvenocal::RedirectedOutput out(Charset{});
  out.put_chars("12345678\t");
  EXPECT_EQ(out.column(), 17) << "a tab goes to the next multiple of 8, plus 1";
  out.put_char(0x0D);
  EXPECT_EQ(out.column(), 1);
  out.print_text("abcdef", 10);
  EXPECT_EQ(out.column(), 7);
  out.print_text("ghij", 10);  // fits exactly: columns 7..10
  EXPECT_EQ(out.column(), 11);
  out.print_text("k", 10);  // no room left: a line end first
  EXPECT_EQ(std::string(out.pending()), "12345678\t\r\nabcdefghij\r\nk");
  EXPECT_EQ(out.column(), 2);
}

TEST(RedirectedOutput, BlockFullAtTheBlockSize) {
  zvenocal::RedirectedOutput out(Charset{});
  const std::string row(1000, 'x');
  std::size_t written = 0;
  while (!out.block_full()) {
    out.put_chars(row);
    written += row.size();
  }
  EXPECT_GE(written, zvenocal::RedirectedOutput::block);
  EXPECT_LT(written - row.size(), zvenocal::RedirectedOutput::block);
  out.clear();
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(out.block_full());
}

}  // namespace
