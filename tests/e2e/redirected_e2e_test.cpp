// The calculator with its standard streams redirected: every byte it writes
// is compared with what its line, menu and report rules give, in the C locale
// (the program's own code-page-866 bytes) and in a UTF-8 locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "calc_texts.hpp"
#include "child_process.hpp"
#include "run_redirected.hpp"

using namespace e2e;
using namespace std::chrono_literals;
namespace t = e2e::calc;

namespace {

// Each test compares two byte streams. Expected gathers the wanted output as UTF-8 pieces in
// screen order and encodes them only when bytes() is called, while run_calc, or a RedirectedRun
// filled in by hand, feeds the typed lines to a fresh process and returns what it wrote. Helpers
// such as variant1 and variant2 append one round of prompts with their answers, so a test reads as
// the dialogue it expects. Where the input runs out before the program would end by itself, the
// tests compare a prefix or the tail of the output instead of the whole. The report tests share
// one table of failures and also compare the addresses gathered from separate runs.
enum class Locale { c, utf8 };

// Literals in the tests stay UTF-8 throughout; only this step turns them into code page 866 for
// the C locale. In the UTF-8 locale the text is copied unchanged.
std::string encoded(std::string_view utf8, Locale loc) {
  return loc == Locale::c ? t::cp866(utf8) : std::string(utf8);
}

// What the program should write, built from UTF-8 pieces and encoded at the end.
class Expected {
 public:
  // Every appending method returns the same object, so pieces chain in the order in which they
  // should appear in the output.
  Expected& text(std::string_view s) {
    utf8_ += s;
    return *this;
  }
  // Output rows end in CR LF whatever line end the input used, which lets one expectation serve CR
  // LF, LF and CR input alike.
  Expected& row(std::string_view s) { return text(s).text("\r\n"); }
  // Appends the rows only. The menu prompt comes from a separate answer() call, because a rejected
  // answer repeats the prompt without the rows.
  Expected& menu() {
    for (auto r : t::menu_rows) row(r);
    return *this;
  }
  // A prompt, the line typed at it (written back whole at Enter), the line end.
  Expected& answer(std::string_view prompt, std::string_view typed) { return text(prompt).row(typed); }
  // Follows an answer(), whose own line end is already written, so a blank row appears first. For
  // "3.5E38" the whole is "3.5E38", a blank row, "Overflow", "Redo from start"; for plain unusable
  // text the error row is left out. The prompt that comes next is for the caller to add.
  Expected& redo(std::string_view error_text = "") {
    text("\r\n");
    if (!error_text.empty()) row(error_text);
    return row("Redo from start");
  }
  // Leaves the collected text as it is, so a test may call this for several locales or go on
  // appending afterwards.
  std::string bytes(Locale loc) const { return encoded(utf8_, loc); }
  const std::string& utf8() const { return utf8_; }

 private:
  // Holds UTF-8 whatever the locale of the run. Bytes already in code page 866 must not be added
  // here, since bytes() would convert them again; such bytes are joined to its result instead.
  std::string utf8_;
};

// Runs the program once with the input on its standard input. Extra environment entries come after
// LC_ALL, and the run gets 10 seconds, so a program that waits for ever cannot hold up the suite.
RunResult run_calc(std::string input, Locale loc = Locale::c, std::vector<std::string> extra_env = {}) {
  RedirectedRun r;
  r.argv = {ZVENOCAL_EXE};
  // LC_ALL outranks LANG and the other LC_ variables, so this one entry settles the locale.
  r.env.set = {loc == Locale::c ? "LC_ALL=C" : "LC_ALL=C.UTF-8"};
  r.env.set.insert(r.env.set.end(), extra_env.begin(), extra_env.end());
  r.stdin_bytes = std::move(input);
  r.timeout = 10s;
  return run_redirected(r);
}

// A missing file records a failure and yields an empty string, and the test goes on. EXPECT is
// needed here because the ASSERT macros return without a value and do not compile in a function
// that returns a string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(E2E_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Values are kept as typed text, not numbers, because the program writes the line back exactly as
// it was typed. The fields stand in the order of the prompts.
struct Variant1Inputs {
  const char *r1, *r2, *q, *f;
};

// Appends one round of four prompts without menu or results. A repeated calculation starts again
// at the R1 prompt, so the same helper serves the first pass and every later one.
Expected& variant1(Expected& e, Variant1Inputs in) {
  return e.answer(t::v1_prompt_r1, in.r1)
      .answer(t::v1_prompt_r2, in.r2)
      .answer(t::v1_prompt_q, in.q)
      .answer(t::v1_prompt_f, in.f);
}

// C comes first here, as the program asks for it first; the order differs from variant 1, which
// matters when the four values are given by position.
struct Variant2Inputs {
  const char *c, *r1, *r2, *f;
};

// The hint rows, with a blank row on either side, belong to each round of variant 2, so they
// appear again after a "y" answer and when variant 1 leads over into variant 2.
Expected& variant2_start(Expected& e) {
  e.row("");
  for (auto r : t::v2_hint_rows) e.row(r);
  return e.row("");
}

Expected& variant2(Expected& e, Variant2Inputs in) {
  return variant2_start(e)
      .answer(t::v2_prompt_c, in.c)
      .answer(t::v2_prompt_r1, in.r1)
      .answer(t::v2_prompt_r2, in.r2)
      .answer(t::v2_prompt_f, in.f);
}

// Ends every line, the last one included: lines({"1", "q"}) gives "1\r\nq\r\n". The last end
// matters, because the program does not take a final line that lacks one.
std::string lines(std::initializer_list<const char*> typed, const char* end = "\r\n") {
  std::string s;
  for (const char* l : typed) s += std::string(l) + end;
  return s;
}

// ---------------------------------------------------------------------------
// The menu, the variants' worked examples and the flow between them

TEST(RedirectedOutput, MenuRowsThenEchoedAnswerInBothLocales) {
  for (Locale loc : {Locale::c, Locale::utf8}) {
    SCOPED_TRACE(loc == Locale::c ? "C locale" : "UTF-8 locale");
    for (const char* quit : {"q", "Q"}) {
      RunResult res = run_calc(std::string(quit) + "\r\n", loc);
      Expected e;
      e.menu().answer(t::menu_prompt, quit);
      EXPECT_TRUE(res.status.exited_with(0)) << res;
      EXPECT_EQ(res.out, e.bytes(loc)) << visible_bytes(res.out);
      EXPECT_EQ(res.err, "");
    }
  }
}

TEST(RedirectedOutput, MenuTextsHaveTheirStatedWidths) {
  // The widths of the texts, blanks at both ends included, as the program's
  // rows carry them; a slip in these tables would make every test below wrong.
  const size_t widths[] = {0,  0, 60, 0,  0,  59, 0,  69, 70, 59, 0, 70,
                           57, 0, 28, 36, 36, 53, 39, 41, 37, 36, 36};
  // Widths are matched to rows by index, so a row added to or removed from the menu needs the same
  // change in the widths above.
  for (size_t i = 0; i < t::menu_rows.size(); ++i) EXPECT_EQ(t::width_of(t::menu_rows[i]), widths[i]) << i;
  // These are columns, not bytes: a Cyrillic letter takes two bytes in UTF-8 but one column, so
  // size() of the text would not do.
  EXPECT_EQ(t::width_of(t::v1_prompt_f), 24u);
  EXPECT_EQ(t::width_of(t::v2_prompt_c), 32u);
  EXPECT_EQ(t::width_of(t::v2_hint_rows[1]), 56u);
  // Every menu row goes out in code page 866 as one byte per column.
  for (auto r : t::menu_rows) EXPECT_EQ(t::cp866(r).size(), t::width_of(r));
}

struct Variant1Example {
  const char* why;
  Variant1Inputs in;
  // The blanks around each number are part of what is compared. For C, "   C= " followed by "
  // 106.3046 " gives two blanks before the digits, which other tests write out as "   C=  106.3046
  // ".
  const char *l1, *l2, *c;  // number texts, blanks included
};

TEST(RedirectedOutput, Variant1WorkedExamplesByteForByte) {
  const Variant1Example cases[] = {
      {"the common example", {"50", "600", "5", "7"}, " 5.682283 ", " 14.73016 ", " 106.3046 "},
      {"step-up by four at 14 MHz", {"50", "200", "3", "14"}, " 1.704685 ", " 2.783739 ", " 96.02478 "},
      {"equal resistances: equal coils", {"50", "50", "1", "3.5"}, " 2.272913 ", " 2.272913 ", " 909.1653 "},
  };
  // Both locales are needed because the units are Cyrillic and go out as different bytes, while
  // the digits are the same.
  for (Locale loc : {Locale::c, Locale::utf8}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      Expected e;
      e.menu().answer(t::menu_prompt, "1");
      variant1(e, c.in)
          .text("   L1=")
          .text(c.l1)
          .row(t::unit_uh)
          .text("   L2=")
          .text(c.l2)
          .row(t::unit_uh)
          .text("   C= ")
          .text(c.c)
          .row(t::unit_pf)
          .row("")
          .row("")
          .answer(t::again_prompt, "n")
          .menu()
          .answer(t::menu_prompt, "q");
      // The "n" brings the menu back and only the "q" after it ends the run, so the output can be
      // compared as a whole.
      RunResult res = run_calc(lines({"1", c.in.r1, c.in.r2, c.in.q, c.in.f, "n", "q"}), loc);
      EXPECT_TRUE(res.status.exited_with(0)) << res;
      EXPECT_EQ(res.out, e.bytes(loc)) << visible_bytes(res.out);
    }
  }
}

// The resistances must differ: with 50 and 50 a zero Q fails with a division by zero in statement
// 560, as the failure table below shows. With 100 and 50 the calculation goes through and L1 is
// printed as a plain 0.
TEST(RedirectedOutput, Variant1ZeroQGivesAZeroFirstCoil) {
  RunResult res = run_calc(lines({"1", "100", "50", "0", "7", "n", "q"}), Locale::utf8);
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  // The run is in the UTF-8 locale, so the Cyrillic literal can be searched for without encoding
  // it.
  EXPECT_NE(res.out.find("\r\n   L1= 0 мкГн\r\n   L2= "), std::string::npos) << visible_bytes(res.out);
  // Every run-time report contains "in line", so its absence shows that no statement failed.
  EXPECT_EQ(res.out.find("in line"), std::string::npos) << visible_bytes(res.out);
}

// The results of variant 2 are laid out differently from those of variant 1: a blank row before
// them, no indent, no C row and a single blank row after.
TEST(RedirectedOutput, Variant2WorkedExamplesByteForByte) {
  struct Case {
    const char* why;
    Variant2Inputs in;
    const char *l1, *l2;
  };
  const Case cases[] = {
      {"the common example", {"100", "50", "600", "7"}, " 6.131818 ", " 16.75434 "},
      {"equal resistances: equal coils", {"56", "50", "50", "3.5"}, " 73.73186 ", " 73.73186 "},
  };
  for (Locale loc : {Locale::c, Locale::utf8}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      Expected e;
      e.menu().answer(t::menu_prompt, "2");
      variant2(e, c.in)
          .row("")
          .text("L1=")
          .text(c.l1)
          .row(t::unit_uh)
          .text("L2=")
          .text(c.l2)
          .row(t::unit_uh)
          .row("")
          .answer(t::again_prompt, "x");
      // Any answer but y, Y, n, N ends the program with nothing more written.
      RunResult res = run_calc(lines({"2", c.in.c, c.in.r1, c.in.r2, c.in.f, "x"}), loc);
      EXPECT_TRUE(res.status.exited_with(0)) << res;
      EXPECT_EQ(res.out, e.bytes(loc)) << visible_bytes(res.out);
    }
  }
}

// Which screen follows each new-calculation answer.
TEST(RedirectedOutput, NewCalculationAnswersLeadWhereTheyShould) {
  // The result rows in the two lambdas below are fixed texts for exactly these inputs; changing a
  // value here means changing those rows too.
  const Variant1Inputs v1{"50", "600", "5", "7"};
  const Variant2Inputs v2{"100", "50", "600", "7"};
  // The stated return type matters. Without it the lambda would return a copy, and a menu()
  // chained onto the call would be added to that copy and lost.
  auto v1_pass = [&](Expected& e, const char* again) -> Expected& {
    variant1(e, v1)
        .row("   L1= 5.682283 мкГн")
        .row("   L2= 14.73016 мкГн")
        .row("   C=  106.3046 пФ")
        .row("")
        .row("");
    return e.answer(t::again_prompt, again);
  };
  // One whole pass of variant 2, hint rows included, up to and including the answer to the
  // new-calculation question.
  auto v2_pass = [&](Expected& e, const char* again) -> Expected& {
    variant2(e, v2).row("").row("L1= 6.131818 мкГн").row("L2= 16.75434 мкГн").row("");
    return e.answer(t::again_prompt, again);
  };
  struct Case {
    const char* why;
    std::string input;
    // Fills a fresh Expected with the screens of the case, so each row of the table holds its
    // input next to the dialogue it should produce.
    std::function<void(Expected&)> expect;
  };
  const Case cases[] = {
      {"variant 1: y and Y ask for R1 again, n returns to the menu",
       lines(
           {"1", "50", "600", "5", "7", "y", "50", "600", "5", "7", " Y ", "50", "600", "5", "7", "n", "Q"}),
       [&](Expected& e) {
         // The menu appears once at the start and again only after "n"; the two passes in between
         // begin directly at the R1 prompt. The answer " Y " counts as Y but is written back with
         // its blanks.
         e.menu().answer(t::menu_prompt, "1");
         v1_pass(e, "y");
         v1_pass(e, " Y ");
         v1_pass(e, "n").menu().answer(t::menu_prompt, "Q");
       }},
      {"variant 1: N returns to the menu", lines({"1", "50", "600", "5", "7", "N", "q"}),
       [&](Expected& e) {
         e.menu().answer(t::menu_prompt, "1");
         v1_pass(e, "N").menu().answer(t::menu_prompt, "q");
       }},
      {"variant 1: an empty answer goes on with variant 2, whose other answer ends",
       lines({"1", "50", "600", "5", "7", "", "100", "50", "600", "7", "no"}),
       [&](Expected& e) {
         // After variant 1 an answer other than y, Y, n or N does not end the program but starts
         // variant 2. Only there does such an answer, here "no", end the run.
         e.menu().answer(t::menu_prompt, "1");
         v1_pass(e, "");
         v2_pass(e, "no");
       }},
      {"variant 1: yes is not y", lines({"1", "50", "600", "5", "7", "yes", "100", "50", "600", "7", ""}),
       [&](Expected& e) {
         // The answer is compared as a whole, so "yes" counts as one of the other answers, not as
         // y, and leads on to variant 2.
         e.menu().answer(t::menu_prompt, "1");
         v1_pass(e, "yes");
         v2_pass(e, "");
       }},
      {"variant 2: y and Y again, N to the menu",
       lines({"2", "100", "50", "600", "7", "y", "100", "50", "600", "7", "Y", "100", "50", "600", "7", "N",
              "q"}),
       [&](Expected& e) {
         // Each repeat shows the hint rows again but not the menu, which comes back only after N.
         e.menu().answer(t::menu_prompt, "2");
         v2_pass(e, "y");
         v2_pass(e, "Y");
         v2_pass(e, "N").menu().answer(t::menu_prompt, "q");
       }},
      {"variant 2: n to the menu", lines({"2", "100", "50", "600", "7", "n", "q"}),
       [&](Expected& e) {
         e.menu().answer(t::menu_prompt, "2");
         v2_pass(e, "n").menu().answer(t::menu_prompt, "q");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Expected e;
    c.expect(e);
    RunResult res = run_calc(c.input);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    EXPECT_EQ(res.out, e.bytes(Locale::c)) << visible_bytes(res.out);
  }
}

// Blanks around an answer are dropped but blanks inside double quotes are kept. So the quoted "1 "
// is a string of two characters and is rejected, while a quoted 1 with blanks outside the quotes
// is accepted.
TEST(RedirectedOutput, MenuAnswersOtherThanTheFourAskAgainWithoutRedrawing) {
  // Each of these lines is a valid string that is none of 1, 2, q, Q.
  const char* rejected[] = {"", "0", "3", "11", "1.", "qq", "y", "\"1 \"", " 2x"};
  // Input and expectation grow in the same loop, so each rejected line is matched by one more
  // prompt with that line written back.
  std::string input;
  Expected e;
  e.menu();
  for (const char* r : rejected) {
    input += std::string(r) + "\r\n";
    e.answer(t::menu_prompt, r);
  }
  // A 1 between blanks or between double quotes selects variant 1.
  input += "  \"1\"  \r\n";
  e.answer(t::menu_prompt, "  \"1\"  ").text(t::v1_prompt_r1);
  RunResult res = run_calc(input);
  const std::string want = e.bytes(Locale::c);
  // Must stop the test when the output is too short: substr throws when its start lies beyond the
  // end, and the last comparison starts at want.size(). The 40 there is the length of the expected
  // report text, its leading CR LF included.
  ASSERT_GE(res.out.size(), want.size()) << visible_bytes(res.out);
  EXPECT_EQ(res.out.substr(0, want.size()), want) << visible_bytes(res.out);
  // The input ends at the R1 prompt, and so does the run.
  EXPECT_EQ(res.out.substr(want.size(), 40), "\r\nInput past end of file in line 510 of ")
      << visible_bytes(res.out);
}

// The arguments include "2" and "q", which would select something if they were taken as answers.
// The menu and the single typed q show that only standard input is read.
TEST(RedirectedOutput, ACommandLineChangesNothing) {
  RedirectedRun r;
  r.argv = {ZVENOCAL_EXE, "2", "--help", "q"};
  r.env.set = {"LC_ALL=C"};
  r.stdin_bytes = "q\r\n";
  RunResult res = run_redirected(r);
  Expected e;
  e.menu().answer(t::menu_prompt, "q");
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  EXPECT_EQ(res.out, e.bytes(Locale::c)) << visible_bytes(res.out);
}

// ---------------------------------------------------------------------------
// Typed text that gives no value: the rounds of "Redo from start"

TEST(RedirectedOutput, UnusableTextAndConversionErrorsRedoTheRound) {
  struct Case {
    const char* why;
    const char* typed;
    const char* error_text;  // "" for plain unusable text
  };
  // 3.5E38 lies just above the largest single-precision value, about 3.4E38, while 1E99999 is
  // beyond double precision too; both give the same error text.
  const Case cases[] = {
      {"letters after the number", "12abc", ""},
      {"a second value", "1,5", ""},
      {"two decimal points", "1.2.3", ""},
      {"a sign alone before digits of an exponent", "1-2", ""},
      {"beyond the single range", "3.5E38", "Overflow"},
      {"beyond every range", "1E99999", "Overflow"},
      {"a fraction with the integer suffix", "5.5%", "Type mismatch"},
      {"too large for the integer suffix", "40000%", "Type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Expected e;
    // The same text is typed twice, and each time the round is redone at the R1 prompt; the values
    // of variant 1 are then taken as if nothing had come before.
    e.menu().answer(t::menu_prompt, "1").answer(t::v1_prompt_r1, c.typed).redo(c.error_text);
    e.answer(t::v1_prompt_r1, c.typed).redo(c.error_text);  // no limit on the rounds
    variant1(e, {"50", "600", "5", "7"})
        .row("   L1= 5.682283 мкГн")
        .row("   L2= 14.73016 мкГн")
        .row("   C=  106.3046 пФ")
        .row("")
        .row("")
        .answer(t::again_prompt, "x");
    RunResult res = run_calc(lines({"1", c.typed, c.typed, "50", "600", "5", "7", "x"}));
    // The answer x leads into variant 2, where the input ends.
    ASSERT_GE(res.out.size(), e.bytes(Locale::c).size()) << visible_bytes(res.out);
    // Only the part up to the answer x is compared, because the hint rows, a prompt and an
    // end-of-input report follow it.
    EXPECT_EQ(res.out.substr(0, e.bytes(Locale::c).size()), e.bytes(Locale::c)) << visible_bytes(res.out);
  }
}

// Unusable text differs from a rejected answer. A comma outside quotes makes a second value, and
// text after a closing quote fits no value, so both give "Redo from start", whereas a valid but
// unknown string only brings the prompt again.
TEST(RedirectedOutput, UnusableTextAtAStringPrompt) {
  Expected e;
  e.menu().answer(t::menu_prompt, "1,2").redo().answer(t::menu_prompt, "\"a\"b").redo();
  e.answer(t::menu_prompt, "q");
  RunResult res = run_calc(lines({"1,2", "\"a\"b", "q"}));
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  EXPECT_EQ(res.out, e.bytes(Locale::c)) << visible_bytes(res.out);
}

// ---------------------------------------------------------------------------
// How input bytes are taken: line ends and the bytes with their own meaning

TEST(RedirectedInput, CrLfLfAndCrLineEndsReadTheSame) {
  // One expectation serves every case, since the line end used in the input must leave no trace in
  // the output.
  Expected e;
  e.menu().answer(t::menu_prompt, "1");
  variant1(e, {"50", "600", "5", "7"})
      .row("   L1= 5.682283 мкГн")
      .row("   L2= 14.73016 мкГн")
      .row("   C=  106.3046 пФ")
      .row("")
      .row("")
      .answer(t::again_prompt, "n")
      .menu()
      .answer(t::menu_prompt, "q");
  struct Case {
    const char* why;
    std::string input;
  };
  const Case cases[] = {
      {"CR LF file", fixture("variant1_crlf.txt")},
      {"LF-only file", fixture("variant1_lf.txt")},
      {"CR alone", lines({"1", "50", "600", "5", "7", "n", "q"}, "\r")},
      {"a mix, and an empty LF line after CR LF is no extra answer",
       std::string("1\r\n50\n600\r5\r\n7\nn\r\nq\r\n")},
  };
  // In the mixed case CR LF, LF and CR follow one another. If the LF after a CR counted as a line
  // of its own, an empty answer would slip in at the next prompt and the whole dialogue would
  // shift.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult res = run_calc(c.input);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    EXPECT_EQ(res.out, e.bytes(Locale::c)) << visible_bytes(res.out);
  }
  // The same file read from a file rather than a pipe.
  RedirectedRun r;
  r.argv = {ZVENOCAL_EXE};
  r.env.set = {"LC_ALL=C"};
  r.stdin_kind = RedirectedRun::Stdin::file;
  r.stdin_path = std::string(E2E_SOURCE_DIR) + "/fixtures/variant1_lf.txt";
  RunResult res = run_redirected(r);
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  EXPECT_EQ(res.out, e.bytes(Locale::c)) << visible_bytes(res.out);
  // scripts/package.sh compares the packaged program's output with this file.
  EXPECT_EQ(fixture("variant1_c_locale.out"), e.bytes(Locale::c));
}

TEST(RedirectedInput, ControlBytesActAsTheirKeys) {
  // Each line is typed at the menu prompt; the value it gives decides
  // whether variant 1 starts (its R1 prompt follows) or the menu asks again.
  struct Case {
    const char* why;
    // A std::string rather than a char pointer, because one case contains a zero byte; that case
    // gives its length of 2 explicitly so that the byte is kept.
    std::string typed;      // the bytes sent, without the line end
    std::string echoed;     // the line as written back at Enter (UTF-8)
    bool selects_variant1;  // the value taken is "1"
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x1b1" would be read as one escape, not as the byte 1Bh and the digit 1.
  const Case cases[] = {
      {"backspace deletes backwards", "12\x08", "1", true},
      {"backspace at the start deletes the first byte", "\x08", "", false},
      {"escape deletes the line",
       "3\x1b"
       "1",
       "1", true},
      {"tab inserts blanks to the next stop", "\t1", "        1", true},
      {"7Fh is an ordinary character", "1\x7f", "1\x7f", false},
      {"FEh is dropped",
       "\xfe"
       "1",
       "1", true},
      {"00h is taken as the character FEh", std::string("1\0", 2), "1■", false},
      {"Ctrl+A is an ordinary character",
       "\x01"
       "1",
       "\x01"
       "1",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The extra q ends the run when the menu asks again. If variant 1 has started, that q goes to
    // the R1 prompt instead, and what follows is not compared.
    RunResult res = run_calc(c.typed + "\r\nq\r\n");
    Expected e;
    e.menu().answer(t::menu_prompt, c.echoed);
    if (c.selects_variant1)
      e.text(t::v1_prompt_r1);
    else
      e.answer(t::menu_prompt, "q");
    std::string want = e.bytes(Locale::c);
    // The bell that FEh sounds is not part of this comparison.
    std::string got = res.out;
    // Removes every bell byte from the copy, wherever it stands; the failure messages still show
    // the output as it was received.
    std::erase(got, '\x07');
    EXPECT_EQ(got.substr(0, want.size()), want) << visible_bytes(res.out);
    // Only a run that returned to the menu ends cleanly at q, so only there are the exit status
    // and the complete output checked.
    if (!c.selects_variant1) {
      EXPECT_TRUE(res.status.exited_with(0)) << res;
      EXPECT_EQ(got, want) << visible_bytes(res.out);
    }
  }
}

TEST(RedirectedInput, ALineTooLongDropsWhatDoesNotFit) {
  // Redirected bytes go into the line in batches of 16: fifteen batches fill
  // 240 bytes, and the sixteenth would make 256, so it is dropped whole.
  std::string typed(239, ' ');
  // The 1 is byte 240, the last that fits, and sixteen nines follow. If even one nine were kept,
  // the value would no longer be 1 and the menu would ask again; the R1 prompt shows that the
  // whole batch went and that the line end after it still counted.
  typed += "1";
  std::string input = typed + std::string(16, '9') + "\r\n";
  RunResult res = run_calc(input);
  Expected e;
  e.menu().answer(t::menu_prompt, typed).text(t::v1_prompt_r1);
  std::string want = e.bytes(Locale::c);
  std::string got = res.out;
  std::erase(got, '\x07');
  EXPECT_EQ(got.substr(0, want.size()), want) << visible_bytes(res.out);
}

// ---------------------------------------------------------------------------
// Run-time error reports

struct Failure {
  const char* why;
  int variant;
  // Four values in the order of the variant's prompts, so C stands first for variant 2.
  std::vector<const char*> inputs;  // after the menu answer
  int statement;
  const char* error_text;
  int rank;  // the failing operation's place in the program: equal ranks are one operation
};

// Rows are also picked by index: the test for repeated reports uses row 7, F = 0 with 50, 600, 5,
// so a row inserted before it shifts that choice. Ranks are finer than statements: 20, 21 and 22
// are three operations within 550. Only their order counts, not the gaps. Zero divided by zero has
// the rank of the ordinary division by zero but reports "Overflow".
const Failure failures[] = {
    {"R1 times Q beyond the single range", 1, {"1E30", "50", "1E30", "7"}, 540, "Overflow", 10},
    {"R2 = 0 with R1 nonzero", 1, {"50", "0", "5", "7"}, 550, "Division by zero", 20},
    {"R2 = 0 with another R1", 1, {"7", "0", "3", "1"}, 550, "Division by zero", 20},
    {"R1 = R2 = 0: zero divided by zero", 1, {"0", "0", "5", "7"}, 550, "Overflow", 20},
    {"negative square root", 1, {"50", "600", "3", "7"}, 550, "Illegal function call", 21},
    {"XL2 beyond the single range", 1, {"1", "1E38", "1E20", "7"}, 550, "Overflow", 22},
    {"zero Q with equal resistances: zero denominator",
     1,
     {"50", "50", "0", "7"},
     560,
     "Division by zero",
     30},
    {"F = 0", 1, {"50", "600", "5", "0"}, 570, "Division by zero", 40},
    {"F = 0 with other resistances", 1, {"75", "300", "2", "0"}, 570, "Division by zero", 40},
    {"F = 0 with XL1 = 0: zero divided by zero", 1, {"100", "50", "0", "0"}, 570, "Overflow", 40},
    {"L2 beyond the single range", 1, {"100", "50", "0", "1E-45"}, 580, "Overflow", 50},
    {"C beyond the single range", 1, {"1E-13", "1E-15", "0", "1E-20"}, 590, "Overflow", 60},
    {"10^6 F beyond the single range", 2, {"100", "50", "600", "1E33"}, 1042, "Overflow", 100},
    {"R2 = 0", 2, {"100", "50", "0", "7"}, 1050, "Division by zero", 110},
    {"R1 = R2 = 0", 2, {"100", "0", "0", "7"}, 1050, "Overflow", 110},
    {"capacitance above the bound", 2, {"200", "50", "200", "14"}, 1050, "Illegal function call", 111},
    {"F = 0", 2, {"100", "50", "600", "0"}, 1050, "Division by zero", 112},
    {"C = 0", 2, {"0", "50", "600", "7"}, 1050, "Division by zero", 112},
    {"L1 beyond the single range", 2, {"1E-20", "1E6", "1", "1E-6"}, 1050, "Overflow", 113},
    {"R1 = 0 fails after the L1 row", 2, {"100", "0", "50", "7"}, 1080, "Division by zero", 120},
    {"L2 beyond the single range after the L1 row", 2, {"1E-20", "1", "1E6", "1E-6"}, 1080, "Overflow", 121},
};

// Nothing follows the last value. A calculation that does not fail would therefore run out of
// input at the next question and report that, which does not match the expected error text.
std::string failure_input(const Failure& f) {
  std::string s = f.variant == 1 ? "1\r\n" : "2\r\n";
  for (const char* i : f.inputs) s += std::string(i) + "\r\n";
  return s;
}

struct Address {
  unsigned segment = 0, offset = 0;
};

// Groups 1 to 4 are the error text, the statement, the segment and the offset. The pattern is used
// with regex_match, so the report must be all that is left of the output, with nothing before or
// after it.
const std::regex report_tail(
    "\r\n([A-Za-z -]+) in line ([0-9]+) of module ZVENOCAL at address ([0-9A-F]{4}):([0-9A-F]{4})\r\n$");

// Works in two passes: first each failure is run, its report checked and its address stored under
// its rank; then the addresses are compared across ranks.
TEST(RedirectedReport, EveryFailureRowNamesItsErrorAndStatement) {
  // The map is sorted by rank, which the second pass needs for checking that offsets grow; the
  // rows of the table may therefore stand in any order.
  std::map<int, std::vector<Address>> by_rank;
  for (const auto& f : failures) {
    SCOPED_TRACE(std::string(f.why) + " (statement " + std::to_string(f.statement) + ")");
    RunResult res = run_calc(failure_input(f));
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    // Everything up to the last input line, exactly.
    Expected e;
    e.menu().answer(t::menu_prompt, f.variant == 1 ? "1" : "2");
    if (f.variant == 1) {
      variant1(e, {f.inputs[0], f.inputs[1], f.inputs[2], f.inputs[3]});
    } else {
      variant2(e, {f.inputs[0], f.inputs[1], f.inputs[2], f.inputs[3]});
    }
    std::string before = e.bytes(Locale::c);
    ASSERT_GE(res.out.size(), before.size()) << visible_bytes(res.out);
    EXPECT_EQ(res.out.substr(0, before.size()), before) << visible_bytes(res.out);
    // What remains begins right after the line end of the last typed value.
    std::string rest = res.out.substr(before.size());
    // A failure in statement 1080 comes after the blank row and the L1 row.
    if (f.statement == 1080) {
      // Six bytes are the CR LF of the blank row and the four characters "L1= ".
      EXPECT_EQ(rest.substr(0, 6), "\r\nL1= ") << visible_bytes(rest);
      // Encoded by hand because it is searched for in the raw output of a C locale run. Cutting
      // after it leaves only the report for the pattern, without fixing the L1 value itself.
      const std::string unit_row = t::cp866(t::unit_uh) + "\r\n";
      size_t after_l1 = rest.find(unit_row);
      ASSERT_NE(after_l1, std::string::npos) << visible_bytes(rest);
      rest = rest.substr(after_l1 + unit_row.size());
    }
    std::smatch m;
    // An ASSERT, since the groups are read just below. It also ends the test, so the second pass
    // never works on an incomplete set of addresses.
    ASSERT_TRUE(std::regex_match(rest, m, report_tail)) << visible_bytes(rest);
    EXPECT_EQ(m[1].str(), f.error_text);
    EXPECT_EQ(m[2].str(), std::to_string(f.statement));
    by_rank[f.rank].push_back({static_cast<unsigned>(std::stoul(m[3].str(), nullptr, 16)),
                               static_cast<unsigned>(std::stoul(m[4].str(), nullptr, 16))});
  }
  // The segment is one for the whole program; the offset is one per failing
  // operation and grows with the operation's place in the program.
  ASSERT_FALSE(by_rank.empty());
  // The segment of the lowest rank serves as the reference, so the test demands that all agree
  // without fixing a number.
  const unsigned segment = by_rank.begin()->second.front().segment;
  unsigned previous = 0;
  // -1 marks that no rank has been handled yet, as the ranks in the table are all positive; the
  // first offset has nothing to be compared with.
  int previous_rank = -1;
  for (const auto& [rank, addresses] : by_rank) {
    SCOPED_TRACE("rank " + std::to_string(rank));
    for (const Address& a : addresses) {
      EXPECT_EQ(a.segment, segment);
      EXPECT_EQ(a.offset, addresses.front().offset) << "one operation, one address";
    }
    if (previous_rank >= 0) {
      // Strictly greater, so two different operations cannot share an address either.
      EXPECT_GT(addresses.front().offset, previous) << "after rank " << previous_rank;
    }
    previous = addresses.front().offset;
    previous_rank = rank;
  }
}

TEST(RedirectedReport, TheSameFailureGivesTheSameReportEveryRun) {
  // Row 7 of the table; the values given to variant1 below must be the same as in that row.
  const std::string input = failure_input(failures[7]);
  RunResult a = run_calc(input), b = run_calc(input);
  EXPECT_EQ(a.out, b.out);
  Expected e;
  e.menu().answer(t::menu_prompt, "1");
  variant1(e, {"50", "600", "5", "0"});
  // Stops short of the address, whose digits are not fixed here; that they stay the same is
  // covered by comparing the two whole outputs.
  std::string want = e.bytes(Locale::c) + "\r\nDivision by zero in line 570 of module ZVENOCAL at address ";
  EXPECT_EQ(a.out.substr(0, want.size()), want) << visible_bytes(a.out);
  // The report in a UTF-8 locale is the same ASCII text.
  RunResult u = run_calc(input, Locale::utf8);
  // The first CR LF ends the typed F line and the second opens the report. Comparing from here on
  // leaves out the text before it, which differs in bytes between the locales.
  const std::string report = "\r\n\r\nDivision by zero";
  ASSERT_NE(u.out.rfind(report), std::string::npos) << visible_bytes(u.out);
  EXPECT_EQ(u.out.substr(u.out.rfind(report)), a.out.substr(a.out.rfind(report)));
}

TEST(RedirectedReport, InputPastEndOfFileNamesTheReadingStatement) {
  struct Case {
    const char* why;
    std::string input;
    int statement;
    std::string_view last_prompt;  // the prompt after which the input ran out
  };
  // The cases must stay in ascending order of statement, because each offset is compared with the
  // one before.
  const Case cases[] = {
      {"no input at all", "", 210, t::menu_prompt},
      {"a last line without a line end is lost", "q", 210, t::menu_prompt},
      {"R1", "1\r\n", 510, t::v1_prompt_r1},
      {"R2, its line without an end", "1\r\n50\r\n600", 520, t::v1_prompt_r2},
      {"Q", "1\r\n50\r\n600\r\n", 530, t::v1_prompt_q},
      {"F", "1\n50\n600\n5\n", 535, t::v1_prompt_f},
      {"variant 1's answer", "1\n50\n600\n5\n7\n", 650, t::again_prompt},
      {"C", "2\r\n", 1010, t::v2_prompt_c},
      {"variant 2's R1", "2\r\n100\r\n", 1020, t::v2_prompt_r1},
      {"variant 2's R2", "2\r\n100\r\n50\r\n", 1030, t::v2_prompt_r2},
      {"variant 2's F", "2\r\n100\r\n50\r\n600\r\n", 1040, t::v2_prompt_f},
      {"variant 2's answer", "2\r\n100\r\n50\r\n600\r\n7\r\n", 1100, t::again_prompt},
  };
  unsigned previous = 0;
  int previous_statement = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult res = run_calc(c.input);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    // The prompt is followed directly by the line end and the report. So in the cases "q" and
    // "600" without a line end the unfinished text must not be written back.
    const std::string tail = t::cp866(c.last_prompt) + "\r\nInput past end of file in line " +
                             std::to_string(c.statement) + " of module ZVENOCAL at address ";
    size_t at = res.out.rfind(tail);
    ASSERT_NE(at, std::string::npos) << visible_bytes(res.out);
    std::string address = res.out.substr(at + tail.size());
    // Matches everything after the tail, so the output must end with the address and its CR LF.
    // The form is fixed, which is why the offset can be taken as the four characters from position
    // 5.
    ASSERT_TRUE(std::regex_match(address, std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << visible_bytes(address);
    // No exit prompt on redirected streams; the input's statements come in program order.
    unsigned offset = static_cast<unsigned>(std::stoul(address.substr(5, 4), nullptr, 16));
    // The first two cases both stop at statement 210, so their offsets must be equal; each later
    // statement needs a greater one.
    if (c.statement == previous_statement) {
      EXPECT_EQ(offset, previous);
    } else {
      EXPECT_GT(offset, previous);
    }
    previous = offset;
    previous_statement = c.statement;
  }
}

TEST(RedirectedReport, EndOfInputFromAFileAndFromTheNullDevice) {
  // A closed standard input reads as the null device does.
  for (auto kind :
       {RedirectedRun::Stdin::file, RedirectedRun::Stdin::dev_null, RedirectedRun::Stdin::closed}) {
    RedirectedRun r;
    r.argv = {ZVENOCAL_EXE};
    r.env.set = {"LC_ALL=C"};
    r.stdin_kind = kind;
    r.stdin_path = std::string(E2E_SOURCE_DIR) + "/fixtures/last_line_no_end.txt";
    RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    // Statement 520 reads R2: the file answers the menu and R1, then ends within the next line.
    // The null device and a closed input give nothing, so the menu prompt at 210 is where the
    // input ends.
    const int statement = kind == RedirectedRun::Stdin::file ? 520 : 210;
    EXPECT_NE(res.out.find("\r\nInput past end of file in line " + std::to_string(statement) +
                           " of module ZVENOCAL"),
              std::string::npos)
        << visible_bytes(res.out);
  }
}

// ---------------------------------------------------------------------------
// The break

TEST(RedirectedBreak, Byte03hEndsWithBreakAsTheLastBytes) {
  struct Case {
    const char* why;
    std::string input;
    std::string_view prompt;  // the prompt at which the break came
  };
  // The digits typed before the break, such as the 5 in "1\r\n5", are not written back, and what
  // follows the 03h byte is not used. The literal is split there so that the 0 does not become
  // part of the escape.
  const Case cases[] = {
      {"at the menu", "\x03", t::menu_prompt},
      {"in the middle of a typed number",
       "1\r\n5\x03"
       "0\r\n",
       t::v1_prompt_r1},
      {"after a rejected answer", "3\r\n\x03", t::menu_prompt},
      {"in variant 2", "2\r\n100\r\n50\r\n6\x03", t::v2_prompt_r2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult res = run_calc(c.input);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    // Unlike an error report, the break text follows the prompt on the same row, without a line
    // end before or after it.
    const std::string tail = t::cp866(c.prompt) + "*Break*";
    ASSERT_GE(res.out.size(), tail.size()) << visible_bytes(res.out);
    EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail) << visible_bytes(res.out);
  }
}

TEST(RedirectedBreak, SigintWhileBlockedOnAPipeRead) {
  RedirectedRun r;
  r.argv = {ZVENOCAL_EXE};
  r.env.set = {"LC_ALL=C"};
  r.stdin_bytes = "1\r\n5";
  // With the pipe left open the program waits for the rest of the line. Were it closed, the run
  // would end with an end-of-input report, perhaps before the signal came.
  r.keep_stdin_open = true;
  r.signal = SIGINT;
  // Gives the program time to start, take the menu answer and reach the R1 prompt; a signal that
  // came sooner would leave a different prompt before the break text.
  r.signal_after = 500ms;
  r.timeout = 5s;
  RunResult res = run_redirected(r);
  EXPECT_TRUE(res.status.exited_with(0)) << res;
  const std::string tail = t::cp866(t::v1_prompt_r1) + "*Break*";
  ASSERT_GE(res.out.size(), tail.size()) << visible_bytes(res.out);
  EXPECT_EQ(res.out.substr(res.out.size() - tail.size()), tail) << visible_bytes(res.out);
}

// ---------------------------------------------------------------------------
// The arithmetic switch and its echo

TEST(RedirectedStartUp, No87EntryEchoesItsValueBeforeTheMenu) {
  struct Case {
    const char* why;
    std::vector<std::string> env;
    std::string echo;  // bytes before the menu
  };
  // Blanks before the value are dropped and those after it are kept: "NO87=  x y" gives "x y",
  // while "coprocessor off " keeps its last blank. With no value left, not even an empty row is
  // written.
  const Case cases[] = {
      {"value after two blanks", {"NO87=  x y"}, "x y\r\n"},
      {"value without blanks, trailing blank kept", {"NO87=coprocessor off "}, "coprocessor off \r\n"},
      {"empty value: nothing", {"NO87="}, ""},
      {"blanks only: nothing", {"NO87=   "}, ""},
      {"lower case is not the entry", {"no87=x"}, ""},
      {"a blank before the equals sign is not the entry", {"NO87 =x"}, ""},
      {"other bytes go out unchanged, not re-encoded", {"NO87=\xd0\x96\xa0!"}, "\xd0\x96\xa0!\r\n"},
  };
  for (Locale loc : {Locale::c, Locale::utf8}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      RunResult res = run_calc("q\r\n", loc, c.env);
      Expected e;
      e.menu().answer(t::menu_prompt, "q");
      EXPECT_TRUE(res.status.exited_with(0)) << res;
      // The echo is joined to the encoded bytes, not added to Expected, because it must come out
      // byte for byte in both locales.
      EXPECT_EQ(res.out, c.echo + e.bytes(loc)) << visible_bytes(res.out);
    }
  }
}

TEST(RedirectedStartUp, No87GivesTheSameResults) {
  // The empty answer after variant 1 leads into variant 2 and the x ends it, so one run covers the
  // arithmetic of both variants.
  const std::string input = lines({"1", "50", "200", "3", "14", "", "56", "50", "50", "3.5", "x"});
  RunResult plain = run_calc(input);
  RunResult soft = run_calc(input, Locale::c, {"NO87=soft"});
  // Apart from the echoed value in front, the two outputs must agree to the last digit.
  EXPECT_EQ("soft\r\n" + plain.out, soft.out) << visible_bytes(soft.out);
}

// ---------------------------------------------------------------------------
// Output that cannot be written

TEST(RedirectedOutput, FullDeviceIsIgnoredToTheEnd) {
  // The three inputs reach the three ways of ending: a normal q, a run-time error report for F =
  // 0, and a break.
  for (const char* input : {"q\r\n", "1\r\n50\r\n600\r\n5\r\n0\r\n", "\x03"}) {
    SCOPED_TRACE(visible_bytes(input));
    RedirectedRun r;
    r.argv = {ZVENOCAL_EXE};
    r.env.set = {"LC_ALL=C"};
    r.stdin_bytes = input;
    // On Linux every write to this device fails with "no space left", so there is no output to
    // compare and only the exit status is checked.
    r.stdout_path = "/dev/full";
    RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
  }
}

TEST(RedirectedStartUp, AMemoryLimitEndsWithOutOfMemoryNeverAnAbort) {
  if (std::getenv("ZVENOCAL_SANITIZED") != nullptr)
    GTEST_SKIP() << "the sanitizers reserve far more address space than these limits";
  // Which of these limits is enough depends on the system and its libraries, so either outcome is
  // accepted for each.
  for (int kb : {4096, 8192, 12288, 16384}) {
    SCOPED_TRACE(std::to_string(kb) + " KB");
    RedirectedRun r;
    // With sh -c, the argument after the command string becomes $0, so the program's path needs no
    // quoting inside the script. The exec puts the program in the shell's place, under the limit
    // and with its exit status seen directly.
    r.argv = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + "; exec \"$0\"", ZVENOCAL_EXE};
    r.env.set = {"LC_ALL=C"};
    r.stdin_bytes = "q\r\n";
    RunResult res = run_redirected(r);
    EXPECT_TRUE(res.status.exited_with(0)) << res;
    const std::string menu_and_q = Expected().menu().answer(t::menu_prompt, "q").bytes(Locale::c);
    // Only the message alone or the complete dialogue passes; a menu broken off halfway does not.
    EXPECT_TRUE(res.out == "\r\nOut of memory\r\n" || res.out == menu_and_q) << visible_bytes(res.out);
  }
}

TEST(RedirectedOutput, ClosedStandardStreamsEndTheRun) {
  // Nothing the program opens may take the place of a closed stream.
  struct Case {
    const char* why;
    std::vector<FdPlan> fds;
  };
  // A target of -1 leaves that descriptor closed in the child.
  const Case cases[] = {
      {"input and output closed", {{0, -1}, {1, -1}}},
      {"all three closed", {{0, -1}, {1, -1}, {2, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SpawnRequest req;
    req.argv = {ZVENOCAL_EXE};
    Environment env;
    env.set = {"LC_ALL=C"};
    req.envp = build_environment(env);
    req.fds = c.fds;
    pid_t pid = spawn(req);
    const std::optional<int> status = wait_within(pid, 5s);
    if (!status) {
      // The child must be ended before FAIL, which returns from the test at once and would leave
      // it running.
      kill_and_reap(pid);
      FAIL() << "still running after 5 s";
    }
    EXPECT_TRUE(ExitStatus::from_wait_status(*status).exited_with(0))
        << ExitStatus::from_wait_status(*status);
  }
}

TEST(RedirectedOutput, ClosedStandardOutputIsIgnoredToTheEnd) {
  // The inputs cover a plain q, the error report for F = 0 and a complete calculation of variant
  // 2, so each kind of output meets the closed stream.
  for (const char* input : {"q\r\n", "1\r\n50\r\n600\r\n5\r\n0\r\n", "2\r\n100\r\n50\r\n600\r\n7\r\nx\r\n"}) {
    SCOPED_TRACE(visible_bytes(input));
    int in[2];
    make_pipe(in);
    SpawnRequest req;
    req.argv = {ZVENOCAL_EXE};
    Environment env;
    env.set = {"LC_ALL=C"};
    req.envp = build_environment(env);
    req.fds = {{0, in[0]}, {1, -1}};
    pid_t pid = spawn(req);
    // The child has its own copy of the read end; the parent needs only the write end.
    close_fd(in[0]);
    const std::string bytes = input;
    // The inputs are a few dozen bytes and fit into the pipe's buffer, so one write takes them
    // whole, even if the child has not begun to read.
    ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end gives the child its end of input, so a program that asks for more than
    // was sent does not wait for ever.
    close_fd(in[1]);
    const std::optional<int> status = wait_within(pid, 5s);
    if (!status) {
      kill_and_reap(pid);
      FAIL() << "still running after 5 s";
    }
    ExitStatus st = ExitStatus::from_wait_status(*status);
    EXPECT_TRUE(st.exited_with(0)) << st;
  }
}

}  // namespace
