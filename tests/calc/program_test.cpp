// The main program run against recording services: the flow between the
// menu and the variants, the statement a fault names, the order in which a
// statement evaluates, and the layout of the statement table.
#include "calc/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "calc/texts.hpp"
#include "text/number_text.hpp"

namespace {

// Plays scripted answers to MainProgram through FakeServices and judges the run by its text, the
// statements it passed and how it ended. A run is expected to end by a throw: raise_error and
// end_program both throw this type, and run catches it and hands it back. The statement in it is
// looked up from the failure offset the program set last, so the program has to move that offset
// before anything that can fail. The remaining tests read the statement table, the instructions
// and the texts without running the program.
struct Ended {
  int error;  // 0: end_program
  std::uint16_t statement;
};

// One object serves one run: the answers are used up, while out and statements keep growing and
// are read after the run has ended.
class FakeServices final : public zvenocal::Services {
 public:
  explicit FakeServices(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}

  void clear_screen() override { out += "<CLS>"; }
  void print_text(std::string_view t) override { out += t; }
  void print_text_line(std::string_view t) override {
    out += t;
    out += "\n";
  }
  // Uses the real number formatting, so the blanks around a number and its digits are part of what
  // the tests compare.
  void print_single(float v) override { out += zvenocal::number_text(v).view(); }
  // std::stof throws on text that is not a number or lies beyond the range of float, so a script
  // must have a plain number at each numeric prompt. 1e35 still fits.
  void input_value(std::string_view prompt, float& target) override {
    out += prompt;
    std::string a = next();
    target = std::stof(a);
    out += a + "\n";
  }
  // The answer goes on unchanged, also when it is empty; deciding what counts as a valid choice is
  // left to the program.
  void input_value(std::string_view prompt, zvenocal::StringVar& target) override {
    out += prompt;
    std::string a = next();
    EXPECT_TRUE(strings.assign(target, a));
    out += a + "\n";
  }
  zvenocal::StringSpace strings{1000};
  // Notes the statement that the current offset falls in, so the offset must already point into a
  // statement when the hook is called.
  void statement_hook() override { statements.push_back(current()); }
  void set_failure_offset(std::uint16_t offset) override { offset_ = offset; }
  const zvenocal::Arithmetic& arithmetic() override { return zvenocal::software_arithmetic(); }
  // Control must not come back to the failing operation; the exception leaves the program and
  // carries the error to run.
  [[noreturn]] void raise_error(int number) override { throw Ended{number, current()}; }
  [[noreturn]] void end_program() override { throw Ended{0, current()}; }

  // The lookup gives no value for an offset with no start below it, such as the initial 0. The
  // program must therefore set an offset before it reads input, raises an error, ends or calls the
  // hook.
  std::uint16_t current() const { return *zvenocal::statement_at(calc::statement_table(), offset_); }

  std::string out;
  std::vector<std::uint16_t> statements;

 private:
  std::string next() {
    // Running out of answers ends the run with error 62, so a script that is too short cannot
    // leave the program asking for ever.
    if (answers_.empty()) throw Ended{62, current()};
    std::string a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::deque<std::string> answers_;
  std::uint16_t offset_ = 0;
};

Ended run(FakeServices& s) {
  calc::MainProgram program(s);
  try {
    program.run();
  } catch (const Ended& e) {
    return e;
  }
  // Reaching this point means neither an error nor a regular end was signalled; no test expects
  // the error -1 returned below.
  ADD_FAILURE() << "run returned";
  return {-1, 0};
}

TEST(StatementTable, SeventyStatementsInCodeOrderEndingWithZero) {
  auto table = calc::statement_table();
  ASSERT_EQ(table.size(), 71u);
  EXPECT_EQ(table.back().start, 0);
  std::set<std::uint16_t> numbers;
  // The last entry is left out: its start of 0 closes the table and would break the rising order
  // checked here.
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    numbers.insert(table[i].number);
    if (i > 0) {
      EXPECT_GT(table[i].start, table[i - 1].start);
    }
  }
  // The set drops duplicates, so 70 members prove that no statement number occurs twice.
  EXPECT_EQ(numbers.size(), 70u);
  EXPECT_TRUE(numbers.count(10) && numbers.count(240) && numbers.count(670) && numbers.count(1300) &&
              numbers.count(5000));
}

TEST(StatementTable, EveryFailureOffsetLiesInsideItsStatement) {
  auto code = calc::program_code();
  auto offsets = calc::failure_offsets();
  std::uint16_t statement = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // A marker instruction opens each statement, and the instructions after it belong to that
    // statement until the next marker.
    if (code[i].op == calc::Op::statement) statement = code[i].statement;
    // The lookup takes the greatest start strictly below the offset. An offset equal to the start
    // of its own statement would thus name the one before.
    EXPECT_EQ(zvenocal::statement_at(calc::statement_table(), offsets[i]), statement) << "instruction " << i;
  }
}

// Every formula of the program (540 to 590, 1042 to 1080) runs as the
// straight code it was laid out as: its instructions are those steps.
TEST(StatementTable, EveryFormulaRunsAsStraightCode) {
  std::size_t formulas = 0;
  auto code = calc::program_code();
  // A formula is counted by its store instruction. Fixing the number at 10 keeps the comparison
  // after it from passing with zero on both sides.
  for (const calc::Instr& in : code) formulas += in.op == calc::Op::store;
  EXPECT_EQ(formulas, 10u);
  EXPECT_EQ(calc::formulas_as_straight_code(), formulas);
}

TEST(Lookup, GreatestStartBelowTheOffsetTiesToTheLargerNumber) {
  // The entries are unsorted, and {0x20, 99} stands after the closing zero, so it must not be
  // found. Offset 0x30 gives 10: the start 0x30 is not below it, and 0x20 is out of reach. Offset
  // 0x41 has 20 and 30 tied at 0x40, and 30 wins.
  std::vector<zvenocal::StatementEntry> t = {{0x40, 20}, {0x10, 10}, {0x40, 30},
                                             {0x30, 25}, {0, 0},     {0x20, 99}};
  struct Case {
    std::uint16_t offset;
    std::optional<std::uint16_t> expected;
  };
  for (Case c : {Case{0x10, std::nullopt}, Case{0x11, 10}, Case{0x30, 10}, Case{0x31, 25}, Case{0x41, 30},
                 Case{0xFFFF, 30}}) {
    EXPECT_EQ(zvenocal::statement_at(t, c.offset), c.expected) << std::hex << c.offset;
  }
}

TEST(Texts, LengthsAsTheScreensNeedThem) {
  // The keys are statement numbers. size() counts bytes, so a lost blank or a change to an
  // encoding with longer letters shows here.
  const std::map<std::uint16_t, std::size_t> lengths = {
      {20, 60},   {40, 59},   {50, 69},  {60, 70},  {70, 59},  {90, 70},  {100, 57},  {120, 28},
      {130, 36},  {140, 36},  {150, 53}, {160, 39}, {170, 41}, {180, 37}, {190, 36},  {200, 36},
      {210, 9},   {510, 23},  {520, 23}, {530, 23}, {535, 24}, {650, 19}, {1003, 55}, {1005, 56},
      {1006, 56}, {1010, 32}, {1020, 5}, {1030, 5}, {1040, 15}};
  for (auto [statement, length] : lengths) EXPECT_EQ(calc::text_of(statement).size(), length) << statement;
  EXPECT_EQ(calc::text_of(140), calc::text_of(190));
}

TEST(Flow, MenuAnswersAskAgainUntilQuit) {
  // A choice must match as a whole: "11" and "qq" begin with valid letters yet are asked again.
  // Upper case Q is accepted, which makes five prompts for five answers.
  FakeServices s({"3", "", "11", "qq", "Q"});
  Ended e = run(s);
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.statement, 5000);
  std::size_t prompts = 0;
  for (std::size_t at = 0; (at = s.out.find(calc::text_of(210), at)) != std::string::npos; ++at) ++prompts;
  EXPECT_EQ(prompts, 5u);
  // The search starts at position 1 to pass over the clearing that opens the output.
  EXPECT_EQ(s.out.find("<CLS>", 1), std::string::npos) << "asking again must not clear the screen";
}

TEST(Flow, VariantOneWorkedExample) {
  // After the variant come R1, R2, Q and F; "n" then leads back to the menu, where "q" ends the
  // program.
  FakeServices s({"1", "50", "600", "5", "7", "n", "q"});
  Ended e = run(s);
  EXPECT_EQ(e.error, 0);
  std::string expected = std::string(calc::prefix_l1_v1) + " 5.682283 " + std::string(calc::unit_uh) + "\n" +
                         std::string(calc::prefix_l2_v1) + " 14.73016 " + std::string(calc::unit_uh) + "\n" +
                         std::string(calc::prefix_c_v1) + " 106.3046 " + std::string(calc::unit_pf) +
                         "\n\n\n";
  EXPECT_NE(s.out.find(expected), std::string::npos) << s.out;
}

TEST(Flow, VariantTwoWorkedExampleAndEndOnOtherAnswer) {
  // Variant two asks for C, R1, R2 and F. "yes" is neither Y nor N and ends the program without
  // another menu prompt, so no "q" is needed.
  FakeServices s({"2", "100", "50", "600", "7", "yes"});
  Ended e = run(s);
  EXPECT_EQ(e.error, 0);
  EXPECT_EQ(e.statement, 5000);
  std::string expected = '\n' + std::string(calc::prefix_l1_v2) + " 6.131818 " + std::string(calc::unit_uh) +
                         "\n" + std::string(calc::prefix_l2_v2) + " 16.75434 " + std::string(calc::unit_uh) +
                         "\n\n";
  EXPECT_NE(s.out.find(expected), std::string::npos) << s.out;
}

TEST(Flow, VariantOneFallsThroughToVariantTwoAndRepeatsOnY) {
  // The empty answer after variant one leads straight into variant two, with no menu between.
  // There "Y" repeats the variant and "N" returns to the menu, so its heading, text 1003, appears
  // twice.
  FakeServices s(
      {"1", "50", "50", "1", "3.5", "", "56", "50", "50", "3.5", "Y", "56", "50", "50", "3.5", "N", "q"});
  Ended e = run(s);
  EXPECT_EQ(e.error, 0);
  std::size_t v2 = 0;
  for (std::size_t at = 0; (at = s.out.find(calc::text_of(1003), at)) != std::string::npos; ++at) ++v2;
  EXPECT_EQ(v2, 2u);
  EXPECT_NE(s.out.find(" 2.272913 "), std::string::npos);
  EXPECT_NE(s.out.find(" 909.1653 "), std::string::npos);
  EXPECT_NE(s.out.find(std::string(calc::prefix_l2_v2) + " 73.73186 "), std::string::npos);
}

// The answers stop at the input needed to reach the fault. If the expected fault did not occur,
// the program would ask on and end with error 62 instead.
struct FaultCase {
  const char* why;
  std::vector<std::string> answers;
  int error;
  std::uint16_t statement;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, NameTheStatementOfTheFirstFailingOperation) {
  const FaultCase& c = GetParam();
  FakeServices s(c.answers);
  Ended e = run(s);
  EXPECT_EQ(e.error, c.error) << c.why;
  EXPECT_EQ(e.statement, c.statement) << c.why;
}

// A non-zero number divided by zero is error 11, but 0/0 is 6, the number of an overflow, and a
// negative root is 5. The large inputs fit a single themselves; their products, 1e60 and 1e41, do
// not.
INSTANTIATE_TEST_SUITE_P(
    Variants, Faults,
    ::testing::Values(FaultCase{"R1*Q beyond single", {"1", "1e30", "1", "1e30", "1"}, 6, 540},
                      FaultCase{"R2 = 0, R1 != 0", {"1", "50", "0", "5", "7"}, 11, 550},
                      FaultCase{"R2 = R1 = 0", {"1", "0", "0", "5", "7"}, 6, 550},
                      FaultCase{"negative root", {"1", "50", "600", "3", "7"}, 5, 550},
                      FaultCase{"Q = 0 and R1 = R2", {"1", "50", "50", "0", "7"}, 11, 560},
                      FaultCase{"F = 0", {"1", "50", "600", "5", "0"}, 11, 570},
                      FaultCase{"F = 0 and Q = 0 gives 0/0 in 570", {"1", "600", "50", "0", "0"}, 6, 570},
                      FaultCase{"menu input ends", {}, 62, 210},
                      FaultCase{"10^6 * F beyond single", {"2", "100", "50", "600", "1e35"}, 6, 1042},
                      FaultCase{"C too large for the resistances", {"2", "200", "50", "200", "14"}, 5, 1050},
                      FaultCase{"F = 0 in variant 2", {"2", "100", "50", "600", "0"}, 11, 1050},
                      FaultCase{"R2 = 0 in variant 2", {"2", "100", "50", "0", "7"}, 11, 1050},
                      FaultCase{"R1 = 0 in variant 2", {"2", "100", "0", "50", "7"}, 11, 1080}));

TEST(Order, StatementsRunInTheirNumberedOrderThroughVariantOne) {
  FakeServices s({"1", "50", "600", "5", "7", "n", "q"});
  run(s);
  std::vector<std::uint16_t> v1(s.statements.begin(), s.statements.end());
  // The menu's statements come first and are passed over by looking for 500; from there the 19
  // statements of variant one must follow without a gap.
  auto first = std::find(v1.begin(), v1.end(), 500);
  ASSERT_NE(first, v1.end());
  std::vector<std::uint16_t> got(first, first + 19);
  std::vector<std::uint16_t> want = {500, 510, 520, 530, 535, 540, 550, 560, 570, 580,
                                     590, 600, 610, 620, 630, 640, 650, 660, 670};
  EXPECT_EQ(got, want);
}

TEST(Order, VariantTwoPrintsL1BeforeL2Fails) {
  // R1 = 0 passes 1050 (0 / R2 is 0) and divides by zero in 1080.
  FakeServices s({"2", "100", "0", "50", "7"});
  Ended e = run(s);
  ASSERT_EQ(e.statement, 1080) << s.out;
  EXPECT_EQ(e.error, 11);
  // L1 has to be printed before 1080 divides by R1. Computing both results first and printing them
  // afterwards would lose it.
  EXPECT_NE(s.out.find(std::string(calc::prefix_l1_v2)), std::string::npos);
  EXPECT_EQ(s.out.find(std::string(calc::prefix_l2_v2)), std::string::npos);
}

}  // namespace
