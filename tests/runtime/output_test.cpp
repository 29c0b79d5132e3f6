/*
 * Checks, byte for byte, what the console sends to redirected standard output, to the terminal and
 * to the printer. A fake host records the bytes; a test sets its facts and character sets first,
 * builds a Console from its setup(), prints, and compares the records. Redirected output is held
 * until a block is full or something flushes it, so these tests flush before they compare, unless
 * the sending itself is under test. On a terminal an operation, or a whole Batch, is one write.
 * Several tests print the same thing in two ways, in one call and piece by piece, and ask for the
 * same bytes and the same column.
 */
#include "runtime/output.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_texts.hpp"

namespace zvenocal {
namespace {

using namespace std::string_literals;

// Stands in for the platform and keeps what is written for the tests to read. Input ends at once
// and waits time out at once, so nothing here can block.
class FakeHost : public platform::Host {
 public:
  platform::ConsoleFacts console_facts() override { return facts; }
  std::vector<std::string> environment() override { return {}; }
  platform::DosVersion dos_version() override { return {6, 1}; }
  // Finds no character set by name; the tests put the sets they need into the two fields below,
  // and setup() hands them on.
  bool single_byte_set(std::string_view, std::array<char32_t, 256>&) override { return false; }
  void write_stdout(std::string_view bytes) override {
    stdout_bytes.append(bytes);
    stdout_write_ends.push_back(stdout_bytes.size());
  }
  void take_terminal() override {}
  // Only the latest pair is kept, so a test sees the sequences as they stood after the last
  // operation.
  void set_terminal_sequences(std::string_view give_back, std::string_view take_again) override {
    kept_give_back = give_back;
    kept_take_again = take_again;
  }
  void give_back_terminal() override { ++give_backs; }
  void write_terminal(std::string_view bytes) override { terminal_writes.emplace_back(bytes); }
  void start_events(platform::HostListener&) override {}
  platform::WaitResult read_input(std::span<std::uint8_t>, std::size_t& got) override {
    got = 0;
    return platform::WaitResult::end_of_input;
  }
  void wake() override {}
  platform::WaitResult wait_for_wake(int) override { return platform::WaitResult::timeout; }
  // The bytes are recorded even when a failure is set, and the failure is then the answer to every
  // call until the field is changed.
  platform::DeviceError printer_write(std::string_view bytes) override {
    printer_bytes.append(bytes);
    ++printer_calls;
    return printer_error;
  }
  // Ends the whole test process at once, without running destructors.
  [[noreturn]] void exit_process(int status) override { std::_Exit(status); }

  // The console set up from the facts by the program's rules, with the two
  // character sets below.
  ConsoleSetup setup() {
    // The sets are copied here, so a change to the fields afterwards does not reach a setup
    // already handed out. That is why the tests fill them before they build a console.
    ConsoleSetup s = console_setup(*this, facts);
    s.terminal_charset = terminal;
    s.redirected_charset = redirected;
    return s;
  }

  // Joins the writes for checks where only the bytes matter and not how they were divided.
  std::string terminal_text() const {
    std::string all;
    for (const std::string& w : terminal_writes) all += w;
    return all;
  }

  platform::ConsoleFacts facts;
  platform::Charset terminal;
  // Left at its default, a set lets the program's own bytes through unchanged, as the "C locale"
  // case below shows.
  platform::Charset redirected;
  std::string stdout_bytes;
  // Where each write to standard output ended, counted from its first byte.
  std::vector<std::size_t> stdout_write_ends;
  std::vector<std::string> terminal_writes;
  std::string printer_bytes;
  int printer_calls = 0;
  platform::DeviceError printer_error = platform::DeviceError::none;
  std::string kept_give_back;
  std::string kept_take_again;
  int give_backs = 0;
};

platform::Charset utf8() {
  platform::Charset c;
  c.kind = platform::Charset::Kind::utf8;
  return c;
}

// The replies of a terminal that has told where its cursor stands. Empty replies, as in the
// redirected tests, mean that the position is unknown.
platform::TerminalReplies cursor_at(int row, int column) {
  platform::TerminalReplies r;
  r.cursor_known = true;
  r.cursor_row = row;
  r.cursor_column = column;
  return r;
}

// Code-page-866 bytes of the result row's unit, "мкГн".
const std::string microhenry = "\xAC\xAA\x83\xAD";

struct Redirected : ::testing::Test {
  Redirected() {
    host.facts.stdout_is_terminal = false;
    host.facts.stdin_is_terminal = false;
  }
  FakeHost host;
};

// Clearing the screen adds nothing to a redirected output, and an empty text still gives its line
// end.
TEST_F(Redirected, RowsEndWithCrLfAndWaitForTheFlush) {
  Console console(host, host.setup(), {});
  console.clear_screen();
  console.print_text_line("first row");
  console.print_text_line("");
  console.print_text_line("third");
  EXPECT_EQ(host.stdout_bytes, "") << "buffered until the flush";
  console.flush();
  EXPECT_EQ(host.stdout_bytes, "first row\r\n\r\nthird\r\n");
  EXPECT_TRUE(host.terminal_writes.empty()) << "no terminal at all";
}

TEST_F(Redirected, ALongOutputGoesOutInWholeBlocksOfTheFile) {
  Console console(host, host.setup(), {});
  std::string expected;
  const auto row = [&](int i) {
    // The length changes from row to row, so the row ends fall at ever different places within a
    // block and the blocks have to cut through rows.
    const std::string text = "row " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), '*');
    console.print_text_line(text);
    expected += text + "\r\n";
  };
  int i = 0;
  // Running 100 bytes past two blocks makes sure that full blocks have gone out before the flush
  // and that a part of one is still held when it comes.
  for (; expected.size() < 2 * RedirectedOutput::block + 100; ++i) row(i);
  // A flush in the middle (a wait for input) sends what is there, wherever
  // that ends; the full blocks after it end at block boundaries again.
  console.flush();
  const std::size_t flushed_at = expected.size();
  for (; expected.size() < 5 * RedirectedOutput::block; ++i) row(i);
  console.flush();
  EXPECT_EQ(host.stdout_bytes, expected);
  ASSERT_GE(host.stdout_write_ends.size(), 5U);
  // The last write is left out: it comes from the final flush and may end anywhere.
  for (std::size_t w = 0; w + 1 < host.stdout_write_ends.size(); ++w) {
    const std::size_t end = host.stdout_write_ends[w];
    // The flush in the middle sends a part of a block, so its end is the one other place off a
    // boundary that is allowed. The write after it must be shorter than a block to get back in
    // step.
    if (end == flushed_at) continue;
    EXPECT_EQ(end % RedirectedOutput::block, 0U) << "write " << w << " ends at " << end;
  }
  // If the flush fell on a boundary by chance, the writes after it would be in step anyway and the
  // test would show nothing.
  EXPECT_NE(flushed_at % RedirectedOutput::block, 0U) << "the case needs a flush off a boundary";
}

TEST_F(Redirected, ResultRowInTheLocalesCharacterSet) {
  struct Case {
    const char* why;
    platform::Charset charset;
    std::string unit;
  };
  platform::Charset koi8_like;
  // The table leads from a byte to its Unicode character, and output needs the way back: ACh is м,
  // which this set has at CDh. ASCII stands for itself, and н is left out on purpose, so the
  // fourth letter has to come out as a question mark.
  koi8_like.kind = platform::Charset::Kind::single_byte;
  for (int b = 0; b < 0x80; ++b) koi8_like.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  koi8_like.to_unicode[0xCD] = 0x043C;  // м
  koi8_like.to_unicode[0xCB] = 0x043A;  // к
  koi8_like.to_unicode[0xE7] = 0x0413;  // Г
  const Case cases[] = {
      {"UTF-8 locale", utf8(), "\u043C\u043A\u0413\u043D"},
      {"C locale: the program's own bytes", platform::Charset{}, microhenry},
      {"single-byte set; a letter it lacks becomes ?", koi8_like, "\xCD\xCB\xE7?"},
  };
  for (const Case& c : cases) {
    // A new host for each case, because the character set is taken over when the console is built.
    FakeHost h;
    h.redirected = c.charset;
    Console console(h, h.setup(), {});
    console.print_text("   L1=");
    console.print_number_text(" 5.682283 ");
    console.print_text_line(microhenry);
    console.flush();
    EXPECT_EQ(h.stdout_bytes, "   L1= 5.682283 " + c.unit + "\r\n") << c.why;
  }
}

TEST_F(Redirected, ControlBytes) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  // The first case needs the s suffix: without it the text would be made from a plain pointer and
  // end at the zero byte, before the b.
  const Case cases[] = {
      {"00h is dropped", "a\0b"s, "ab"},
      {"0Ah becomes CR LF", "a\nb", "a\r\nb"},
      {"0Dh becomes CR LF", "a\rb", "a\r\nb"},
      {"the other control bytes go out unchanged", "\a\t\v\f\x1B\x01\x08\x1C\x1F\x7F",
       "\a\t\v\f\x1B\x01\x08\x1C\x1F\x7F"},
  };
  for (const Case& c : cases) {
    FakeHost h;
    Console console(h, h.setup(), {});
    // The cast comes first because char may be signed, and a byte from 80h would otherwise start
    // out as a negative number.
    for (char ch : c.in) console.put_char(static_cast<std::uint8_t>(ch));
    console.flush();
    EXPECT_EQ(h.stdout_bytes, c.out) << c.why;
  }
}

TEST_F(Redirected, ATextGoesOutAsItsBytesOneByOne) {
  // put_chars finds its runs of characters a word at a time: every length
  // around the word size, a control byte (or two) or a byte above 7Fh in a
  // text of ASCII at every place, in each form the characters may take.
  platform::Charset single;
  single.kind = platform::Charset::Kind::single_byte;
  // Each byte stands for the character of the same number. The м that the texts below contain as
  // ACh is not among them, so this set also takes the path of a letter that has no byte.
  for (int b = 0; b < 256; ++b) single.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  for (const platform::Charset& charset : {platform::Charset{}, single, utf8()}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      // The place runs up to the length itself, where nothing is replaced, so the text without a
      // special byte is tried as well.
      for (std::size_t at = 0; at <= length; ++at) {
        for (const char control : {'\r', '\0', '\x1F', '\x07', '\x80', '\xFF', ' '})
          for (const bool ascii : {false, true}) {
            std::string text;
            for (std::size_t k = 0; k < length; ++k)
              text += static_cast<char>(k % 3 == 0 && !ascii ? 0xAC : 'a' + k % 26);
            if (at < length) text[at] = control;
            // Nine places on is past the word of eight that holds the first special byte, so the
            // search has to start again properly after a stop.
            if (at + 9 < length) text[at + 9] = '\n';
            FakeHost whole;
            FakeHost bytes;
            whole.redirected = bytes.redirected = charset;
            Console a(whole, whole.setup(), {});
            Console b(bytes, bytes.setup(), {});
            a.put_chars(text);
            // Byte by byte is the plain way and serves as the measure for the call above.
            for (char ch : text) b.put_char(static_cast<std::uint8_t>(ch));
            // Compared before the flush, since the column counts at the time of printing and not
            // when the bytes are sent.
            EXPECT_EQ(a.column(), b.column()) << length << " " << at;
            a.flush();
            b.flush();
            ASSERT_EQ(whole.stdout_bytes, bytes.stdout_bytes) << length << " " << at;
          }
      }
    }
  }
}

TEST_F(Redirected, TextsPrintedAgainGoOutAsTheFirstTime) {
  // Texts a batch prints again and again are converted once and kept: the
  // same texts, texts that differ in one byte anywhere, more of them than are
  // kept, lengths on both sides of those kept, and texts with control bytes,
  // printed over and over in a shuffled order, go out as byte by byte.
  platform::Charset single;
  single.kind = platform::Charset::Kind::single_byte;
  for (int b = 0; b < 256; ++b) single.to_unicode[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  std::vector<std::string> texts;
  for (std::size_t length : {11U, 12U, 13U, 23U, 47U, 48U, 49U}) {
    std::string text;
    // Bytes from 82h take turns with capital letters, so both converted and unconverted characters
    // occur throughout the text, and in UTF-8 it grows longer than it was.
    for (std::size_t k = 0; k < length; ++k)
      text += static_cast<char>(k % 2 == 0 ? 0x82 + k % 40 : 'A' + k % 26);
    texts.push_back(text);
    // The variants differ from the text in one byte at the start, in the middle or in one of the
    // last two places. A kept text found by its length and only some of its bytes would give the
    // wrong output for one of them.
    for (std::size_t at : {std::size_t{0}, length / 2, length - 2, length - 1}) {
      std::string other = text;
      other[at] = static_cast<char>(other[at] + 1);
      texts.push_back(other);
    }
    std::string with_control = text;
    with_control[length / 3] = '\r';
    texts.push_back(with_control);
  }
  // Forty texts of 14 or 15 bytes that differ only in the number near their end: they compete for
  // the places kept, so texts are pushed out and have to be converted again.
  for (int n = 0; n < 40; ++n) texts.push_back("   \x82\xA2\xA5\xA4\xA8\xE2\xA5 R" + std::to_string(n) + "=");
  std::uint32_t seed = 12345;
  for (const platform::Charset& charset : {platform::Charset{}, single, utf8()}) {
    FakeHost whole;
    FakeHost bytes;
    whole.redirected = bytes.redirected = charset;
    Console a(whole, whole.setup(), {});
    Console b(bytes, bytes.setup(), {});
    for (int round = 0; round < 2000; ++round) {
      // A fixed start value gives the same order in each run, so a failure can be repeated. The
      // product wraps around, which is defined for unsigned numbers, and the shift below drops the
      // lowest bits, which repeat after few steps in such a generator.
      seed = seed * 1103515245 + 12345;
      const std::string& text = texts[(seed >> 8) % texts.size()];
      a.put_chars(text);
      for (char ch : text) b.put_char(static_cast<std::uint8_t>(ch));
      ASSERT_EQ(a.column(), b.column()) << round;
      // Both consoles get a line end when the row grows long, because redirected output never
      // wraps and the column would go on rising.
      if (a.column() > 200) {
        a.put_char(0x0D);
        b.put_char(0x0D);
      }
    }
    a.flush();
    b.flush();
    // Compared once per character set over all rounds, since much of the output is held until the
    // flush; the column is checked round by round above.
    ASSERT_EQ(whole.stdout_bytes, bytes.stdout_bytes);
  }
}

// Tab stops are at 1, 9, 17 and so on. After "abc" the column is 4 and a tab leads to 9; after
// eight characters the column is 9, a stop already, so the tab goes on to 17. The dropped 00h
// gives no byte but still moves the column.
TEST_F(Redirected, OutputColumn) {
  struct Case {
    const char* why;
    std::string in;
    int column;
  };
  const Case cases[] = {
      {"starts at 1", "", 1},
      {"one per character", "abc", 4},
      {"tab to the next stop", "abc\t", 9},
      {"tab from a stop goes on", "12345678\t", 17},
      {"line ends, 0Bh and 0Ch go back to 1", "abc\n", 1},
      {"0Dh", "abc\r", 1},
      {"0Bh", "abc\v", 1},
      {"0Ch", "abc\f", 1},
      {"the dropped 00h still counts", "ab\0"s, 4},
      {"nothing wraps", std::string(100, 'x'), 101},
  };
  for (const Case& c : cases) {
    FakeHost h;
    Console console(h, h.setup(), {});
    for (char ch : c.in) console.put_char(static_cast<std::uint8_t>(ch));
    // No flush is needed: the column follows the bytes as they are printed.
    EXPECT_EQ(console.column(), c.column) << c.why;
  }
}

// The 74 dots leave the column at 75. The number text has 14 characters with its two blanks and
// would reach column 88, past a line of 80, so a line end goes first. The leading blank is kept on
// the new line.
TEST_F(Redirected, FitRuleUsesTheOutputColumn) {
  Console console(host, host.setup(), {});
  console.print_text(std::string(74, '.'));
  console.print_number_text(" 1.234567E+12 ");
  console.print_text("x");
  console.flush();
  // The number text does not fit on the rest of the line: it starts a new one.
  std::string expected(74, '.');
  expected += "\r\n 1.234567E+12 x";
  EXPECT_EQ(host.stdout_bytes, expected);
}

// The output column and the screen's cursor are two separate things here: the file still has "abc"
// on its line, so the column stays 4, while the screen's cursor goes home.
TEST_F(Redirected, ClearScreenWritesNothingAndKeepsTheColumn) {
  Console console(host, host.setup(), {});
  console.print_text("abc");
  console.clear_screen();
  EXPECT_EQ(console.column(), 4);
  EXPECT_EQ(console.screen().cursor(), (Position{1, 1})) << "the screen itself is cleared";
  console.flush();
  EXPECT_EQ(host.stdout_bytes, "abc");
}

// The check has no flush before it, so console_write must send the held text first and its own
// text right after it; otherwise *Break* could overtake the prompt or stay behind.
TEST_F(Redirected, ConsoleOutputAndWriteThroughGoToStandardOutputInOrder) {
  host.redirected = utf8();
  Console console(host, host.setup(), {});
  console.set_printer_echo(true);
  console.print_text("? ");
  console.write_through_line(
      "\x80"
      "1");
  console.put_char(0x0D);
  console.console_write("\r\n*Break*");
  EXPECT_EQ(host.stdout_bytes, "? \u04101\r\n\r\n*Break*");
  EXPECT_EQ(host.printer_bytes, "") << "printer echo only while output goes to the screen";
  // The 0Dh set the column to 1, and the text of console_write does not count towards it, although
  // *Break* is seven characters long.
  EXPECT_EQ(console.column(), 1);
}

// Both streams are the terminal, which takes UTF-8. Character set and facts are in place before a
// test builds its console.
struct OnScreen : ::testing::Test {
  OnScreen() {
    host.facts.stdout_is_terminal = true;
    host.facts.stdin_is_terminal = true;
    host.terminal = utf8();
  }
  FakeHost host;
};

TEST_F(OnScreen, EveryOperationIsOneWrite) {
  Console console(host, host.setup(), cursor_at(3, 1));
  console.clear_screen();
  EXPECT_EQ(host.terminal_writes.size(), 1u);
  console.print_text_line("one row of the menu");
  EXPECT_EQ(host.terminal_writes.size(), 2u);
  {
    // While the batch lives, its operations only gather their bytes; the end of the block destroys
    // it and lets them out as one write.
    Console::Batch batch(console);
    console.print_text("a");
    console.print_text("b");
    console.put_char('c');
    EXPECT_EQ(host.terminal_writes.size(), 2u);
  }
  EXPECT_EQ(host.terminal_writes.size(), 3u);
  // The line end of the menu row shows up only here: the terminal's cursor is left at the end of
  // that row and is moved when the next text needs it.
  EXPECT_EQ(host.terminal_writes.back(), "\r\nabc") << "on from the row above";
  EXPECT_EQ(host.stdout_bytes, "");
}

// With 12 rows the view ends at row 11, and an unknown cursor is taken to stand there. The first
// character scrolls the view once, within a scroll region of rows 1 to 11, so row 12 is not moved.
TEST_F(OnScreen, UnknownStartCountsAsRowH) {
  host.facts.columns = 40;
  host.facts.rows = 12;
  Console console(host, host.setup(), {});
  EXPECT_EQ(console.screen().cursor(), (Position{11, 1}));
  console.put_char('a');
  EXPECT_EQ(console.screen().view_scrolls(), 1u);
  EXPECT_NE(host.terminal_text().find("\x1b[1;11r"), std::string::npos);
}

// Seventy dashes and ten characters of number text fill the 80 columns exactly, which still counts
// as fitting. The cursor then stands at column 81, a wrap not yet made, and the unit goes to row
// 2.
TEST_F(OnScreen, FitRuleOnTheScreen) {
  Console console(host, host.setup(), cursor_at(1, 1));
  console.clear_screen();
  console.print_text(std::string(70, '-'));
  console.print_number_text(" 5.682283 ");
  EXPECT_EQ(console.screen().cursor(), (Position{1, 81}));
  console.print_text_line(microhenry);
  // The cell keeps the program's own byte; the change to UTF-8 happens only on the way to the
  // terminal.
  EXPECT_EQ(console.screen().cell(2, 1).byte, 0xAC);
  EXPECT_EQ(console.screen().cursor(), (Position{3, 1}));
}

// The printer gets the unit in the program's own bytes although the terminal takes UTF-8. A 0Dh is
// printed as CR LF, while the 0Ah goes out as it is. What is printed before the echo is on, or
// after it is off, must not appear.
TEST_F(OnScreen, PrinterEchoCopiesEveryByteRawWithCrLf) {
  Console console(host, host.setup(), cursor_at(1, 1));
  console.clear_screen();
  console.print_text_line("off");
  console.set_printer_echo(true);
  console.print_text_line("L=" + microhenry);
  console.put_char(0x09);
  console.put_char(0x07);
  console.write_through_line("typed");
  console.put_char(0x0A);
  console.toggle_printer_echo();
  console.print_text("off again");
  console.flush();
  EXPECT_EQ(host.printer_bytes, "L=" + microhenry + "\r\n\t\atyped\n");
}

// The typed line and its line end in one operation write what the two
// operations write, wherever the line starts, on the screen (with printer
// echo) and on redirected output.
TEST(WriteThroughLineEnd, SameAsTheLineThenItsLineEnd) {
  const std::string_view lines[] = {
      "", "1", "y", "12.34567", "\x80\xa0 typed", "a\tb\x07", std::string_view("\0x", 2)};
  for (const bool on_screen : {false, true}) {
    for (const std::string_view line : lines) {
      // The starts lie around the end of an 80-column row: 79 leaves one cell free, 80 leaves a
      // wrap to be made, and 81 is one character into the next row.
      for (const int start : {0, 3, 79, 80, 81}) {
        std::string results[2];
        std::string printed[2];
        int columns[2] = {};
        // Round 0 takes the two calls and gives the measure, round 1 the merged call. Each has its
        // own host and console, so nothing carries over from one to the other.
        for (int merged = 0; merged < 2; ++merged) {
          FakeHost host;
          host.redirected = utf8();
          host.facts.stdout_is_terminal = on_screen;
          host.facts.stdin_is_terminal = on_screen;
          host.terminal = utf8();
          Console console(host, host.setup(), cursor_at(1, 1));
          console.set_printer_echo(true);
          console.put_chars(std::string(static_cast<std::size_t>(start), 'x'));
          if (merged != 0) {
            console.write_through_line_end(line);
          } else {
            console.write_through_line(line);
            console.put_char(0x0D);
          }
          // More text shows where the line end has left the cursor: a wrong position would change
          // the bytes that follow even if the line itself looked right.
          console.put_chars("after");
          columns[merged] = console.column();
          console.flush();
          results[merged] = on_screen ? host.terminal_text() : host.stdout_bytes;
          printed[merged] = host.printer_bytes;
        }
        const std::string where = std::string(on_screen ? "screen" : "redirected") + ", line \"" +
                                  std::string(line) + "\" from column " + std::to_string(start + 1);
        EXPECT_EQ(results[1], results[0]) << where;
        EXPECT_EQ(printed[1], printed[0]) << where;
        EXPECT_EQ(columns[1], columns[0]) << where;
      }
    }
  }
}

// A result row in one call writes what its three parts write one by one,
// wherever the row starts and however long its parts are, and leaves the
// failure point at the unit's offset.
TEST(ResultRow, SameAsItsPartsOneByOne) {
  const std::string_view prefixes[] = {"", "L1=", "\x80\xa0 = ", "\t x"};
  // The values give number texts of different lengths and forms, with zero, a sign, an exponent
  // and an infinity among them, so the rule for fitting on the row is met from both sides.
  const float values[] = {0.0F, 1.5F, -123456.7F, 3.0e21F, -std::numeric_limits<float>::infinity()};
  const std::string units[] = {"", microhenry, std::string(70, 'u')};
  for (const bool on_screen : {false, true}) {
    for (const int width : {40, 80}) {
      for (const std::string_view prefix : prefixes) {
        for (const float value : values) {
          for (const std::string& unit : units) {
            // Starts 39 and 79 leave one cell on rows of 40 and 80 columns; on the narrow screen
            // 60 and 79 have already wrapped. The unit of 70 letters cannot fit on one row of 40
            // at all.
            for (const int start : {0, 5, 30, 39, 60, 79}) {
              std::string results[2];
              std::string printed[2];
              int columns[2] = {};
              // Declared outside the two rounds because only the merged call sets it; the value is
              // still there to be checked after both.
              std::uint16_t offset = 0;
              for (int merged = 0; merged < 2; ++merged) {
                FakeHost host;
                host.redirected = utf8();
                host.facts.stdout_is_terminal = on_screen;
                host.facts.stdin_is_terminal = on_screen;
                host.facts.columns = width;
                host.facts.rows = 25;
                host.terminal = utf8();
                Console console(host, host.setup(), cursor_at(1, 1));
                console.set_printer_echo(true);
                console.put_chars(std::string(static_cast<std::size_t>(start), 'x'));
                const NumberText number = number_text(value);
                if (merged != 0) {
                  // The call gets the number itself and makes its text, where the other round is
                  // given the finished text. It also sets the failure point by reference as it
                  // goes, so that an error while the unit is printed is placed at the unit: 9 has
                  // to remain, not 7.
                  console.print_result_row(prefix, value, unit, offset, 7, 9);
                } else {
                  console.print_text(prefix);
                  console.print_number_text(number);
                  console.print_text_line(unit);
                }
                console.put_chars("after");
                columns[merged] = console.column();
                console.flush();
                results[merged] = on_screen ? host.terminal_text() : host.stdout_bytes;
                printed[merged] = host.printer_bytes;
              }
              const std::string where = std::string(on_screen ? "screen" : "redirected") + " " +
                                        std::to_string(width) + " wide, from column " +
                                        std::to_string(start + 1) + ", \"" + std::string(prefix) + "\" " +
                                        std::to_string(value) + " \"" + unit + "\"";
              EXPECT_EQ(results[1], results[0]) << where;
              EXPECT_EQ(printed[1], printed[0]) << where;
              EXPECT_EQ(columns[1], columns[0]) << where;
              EXPECT_EQ(offset, 9) << where;
            }
          }
        }
      }
    }
  }
}

// The number is also looked up in the table of texts, so a number that matches the case but
// belongs to another message fails as well. No failure gives 0.
TEST(PrinterErrors, DeviceErrorToErrorNumber) {
  using platform::DeviceError;
  struct Case {
    DeviceError failure;
    int number;
    std::string_view text;
  };
  const Case cases[] = {
      {DeviceError::out_of_paper, 27, "Out of paper"},
      {DeviceError::timeout, 24, "Device timeout"},
      {DeviceError::fault, 25, "Device fault"},
      {DeviceError::permission_denied, 70, "Permission denied"},
      {DeviceError::unavailable, 68, "Device unavailable"},
      {DeviceError::io_error, 57, "Device I/O error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(device_error_number(c.failure), c.number) << c.text;
    EXPECT_EQ(error_text(device_error_number(c.failure)), c.text);
  }
  EXPECT_EQ(device_error_number(DeviceError::none), 0);
}

TEST(PrinterErrorsDeathTest, FailedWriteCallsTheHandlerWithTheErrorNumber) {
  for (const auto& [failure, number] :
       {std::pair{platform::DeviceError::out_of_paper, 27}, std::pair{platform::DeviceError::fault, 25}}) {
    // The block runs in a child process, and its exit status tells what happened: the error number
    // if the handler ran as it should, 1 if the printer echo was still on inside it, 0 if printing
    // went on past the failed write. Neither 27 nor 25 can be mistaken for the other two.
    EXPECT_EXIT(
        {
          FakeHost h;
          h.facts.stdout_is_terminal = true;
          h.printer_error = failure;
          Console console(h, h.setup(), cursor_at(1, 1));
          console.set_device_error_handler([&](int n) {
            // The report must not go to the printer again.
            if (console.printer_echo()) std::_Exit(1);
            std::_Exit(n);
          });
          console.set_printer_echo(true);
          console.put_char('x');
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(number), "");
  }
}

// The text starts right after the eight characters of "menu row", in column 9, and is put into the
// screen's cells too, so that a later redraw has it.
TEST_F(OnScreen, ConsoleOutputWritesAtTheDisplayCursor) {
  Console console(host, host.setup(), cursor_at(1, 1));
  console.clear_screen();
  console.print_text("menu row");
  // Forgets the writes made so far, so that the next check sees the bytes of console_write alone.
  host.terminal_writes.clear();
  console.console_write("*Break*");
  EXPECT_EQ(host.terminal_text(), "*Break*");
  EXPECT_EQ(console.screen().cell(1, 9).byte, '*');
  console.console_write("\r\nHit");
  EXPECT_EQ(console.screen().cell(2, 1).byte, 'H');
  // Three letters were drawn, but the screen's cursor stands at column 1 of the new row: text from
  // console_write does not carry it along.
  EXPECT_EQ(console.screen().cursor(), (Position{2, 1}));
  EXPECT_EQ(host.stdout_bytes, "");
}

TEST_F(OnScreen, LineEchoIsDrawnAtOnce) {
  Console console(host, host.setup(), cursor_at(1, 1));
  console.clear_screen();
  console.print_text("R1=");
  host.terminal_writes.clear();
  // The line starts where the prompt ended, in column 4. Positions given to the echo count from
  // there, so character 1 of the line is in column 5.
  LineEcho echo = console.begin_line_echo();
  echo.redisplay("50", 0, 0, 2);
  ASSERT_EQ(host.terminal_writes.size(), 1u);
  EXPECT_EQ(host.terminal_writes[0], "50");
  console.show_cursor(true);
  // True asks for a steady block and false for a steady underline. The sequence that makes the
  // cursor visible goes out only with the first call, because the second finds it shown already.
  EXPECT_EQ(host.terminal_writes.back(), "\x1b[2 q\x1b[?25h");
  console.show_cursor(false);
  EXPECT_EQ(host.terminal_writes.back(), "\x1b[4 q");
  echo.place_cursor(0);
  EXPECT_EQ(host.terminal_writes.back(), "\x1b[2D") << "two cells back along the row";
  EXPECT_EQ(echo.cell_of(1), (Position{1, 5}));
  console.hide_cursor();
  // The echo is ended before the line end is printed; after that the console's own cursor leads
  // again and goes on to row 2.
  echo.finish();
  console.put_char(0x0D);
  EXPECT_EQ(console.screen().cursor(), (Position{2, 1}));
}

// The two kept sequences must be right at any moment, since a signal may end the program between
// two operations. They are therefore looked at after ordinary printing and before give_back is
// called, with the extra sequences at their very end.
TEST_F(OnScreen, FunctionKeyLineAndGiveBack) {
  Console console(host, host.setup(), cursor_at(1, 1));
  console.set_extra_terminal_sequences("<pop>", "<push>");
  console.clear_screen();
  console.set_function_key_line(true);
  // The row of key numbers has eight columns for each key, so seven blanks stand between the 1 and
  // the 2.
  EXPECT_NE(host.terminal_writes.back().find("1       2"), std::string::npos);
  console.print_text("ab");
  // Row 1, column 3 (the row's 1 left out).
  EXPECT_NE(host.kept_give_back.find("\x1b[;3H"), std::string::npos) << "kept current for signal paths";
  EXPECT_TRUE(host.kept_give_back.ends_with("<pop>"));
  EXPECT_TRUE(host.kept_take_again.ends_with("<push>"));
  console.give_back();
  EXPECT_EQ(host.give_backs, 1);
  // Giving back also switches the function-key line off. The kept sequence has then been made
  // anew: it blanks row 25 and frees the scroll region to the whole screen.
  EXPECT_FALSE(console.function_key_line());
  EXPECT_NE(host.kept_give_back.find("\x1b[25H" + std::string(80, ' ')), std::string::npos)
      << "the function-key row is blanked";
  EXPECT_NE(host.kept_give_back.find("\x1b[r"), std::string::npos);
}

TEST_F(OnScreen, RedrawStartsFromAClearedTerminal) {
  Console console(host, host.setup(), cursor_at(1, 1));
  console.clear_screen();
  console.print_text("keep me");
  host.terminal_writes.clear();
  // The size is the same as before, yet the whole screen is sent again in one write: after a
  // redraw request nothing that the terminal shows can be relied on, so it is cleared first.
  console.redraw(80, 25);
  ASSERT_EQ(host.terminal_writes.size(), 1u);
  const std::string& out = host.terminal_writes[0];
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("keep me"), std::string::npos);
}

// Output redirected, input from the terminal (`zvenocal | tee log`): the
// terminal shows the output only through another program, so nothing of the
// screen goes to it; the typed line is drawn at the terminal's own cursor.
struct InputOnlyTerminal : ::testing::Test {
  // A terminal of 10 by 5 lets short texts reach the end of a row.
  InputOnlyTerminal() {
    host.facts.stdin_is_terminal = true;
    host.facts.stdout_is_terminal = false;
    host.facts.columns = 10;
    host.facts.rows = 5;
    host.terminal = utf8();
  }
  // Every control sequence that places the cursor on the screen, clears or
  // sets a scroll region.
  static std::string screen_sequences(const std::string& bytes) {
    std::string found;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
      std::size_t j = i + 2;
      while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
      if (j < bytes.size() && std::string_view("HfJKr").find(bytes[j]) != std::string_view::npos)
        found += bytes.substr(i + 1, j - i) + " ";
    }
    return found;
  }
  FakeHost host;
};

TEST_F(InputOnlyTerminal, TheLineIsEchoedAtTheTerminalsCursor) {
  // The cursor is on the bottom row, where going to the next row scrolls the terminal; the echo
  // therefore has to use CR LF and relative moves, not row numbers.
  Console console(host, host.setup(), cursor_at(5, 1));
  EXPECT_FALSE(console.output_is_screen());
  EXPECT_TRUE(console.has_terminal());
  console.clear_screen();
  console.print_text("prompt ");
  console.flush();
  EXPECT_EQ(host.terminal_text(), "\x1b[?25l") << "output goes to the file, and its clears nowhere";
  EXPECT_EQ(host.stdout_bytes, "prompt ");
  host.terminal_writes.clear();

  LineEcho echo = console.begin_line_echo();
  echo.redisplay("1", 0, 0, 1);
  // From the output column 8 of a terminal 10 wide: the third character
  // fills the row, and the cursor after it is taken to the next by CR LF.
  echo.redisplay("123", 1, 1, 3);
  console.show_cursor(false);
  EXPECT_EQ(host.terminal_text(),
            "1"
            "23\r\n"
            "\x1b[4 q\x1b[?25h");
  host.terminal_writes.clear();
  echo.place_cursor(0);
  EXPECT_EQ(host.terminal_text(), "\x1b[A\x1b[7C") << "up a row, then to the line's start in column 8";
  host.terminal_writes.clear();
  // Enter: the echo gives way to the copy of the line that the output gets.
  echo.finish();
  EXPECT_EQ(host.terminal_text(), "   \r\x1b[7C")
      << "blanks, then CR from the pending wrap and on to column 8";
  // The output gets the line only after the echo has been wiped. If a program behind the pipe
  // shows it on the same terminal, it then stands there once and not twice.
  console.write_through_line("123");
  console.put_char(0x0D);
  // Ends the line for the screen alone; standard output has its line end from the 0Dh and must not
  // get a second one.
  console.screen_line_end();
  console.flush();
  EXPECT_EQ(host.stdout_bytes, "prompt 123\r\n") << "the output as without a terminal";

  console.give_back();
  EXPECT_EQ(host.kept_give_back, "\x1b[0 q\x1b[?25h") << "the cursor left where the output left it";
  // Covers what was written since the records were last cleared and both kept sequences: a signal
  // must not bring in a cursor position or a clear either.
  EXPECT_EQ(screen_sequences(host.terminal_text() + host.kept_give_back + host.kept_take_again), "");
}

TEST_F(InputOnlyTerminal, AReportTakesTheEchoBack) {
  Console console(host, host.setup(), cursor_at(5, 1));
  console.put_chars("Q? ");
  LineEcho echo = console.begin_line_echo();
  echo.redisplay("12", 0, 0, 2);
  host.terminal_writes.clear();
  // The test never calls finish: console_write has to take the echo back itself. It goes two cells
  // back, blanks them and goes back again, so the report starts where the typed line did.
  console.console_write("*Break*");
  EXPECT_EQ(host.terminal_text(), "\x1b[2D  \x1b[2D") << "the echo blanked before the report goes out";
  EXPECT_EQ(host.stdout_bytes, "Q? *Break*");
}

TEST_F(InputOnlyTerminal, ARedrawDrawsNoScreen) {
  Console console(host, host.setup(), cursor_at(5, 1));
  console.clear_screen();
  console.print_text("keep me");
  LineEcho echo = console.begin_line_echo();
  echo.redisplay("7", 0, 0, 1);
  console.show_cursor(true);
  host.terminal_writes.clear();
  // Neither the printed text nor the echoed 7 is drawn again, because the console does not know
  // what the terminal shows around them.
  console.redraw(10, 5);
  // Only the cursor's look is taken again, as it was.
  EXPECT_EQ(host.terminal_text(), "\x1b[?25l\x1b[2 q\x1b[?25h");
  console.set_function_key_line(true);
  console.sound_bell();
  // The records were not cleared in between, so the bytes of the redraw stand here again and the
  // bell is the one thing added.
  EXPECT_EQ(host.terminal_text(), "\x1b[?25l\x1b[2 q\x1b[?25h\a") << "no function-key line, the bell";
}

}  // namespace
}  // namespace zvenocal
