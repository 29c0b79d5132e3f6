// input_value through a fake host: the rounds of "Redo from start" and of
// the conversion errors, redirected input byte by byte, the echo rules, the
// break, and where the screen's cursor stands after Enter.
#include "runtime/line_input.hpp"

#include <gtest/gtest.h>

#include "runtime/key_flags.hpp"
#include "runtime/output.hpp"
#include "runtime/run_time.hpp"
#include "runtime/string_space.hpp"
#include "support/fake_host.hpp"
#include "support/fake_keys.hpp"

namespace {

using testing_support::FakeHost;
using testing_support::ProcessExit;

using testing_support::FakeKeys;

const zvenocal::StatementEntry table[] = {{0x30, 210}, {0, 0}};

// One console set up as start-up would, with standard input and output
// each a terminal or not.
struct Rig {
  // The run time is built from references to the host, the flags and the keys, so these three must
  // stay declared before it; members are built in the order of declaration.
  FakeHost host;
  zvenocal::KeyFlags flags;
  FakeKeys keys;
  zvenocal::RunTime rt{host, flags, keys};
  // These are optionals because the constructor's body can build them only after the host's facts
  // are set.
  std::optional<zvenocal::Console> console;
  std::optional<zvenocal::RedirectedInput> redirected;
  zvenocal::StringSpace strings{59616};
  std::optional<zvenocal::LineInput> input;

  // The steps depend on their order: the facts go in before the console is made from the host's
  // setup, and the console exists before the run time and the line input get it. The cursor is
  // reported at row 1, column 1, so the row numbers in the tests count from the top of the screen.
  Rig(bool stdin_terminal, bool stdout_terminal, int columns = 80, int rows = 25) {
    host.facts.stdin_is_terminal = stdin_terminal;
    host.facts.stdout_is_terminal = stdout_terminal;
    host.facts.columns = columns;
    host.facts.rows = rows;
    platform::TerminalReplies replies;
    replies.cursor_known = true;
    replies.cursor_row = 1;
    replies.cursor_column = 1;
    console.emplace(host, host.setup(), replies);
    rt.attach_console(*console, stdin_terminal, stdout_terminal);
    rt.set_layout({"ZVENOCAL", 0x1A3F, table});
    rt.set_failure_offset(0x40);
    // A reader for redirected input exists only without a terminal on standard input. Otherwise
    // the line input gets a null pointer, and the tests feed it through the fake keys.
    if (!stdin_terminal) redirected.emplace(host, host.redirected_set, rt);
    input.emplace(host, *console, rt, keys, redirected ? &*redirected : nullptr, strings);
  }
  // Gives the raw cell bytes of one row, not converted to any other character set. Trailing blanks
  // are cut, so an expected text must not end in a blank: the prompt "F " alone would read as "F".
  std::string row(int r) const {
    std::string s;
    for (int c = 1; c <= console->columns(); ++c)
      s.push_back(static_cast<char>(console->screen().cell(r, c).byte));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

struct NumberCase {
  const char* why;
  std::string input;
  std::string output;
  float value;
};

// The expected output holds the prompt, the line as edited and its line end, once for each round.
// In the tab case seven blanks follow the 1, so the stop is counted from the start of the typed
// line; counted from the output column, "R1=1" would need only four.
TEST(RedirectedNumber, RoundsUntilAValue) {
  const std::vector<NumberCase> cases = {
      {"plain CR LF", "5\r\n", "R1=5\r\n", 5.0f},
      {"LF alone ends the line", "7\n", "R1=7\r\n", 7.0f},
      {"an empty LF line is a line of its own", "\n7\n", "R1=\r\n", 0.0f},
      {"empty line is 0", "\r\n", "R1=\r\n", 0.0f},
      {"unusable text", "12abc\r\n3\r\n", "R1=12abc\r\n\r\nRedo from start\r\nR1=3\r\n", 3.0f},
      {"overflow", "3.5E38\r\n1\r\n", "R1=3.5E38\r\n\r\nOverflow\r\nRedo from start\r\nR1=1\r\n", 1.0f},
      {"type mismatch", "5.5%\n2\n", "R1=5.5%\r\n\r\nType mismatch\r\nRedo from start\r\nR1=2\r\n", 2.0f},
      {"backspace and escape act", "19\b8\r\n", "R1=18\r\n", 18.0f},
      {"escape wipes the line",
       "99\x1b"
       "4\r",
       "R1=4\r\n", 4.0f},
      {"tab inserts blanks, ignored by the number", "1\t2\r", "R1=1       2\r\n", 12.0f},
      {"FEh dropped",
       "4\xFE"
       "2\r",
       "R1=42\r\n", 42.0f},
  };
  for (const NumberCase& c : cases) {
    Rig rig(false, false);
    rig.host.input_chunks = {c.input};
    // No case expects -1, so a target that was never stored to fails the comparison.
    float target = -1.0f;
    rig.input->input_value("R1=", target);
    // Redirected output is held back until a flush, so without this the last lines could be
    // missing from the comparison.
    rig.console->flush();
    EXPECT_EQ(rig.host.stdout_bytes, c.output) << c.why;
    EXPECT_EQ(target, c.value) << c.why;
  }
}

// Compares what had already reached the output when the first read was made, not just the final
// text. A program feeding a pipe may wait for the prompt before it answers, so a held prompt could
// leave both sides waiting; a file has its answer ready.
TEST(RedirectedNumber, ThePromptGoesOutBeforeAReadThatMayWait) {
  struct Case {
    const char* why;
    bool input_is_file;
    bool stdout_terminal;
    bool prompt_sent_before_the_read;
  };
  const Case cases[] = {
      {"a pipe: whoever feeds it sees the prompt first", false, false, true},
      {"a file, no terminal: the output waits for a whole block", true, false, false},
      {"a file, a terminal shows the output: shown as before", true, true, true},
  };
  for (const Case& c : cases) {
    Rig rig(false, c.stdout_terminal);
    rig.host.input_is_file = c.input_is_file;
    rig.host.input_chunks = {"5\r\n"};
    float target = -1.0f;
    rig.input->input_value("R1=", target);
    EXPECT_EQ(target, 5.0f) << c.why;
    ASSERT_FALSE(rig.host.stdout_at_reads.empty()) << c.why;
    if (c.stdout_terminal) {
      // Searched for, not compared whole, because the bytes for a terminal can hold control
      // sequences around the prompt.
      EXPECT_EQ(rig.host.terminal_at_reads.front().find("R1=") != std::string::npos, c.prompt_sent_before_the_read)
          << c.why;
    } else {
      EXPECT_EQ(rig.host.stdout_at_reads.front(), c.prompt_sent_before_the_read ? "R1=" : "") << c.why;
      // When the prompt was sent must not change what is sent: after the flush both the pipe and
      // the file give the same bytes.
      rig.console->flush();
      EXPECT_EQ(rig.host.stdout_bytes, "R1=5\r\n") << c.why;
    }
  }
}

// The input ends in three places: before any byte, in a line without its line end, and in the
// second round after an unusable line. The "12" is not taken as a value, since its line was never
// finished, and the target keeps its 9.
TEST(RedirectedNumber, EndOfInputIsErrorSixtyTwoAndKeepsTheTarget) {
  for (std::string input : {"", "12", "abc\r\n"}) {
    Rig rig(false, false);
    rig.host.input_chunks = {input};
    float target = 9.0f;
    int status = -1;
    try {
      rig.input->input_value("R1=", target);
    } catch (const ProcessExit& e) {
      status = e.status;
    }
    // The program ends with status 0 even though it ends on an error.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(target, 9.0f);
    // There is no flush before this check, so the way out must itself have sent the held output,
    // report included. The text is searched for because what precedes it differs with the input.
    EXPECT_NE(rig.host.stdout_bytes.find(
                  "\r\nInput past end of file in line 210 of module ZVENOCAL at address 1A3F:0040\r\n"),
              std::string::npos)
        << rig.host.stdout_bytes;
  }
}

// Blanks around an unquoted text are cut, while those inside quotes stay. A comma outside quotes
// makes the line unusable, so "1,2" is asked again and "q" is the value; inside quotes it is plain
// text. A 00h byte arrives in the value as FEh, and its case gives the length 3 because a plain
// literal would end at the zero.
TEST(RedirectedString, ValuesAndUnusableLines) {
  struct Case {
    std::string input;
    std::string value;
    bool redo;
  };
  for (const Case& c : {Case{"  1  \r\n", "1", false}, Case{"\"1\"\r\n", "1", false},
                        Case{"1,2\r\nq\r\n", "q", true}, Case{"\"a, b \"\r\n", "a, b ", false},
                        Case{std::string("\x00\r\n", 3), "\xFE", false}, Case{"\r\n", "", false}}) {
    Rig rig(false, false);
    rig.host.input_chunks = {c.input};
    zvenocal::StringVar target;
    rig.input->input_value("? ", target);
    rig.console->flush();
    EXPECT_EQ(target.view(), c.value) << c.input;
    EXPECT_EQ(rig.host.stdout_bytes.find("Redo from start") != std::string::npos, c.redo) << c.input;
  }
}

// The 12 before the break byte does not show in the output: a redirected line is written only once
// it is complete, so *Break* follows the prompt directly.
TEST(RedirectedInput, BreakByteEndsTheProgram) {
  Rig rig(false, false);
  // The literal is split because a hex escape takes all the hex digits that follow it; in one
  // piece the 3 would become part of the escape.
  rig.host.input_chunks = {
      "12\x03"
      "3\r\n"};
  float target = 0;
  EXPECT_THROW(rig.input->input_value("R1=", target), ProcessExit);
  rig.console->flush();
  EXPECT_EQ(rig.host.stdout_bytes, "R1=*Break*");
}

TEST(RedirectedInput, Utf8IsDecodedAndBadBytesStayRaw) {
  Rig rig(false, false);
  rig.host.redirected_set.kind = platform::Charset::Kind::utf8;
  // The rig has already built a reader with the former character set, so it is built anew. The
  // optional puts the new one in the same place, and the pointer that the line input holds still
  // leads to it.
  rig.redirected.emplace(rig.host, rig.host.redirected_set, rig.rt);
  rig.host.input_chunks = {"\xD0\xAF\xFF\r\n"};  // Я (9Fh in code page 866), then a byte that is no UTF-8
  zvenocal::StringVar target;
  rig.input->input_value("", target);
  // Two UTF-8 bytes become the one byte 9Fh, and the FFh is passed on as it came, with no
  // replacement character.
  EXPECT_EQ(target.view(), "\x9F\xFF");
}

// Typing overwrites: after "12" the Left key puts the cursor on the 2, and the 3 takes its place.
// The value is therefore 13; inserting would have given 132.
TEST(Keyboard, TypedLineEchoesOnTheScreenAndTheCursorMovesOn) {
  Rig rig(true, true);
  rig.keys.type("12");
  rig.keys.keys.push_back(0x4B00);  // Left
  rig.keys.type("3");
  rig.keys.keys.push_back(0x1C0D);  // Enter
  float target = 0;
  rig.input->input_value("R1=", target);
  EXPECT_EQ(target, 13.0f);
  EXPECT_EQ(rig.row(1), "R1=13");
  EXPECT_EQ(rig.console->screen().cursor(), (zvenocal::Position{2, 1}));
}

// After Enter, the line end, what the program prints and the next prompt
// with its cursor reach the terminal in one write, at the wait for a key.
TEST(Keyboard, ALineEndAndTheNextPromptGoOutInOneWrite) {
  Rig rig(true, true);
  rig.keys.type("5");
  rig.keys.keys.push_back(0x1C0D);  // Enter
  float a = 0;
  rig.input->input_value("A=", a);
  // Both counts are taken once the first input has returned, so they leave out whatever was
  // written up to then.
  const int writes = rig.host.terminal_writes;
  const std::size_t bytes = rig.host.terminal_bytes.size();
  rig.console->print_text_line("result");
  EXPECT_EQ(rig.host.terminal_writes, writes) << "held until the wait";
  std::string at_wait;
  int writes_at_wait = 0;
  // Runs when the input finds no key waiting. The records are taken before the new keys are added,
  // so the echo of the 6 cannot be counted among what was written at the wait.
  rig.host.on_wait = [&] {
    writes_at_wait = rig.host.terminal_writes;
    at_wait = rig.host.terminal_bytes.substr(bytes);
    rig.keys.type("6");
    rig.keys.keys.push_back(0x1C0D);
  };
  float b = 0;
  rig.input->input_value("B=", b);
  // Exactly one write more than before: the line end of the first answer, "result" and the prompt
  // "B=" must not go out in pieces.
  EXPECT_EQ(writes_at_wait, writes + 1);
  EXPECT_NE(at_wait.find("result"), std::string::npos) << at_wait;
  EXPECT_NE(at_wait.find("B="), std::string::npos) << at_wait;
  EXPECT_EQ(b, 6.0f);
  EXPECT_EQ(rig.row(1), "A=5");
  EXPECT_EQ(rig.row(2), "result");
  EXPECT_EQ(rig.row(3), "B=6");
}

// The two digits typed stay on the screen and *Break* follows them at the input's cursor, yet the
// target keeps its 7, since no line was finished.
TEST(Keyboard, CtrlCBreaksAtTheInputsCursor) {
  Rig rig(true, true);
  rig.keys.type("12");
  rig.keys.keys.push_back(0x2E03);  // Ctrl+C
  float target = 7;
  rig.host.on_wait = [&] { rig.keys.type("x"); };  // the exit prompt's key
  EXPECT_THROW(rig.input->input_value("R1=", target), ProcessExit);
  EXPECT_EQ(target, 7.0f);
  EXPECT_EQ(rig.row(1), "R1=12*Break*");
  EXPECT_EQ(rig.row(2), "Hit any key to return to system");
}

TEST(Keyboard, BreakRequestWhileWaiting) {
  Rig rig(true, true);
  rig.keys.type("4");
  rig.host.on_wait = [&] {
    // The wait happens twice. In the first the program is still running, so the break is
    // requested; in the second the run time has left that state and the exit prompt wants a key.
    if (rig.rt.state() == zvenocal::RunTime::State::none) {
      rig.flags.request(rig.flags.break_request);
    } else {
      rig.keys.type("x");
    }
  };
  float target = 0;
  EXPECT_THROW(rig.input->input_value("F ", target), ProcessExit);
  EXPECT_EQ(rig.row(1), "F 4*Break*");
}

TEST(Keyboard, APrinterFailingOnTheTypedLineReportsDirectlyBelowIt) {
  // The line goes to the printer before Enter's line end, so even on the
  // view's bottom row no scroll comes between the typed row and the report.
  for (int line_ends : {0, 23}) {
    SCOPED_TRACE("prompt on row " + std::to_string(line_ends + 1));
    Rig rig(true, true);
    // A failed printer write has to end in the run time's error report, which the handler brings
    // about by raising the number it is given.
    rig.console->set_device_error_handler([&](int number) { rig.rt.raise_error(number); });
    for (int i = 0; i < line_ends; ++i) rig.console->put_char(0x0D);
    rig.host.printer_error = platform::DeviceError::unavailable;
    rig.host.on_wait = [&] {
      if (rig.rt.state() != zvenocal::RunTime::State::none) {
        rig.keys.type("x");  // the exit prompt's key
        return;
      }
      // Echo switched on at the prompt, then the line typed.
      rig.console->set_printer_echo(true);
      rig.keys.type("ab");
      rig.keys.keys.push_back(0x1C0D);
    };
    zvenocal::StringVar answer;
    EXPECT_THROW(rig.input->input_value("P ", answer), ProcessExit);
    // The typed row is looked for because the report may scroll the view: from the bottom row the
    // text has moved up by the time the exit prompt stands.
    int typed_row = 0;
    for (int r = 1; r <= 25; ++r)
      if (rig.row(r) == "P ab") typed_row = r;
    ASSERT_GT(typed_row, 0);
    // A search from place 0 that must give 0 checks only the start of the row, so the address
    // after the module name is left open.
    EXPECT_EQ(rig.row(typed_row + 1).rfind("Device unavailable in line 210 of module ZVENOCAL", 0), 0u)
        << rig.row(typed_row + 1);
  }
}

// The prompt goes to the redirected output alone, so row 1 of the screen holds just the typed
// "56", while standard output gets prompt, line and line end as if nothing had been typed by hand.
TEST(Keyboard, OutputRedirectedGetsTheWholeLineAndTheScreenMovesOn) {
  Rig rig(true, false);
  rig.keys.type("56");
  rig.keys.keys.push_back(0x1C0D);
  float target = 0;
  rig.input->input_value("C=", target);
  rig.console->flush();
  EXPECT_EQ(rig.host.stdout_bytes, "C=56\r\n");
  EXPECT_EQ(rig.row(1), "56");
  EXPECT_EQ(rig.console->screen().cursor(), (zvenocal::Position{2, 1}));
}

// The ten characters fill a row of ten columns, so the answer starts on row 2 and Enter leads to
// row 3. A wrap put off until the next character must not change where the line starts.
TEST(Keyboard, PromptEndingInTheLastColumnWrapsAtOnce) {
  Rig rig(true, true, 10, 5);
  rig.keys.type("7");
  rig.keys.keys.push_back(0x1C0D);
  float target = 0;
  rig.input->input_value("0123456789", target);
  EXPECT_EQ(rig.row(1), "0123456789");
  EXPECT_EQ(rig.row(2), "7");
  EXPECT_EQ(rig.console->screen().cursor(), (zvenocal::Position{3, 1}));
}

}  // namespace

namespace {

// A LF that follows a CR belongs to the same line end, but a LF after a LF ends an empty line of
// its own. The input therefore reads as 1, empty, empty, 2, and an empty line gives 0.
TEST(RedirectedInput, UnixLinesKeepTheirEmptyLines) {
  Rig rig(false, false);
  rig.host.input_chunks = {"1\n\n\r\n2\r\n"};
  std::vector<float> got;
  for (int i = 0; i < 4; ++i) {
    float v = -1;
    rig.input->input_value("", v);
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<float>{1, 0, 0, 2}));
}

}  // namespace

namespace {

// The quick way for plain redirected lines must be taken where it can be:
// a way that always declines would still give the same values through the
// line editor, so here its own answer is checked.
TEST(RedirectedInput, PlainLinesAreTakenWholeWhereTheyCanBe) {
  struct Case {
    const char* why;
    std::string input;  // a first line "1", then the line under test
    std::size_t max_length;
    bool taken;
    std::string line;
  };
  // The long cases place the deciding byte by words of eight: after 13 digits the 80h is byte 14,
  // in the second word; after 20 the tab is byte 21, in the third; after 15 the CR is byte 16, the
  // last of the second word.
  const Case cases[] = {
      {"digits and a point after CR LF", "1\r\n416.42\r\n7\r\n", 255, true, "416.42"},
      {"after a LF alone", "1\n416.42\n7\n", 255, true, "416.42"},
      {"an empty line", "1\r\n\r\n7\r\n", 255, true, ""},
      {"exactly the longest", "1\r\n4166\r\n", 4, true, "4166"},
      {"one byte too long", "1\r\n41666\r\n", 4, false, ""},
      {"a control byte", "1\r\n41\b6\r\n", 255, false, ""},
      {"a byte from 80h",
       "1\r\n4\xC1"
       "6\r\n",
       255, false, ""},
      {"no line end read yet", "1\r\n416", 255, false, ""},
      // Longer lines are looked at eight bytes at a time.
      {"the longest of 255", "1\r\n" + std::string(255, '7') + "\r\n", 255, true, std::string(255, '7')},
      {"256 bytes", "1\r\n" + std::string(256, '7') + "\r\n", 255, false, ""},
      {"7Fh and blanks in a long line", "1\r\n" + std::string(17, ' ') + "\x7F" + std::string(9, '~') + "\n",
       255, true, std::string(17, ' ') + "\x7F" + std::string(9, '~')},
      {"a byte from 80h in the second word", "1\r\n" + std::string(13, '5') + "\x80" + "55\r\n", 255, false,
       ""},
      {"a byte from 80h after whole words", "1\r\n" + std::string(16, '5') + "\xFF" + "5\r\n", 255, false,
       ""},
      {"a control byte in the third word", "1\r\n" + std::string(20, '5') + "\t5\r\n", 255, false, ""},
      {"a long line with no end read yet", "1\r\n" + std::string(40, '5'), 255, false, ""},
      {"a long line ending in a word's last byte", "1\r\n" + std::string(15, '5') + "\r\n", 255, true,
       std::string(15, '5')},
  };
  for (const Case& c : cases) {
    Rig rig(false, false);
    rig.host.input_chunks = {c.input};
    // These two reads load the input and stop inside the first line end. A LF alone is also
    // delivered as CR, and after CR LF the LF is still to come, so the quick way must step over it
    // by itself.
    ASSERT_EQ(rig.redirected->next_byte(), '1') << c.why;
    ASSERT_EQ(rig.redirected->next_byte(), '\r') << c.why;
    // No case expects this text, so an answer of true that leaves the line unset fails.
    std::string_view line = "unchanged";
    EXPECT_EQ(rig.redirected->take_plain_line(c.max_length, line), c.taken) << c.why;
    if (c.taken) {
      EXPECT_EQ(line, c.line) << c.why;
    } else {
      // Nothing was taken: the rest still comes byte by byte.
      std::string rest;
      for (int b = rig.redirected->next_byte(); b >= 0; b = rig.redirected->next_byte())
        rest.push_back(static_cast<char>(b));
      // The rest starts with the LF of the first line end: a call that declines must leave even
      // that byte unread.
      EXPECT_EQ(rest, c.input.substr(2)) << c.why;
    }
  }
}

}  // namespace
