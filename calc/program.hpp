// The main program: its statements as a small instruction list, laid out
// like machine code so that every operation has a position, and the code
// that runs them, made from that list when the program is built.
//
// Each statement begins with its call of `statement_hook`; the position of
// that call is the statement's start in the statement table. Every operation
// after it takes a few bytes of code, and the offset just past an operation
// is its failure point: the run-time error report names the statement whose
// start lies below it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "calc/texts.hpp"
#include "runtime/run_time.hpp"
#include "runtime/services.hpp"

namespace calc {

inline constexpr std::string_view module_name = "ZVENOCAL";
// The segment the main program's code runs at; the same for the whole run.
inline constexpr std::uint16_t code_segment = 0x1A3F;

using zvenocal::StatementEntry;

// Numeric variables, all `single`, all 0 at start.
enum class Var : std::uint8_t { R1, R2, Q, F, XL1, XL2, XC, L1, L2, C, FHZ, CF, count };
// String variables, all empty at start.
enum class StrVar : std::uint8_t { CHOICE, AGAIN1, AGAIN2, count };
// The program's numeric constants.
enum class Const : std::uint8_t { two, one, k, six, ten, minus_twelve, count };

float constant_value(Const c);

// The operations, with the fields of Instr each one uses.
enum class Op : std::uint8_t {
  statement,  // statement: its number; the start of a statement
  clear_screen,
  print_text,       // text
  print_text_line,  // text (none: a blank row)
  print_single,     // var
  input_single,     // text: the prompt; var: the target
  input_string,     // text: the prompt; str_var: the target
  load_var,         // var
  load_const,       // constant
  add,              // below + top
  subtract,         // below - top
  multiply,         // below * top
  divide,           // below / top
  divide_reversed,  // top / below
  square_root,      // of top
  power,            // top raised to `constant`
  store,            // top into `var`
  jump,             // statement: where to go
  jump_if_equal,    // str_var equals `text` or `other_text`: go to `statement`
  end_program,
};

// One instruction; the fields an operation does not use keep their defaults.
struct Instr {
  Op op;
  std::uint16_t statement = 0;
  TextId text = TextId::none;
  TextId other_text = TextId::none;  // none: there is only `text`
  Var var = Var::R1;
  StrVar str_var = StrVar::CHOICE;
  Const constant = Const::two;
};

// The program's code, in source order.
std::span<const Instr> program_code();
// The statement table, one entry per statement, ending with a zero start.
std::span<const StatementEntry> statement_table();
// The offset just past each instruction of program_code(), same indices.
std::span<const std::uint16_t> failure_offsets();
// How many of the program's formulas run as straight code (all of them, as
// long as each statement's instructions are the steps its formula was laid
// out with).
std::size_t formulas_as_straight_code();
// Texts by id (statement texts, result-row pieces, answers).
std::string_view text(TextId id);

struct Variables {
  std::array<float, static_cast<std::size_t>(Var::count)> number{};
  std::array<zvenocal::StringVar, static_cast<std::size_t>(StrVar::count)> string{};
};

// Runs the main program from statement 10. Never returns: every path ends in
// `end_program` or a report.
class MainProgram {
 public:
  explicit MainProgram(zvenocal::Services& services) : services_(services) {}
  [[noreturn]] void run();

 private:
  zvenocal::Services& services_;
  Variables vars_;
};

}  // namespace calc
