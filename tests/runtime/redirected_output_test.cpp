// Redirected output's one encoder under its two rules: the screen writer's
// (line ends as CR LF, 00h dropped, the column followed) and console
// output's (every byte as it is, the column left alone).
#include "runtime/redirected_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

TEST(RedirectedOutput, FixedTextsGoOutAsTheGeneralWayWritesThem) {
  // Each text lives in `texts` for the whole test, as the program's do.
  const std::vector<std::string> texts = {
      "   \x82\xA2\xA5\xA4\xA8\xE2\xA5 \xA7\xAD\xA0\xE7\xA5\xAD\xA8\xA5 R1=",  // "   Введите значение R1="
      "   L1=",
      "\xAC\xAA\x83\xAD",  // "мкГн"
      "a\r\nb\0c\x07",
      "x\ty\rz",  // a tab before the last line end: the column after is known
      "ends with a line end\n",
      std::string(70, '-') + "\x9F",  // longer than a row
      "\tq",                          // a tab after the start: left to the general way
      "r\n\t",                        // a tab after the last line end: the same
  };
  constexpr std::size_t kept_texts = 7;
  std::vector<std::string_view> views(texts.begin(), texts.end());
  views.push_back(views[0].substr(0, 3));  // the same place, another length: the general way
  views.push_back(views[1]);               // twice: kept once

  enum class Use { put_chars, print_text, print_text_line };
  for (const Charset& charset : {Charset{}, utf8(), one_letter_set()}) {
    zvenocal::RedirectedOutput fixed(charset);
    fixed.keep_fixed_texts(views);
    EXPECT_EQ(fixed.fixed_texts(), kept_texts);
    zvenocal::RedirectedOutput general(charset);
    for (const std::string_view text : views) {
      // The same bytes elsewhere go the general way in both.
      const std::string copy(text);
      for (const Use use : {Use::put_chars, Use::print_text, Use::print_text_line}) {
        for (const int start : {1, 2, 9, 60, 79, 80, 81, 120}) {
          SCOPED_TRACE(testing::Message()
                       << "text \"" << copy << "\", use " << static_cast<int>(use) << ", column " << start);
          for (zvenocal::RedirectedOutput* out : {&fixed, &general}) {
            out->clear();
            out->put_char(0x0D);
            out->put_chars(std::string(static_cast<std::size_t>(start - 1), 'x'));
            for (const std::string_view each : {text, std::string_view(copy)}) {
              switch (use) {
                case Use::put_chars:
                  out->put_chars(each);
                  break;
                case Use::print_text:
                  out->print_text(each, 80);
                  break;
                case Use::print_text_line:
                  out->print_text_line(each, 80);
                  break;
              }
            }
          }
          EXPECT_EQ(std::string(fixed.pending()), std::string(general.pending()));
          EXPECT_EQ(fixed.column(), general.column());
        }
      }
    }
  }
}

TEST(RedirectedOutput, ManyFixedTextsAsTheGeneralWay) {
  // More texts than a table gives each a slot of its own: those whose slot
  // is taken go the general way, the rest are kept, and all go out alike.
  std::string pool;
  for (int k = 0; k < 3000; ++k) pool += static_cast<char>(k % 7 == 0 ? 0x0D : 0x80 + k % 64);
  std::vector<std::string_view> views;
  for (std::size_t at = 0; at + 20 <= pool.size(); at += 7)
    views.push_back(std::string_view(pool).substr(at, 20));
  zvenocal::RedirectedOutput fixed(utf8());
  zvenocal::RedirectedOutput general(utf8());
  fixed.keep_fixed_texts(views);
  EXPECT_GT(fixed.fixed_texts(), views.size() / 2);
  EXPECT_LE(fixed.fixed_texts(), views.size());
  for (const std::string_view text : views) {
    fixed.print_text(text, 80);
    general.print_text(std::string(text), 80);
    ASSERT_EQ(fixed.column(), general.column());
  }
  EXPECT_EQ(std::string(fixed.pending()), std::string(general.pending()));
}

TEST(RedirectedOutput, ShortTextsAsByteByByte) {
  // Every length up to a little past the quick way's 16 bytes, with a byte
  // below 20h, a letter beyond ASCII or neither at each place.
  for (const Charset& charset : {Charset{}, utf8(), one_letter_set()}) {
    for (std::size_t length = 1; length <= 18; ++length) {
      for (std::size_t odd = 0; odd <= length; ++odd) {
        for (const char byte : {'\x01', '\x1F', '\x0D', '\x80', '\xAC', '\xFF'}) {
          std::string text(length, '7');
          if (odd < length) text[odd] = byte;
          zvenocal::RedirectedOutput whole(charset);
          zvenocal::RedirectedOutput bytes(charset);
          whole.put_chars("ab");
          bytes.put_chars("ab");
          whole.put_chars(text);
          for (char ch : text) bytes.put_char(static_cast<std::uint8_t>(ch));
          SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << odd << " is "
                                          << static_cast<int>(static_cast<std::uint8_t>(byte)));
          EXPECT_EQ(std::string(whole.pending()), std::string(bytes.pending()));
          EXPECT_EQ(whole.column(), bytes.column());
        }
      }
    }
  }
}

TEST(RedirectedOutput, NumberTextsAsAnyText) {
  for (const Charset& charset : {Charset{}, utf8()}) {
    for (const float value : {0.0f, -1.5f, 5.682283f, 1.234567e12f, -3.4e38f}) {
      zvenocal::RedirectedOutput whole(charset);
      zvenocal::RedirectedOutput text(charset);
      for (zvenocal::RedirectedOutput* out : {&whole, &text}) out->put_chars(std::string(75, 'x'));
      const zvenocal::NumberText number = zvenocal::number_text(value);
      whole.print_number_text(number, 80);
      text.print_text(number.view(), 80);
      EXPECT_EQ(std::string(whole.pending()), std::string(text.pending())) << value;
      EXPECT_EQ(whole.column(), text.column()) << value;
    }
  }
}

}  // namespace
