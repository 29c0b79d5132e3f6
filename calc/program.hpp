// The main program: its statements as a small instruction list, laid out
// like machine code so that every operation has a position, and the
// interpreter that runs them.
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

enum class Op : std::uint8_t {
  statement,  // a = statement number: start of a statement
  clear_screen,
  print_text,       // a = text id
  print_text_line,  // a = text id (none: a blank row)
  print_single,     // a = Var
  input_single,     // a = prompt id, b = Var
  input_string,     // a = prompt id, b = StrVar
  load_var,         // a = Var
  load_const,       // a = Const
  add,              // below + top
  subtract,         // below - top
  multiply,         // below * top
  divide,           // below / top
  divide_reversed,  // top / below
  square_root,      // of top
  power,            // top raised to the constant a
  store,            // top into Var a
  jump,             // a = statement number
  jump_if_equal,    // StrVar b equals text a or text c: go to statement d
  end_program,
};

struct Instr {
  Op op;
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  std::uint16_t d = 0;
};

// The program's code, in source order.
std::span<const Instr> program_code();
// The statement table, one entry per statement, ending with a zero start.
std::span<const StatementEntry> statement_table();
// The offset just past each instruction of program_code(), same indices.
std::span<const std::uint16_t> failure_offsets();
// Texts by id (statement texts and result-row pieces).
std::string_view text(std::uint16_t id);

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
