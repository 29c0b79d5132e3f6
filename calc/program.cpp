#include "calc/program.hpp"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "arith/formula_fixed.hpp"
#include "calc/texts.hpp"
#include "text/string_item.hpp"

namespace calc {

namespace {

using T = TextId;

// The statements that are jumped to.
namespace target {
constexpr std::uint16_t menu = 10;
constexpr std::uint16_t variant_prompt = 210;  // the menu's question asked again
constexpr std::uint16_t variant_1 = 500;
constexpr std::uint16_t variant_2 = 1000;
constexpr std::uint16_t end = 5000;
}  // namespace target

// What an operation is: the bytes of code it takes (the failure point of an
// operation is the offset just past it) and, for the arithmetic, the step it
// stands for in its formula.
struct OpFacts {
  std::uint16_t code_size;
  std::optional<zvenocal::FormulaOp> step = std::nullopt;
};

constexpr OpFacts facts(Op op) {
  using zvenocal::FormulaOp;
  switch (op) {
    case Op::statement:
      return {5};  // call of statement_hook
    case Op::clear_screen:
      return {5};
    case Op::print_text:
    case Op::print_text_line:
      return {9};  // push the text, call
    case Op::print_single:
      return {8};
    case Op::input_single:
    case Op::input_string:
      return {12};
    case Op::load_var:
    case Op::load_const:
      return {4, FormulaOp::load};
    // The instruction and its wait.
    case Op::add:
      return {3, FormulaOp::add};
    case Op::subtract:
      return {3, FormulaOp::subtract};
    case Op::multiply:
      return {3, FormulaOp::multiply};
    case Op::divide:
      return {3, FormulaOp::divide};
    case Op::divide_reversed:
      return {3, FormulaOp::divide_reversed};
    case Op::square_root:
      return {3, FormulaOp::square_root};
    case Op::power:
      return {8, FormulaOp::power};
    case Op::store:
      return {5};  // ends its formula
    case Op::jump:
      return {3};
    case Op::jump_if_equal:
      return {26};
    case Op::end_program:
      return {5};
  }
  return {1};
}

// Where the main program's code starts within its segment.
constexpr std::uint16_t code_start = 0x0030;

// The formulas, each the steps of one statement from its first load to its
// store, laid out when the program is built: the instructions are made from
// them, and they run as straight code (arith/formula_fixed.hpp). A step names
// its single among the formula operands: the variables, then the constants.
using zvenocal::fixed::Step;
using O = zvenocal::FormulaOp;
constexpr std::size_t var_count = static_cast<std::size_t>(Var::count);
constexpr std::size_t operand_count = var_count + static_cast<std::size_t>(Const::count);
constexpr Step ld(Var x) {
  return {O::load, static_cast<std::uint8_t>(x)};
}
constexpr Step ld(Const x) {
  return {O::load, static_cast<std::uint8_t>(var_count + static_cast<std::size_t>(x))};
}
constexpr Step pw(Const exponent) {
  return {O::power, static_cast<std::uint8_t>(var_count + static_cast<std::size_t>(exponent)),
          exponent == Const::two};
}
constexpr Step op(O o) {
  return {o};
}
template <std::size_t... N>
constexpr auto join(const std::array<Step, N>&... parts) {
  std::array<Step, (N + ...)> all{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
  return all;
}

namespace formula {
// (Q ^ 2 + 1) * R1
constexpr std::array q_squared_plus_one_times_r1{ld(Var::Q), pw(Const::two), ld(Const::one),
                                                 op(O::add), ld(Var::R1),    op(O::multiply)};
// sqrt((Q ^ 2 + 1) * R1 / R2 - 1)
constexpr auto root_term_v1 =
    join(q_squared_plus_one_times_r1,
         std::array{ld(Var::R2), op(O::divide), ld(Const::one), op(O::subtract), op(O::square_root)});
// reactance / (K * F), the product first
constexpr std::array<Step, 5> inductance_v1(Var reactance) {
  return {ld(Const::k), ld(Var::F), op(O::multiply), ld(reactance), op(O::divide_reversed)};
}
// 10 ^ exponent * value
constexpr std::array<Step, 4> scaled(Const exponent, Var value) {
  return {ld(Const::ten), pw(exponent), ld(value), op(O::multiply)};
}
// (sqrt(RA / RB - (K * FHZ * CF * RA) ^ 2) + 1) / ((K * FHZ) ^ 2 * CF) * 10 ^ 6
constexpr std::array<Step, 25> inductance_v2(Var ra, Var rb) {
  return {ld(ra),          ld(rb),          op(O::divide),      ld(Const::k),   ld(Var::FHZ),
          op(O::multiply), ld(Var::CF),     op(O::multiply),    ld(ra),         op(O::multiply),
          pw(Const::two),  op(O::subtract), op(O::square_root), ld(Const::one), op(O::add),
          ld(Const::k),    ld(Var::FHZ),    op(O::multiply),    pw(Const::two), ld(Var::CF),
          op(O::multiply), op(O::divide),   ld(Const::ten),     pw(Const::six), op(O::multiply)};
}

// 540: XL1 = R1 * Q
constexpr std::array xl1{ld(Var::R1), ld(Var::Q), op(O::multiply)};
// 550: XL2 = sqrt((Q ^ 2 + 1) * R1 / R2 - 1) * R2
constexpr auto xl2 = join(root_term_v1, std::array{ld(Var::R2), op(O::multiply)});
// 560: XC = (Q ^ 2 + 1) * R1 / (sqrt((Q ^ 2 + 1) * R1 / R2 - 1) + Q): the
// numerator kept, the denominator computed afresh
constexpr auto xc =
    join(q_squared_plus_one_times_r1, root_term_v1, std::array{ld(Var::Q), op(O::add), op(O::divide)});
// 570: L1 = XL1 / (K * F)
constexpr auto l1_v1 = inductance_v1(Var::XL1);
// 580: L2 = XL2 / (K * F)
constexpr auto l2_v1 = inductance_v1(Var::XL2);
// 590: C = 10 ^ 6 / (K * F * XC)
constexpr std::array c{ld(Const::ten),  pw(Const::six), ld(Const::k),    ld(Var::F),
                       op(O::multiply), ld(Var::XC),    op(O::multiply), op(O::divide)};
// 1042: FHZ = 10 ^ 6 * F
constexpr auto fhz = scaled(Const::six, Var::F);
// 1044: CF = 10 ^ -12 * C
constexpr auto cf = scaled(Const::minus_twelve, Var::C);
// 1050: L1 = (sqrt(R1 / R2 - (K * FHZ * CF * R1) ^ 2) + 1) / ((K * FHZ) ^ 2 * CF) * 10 ^ 6
constexpr auto l1_v2 = inductance_v2(Var::R1, Var::R2);
// 1080: L2 = (sqrt(R2 / R1 - (K * FHZ * CF * R2) ^ 2) + 1) / ((K * FHZ) ^ 2 * CF) * 10 ^ 6
constexpr auto l2_v2 = inductance_v2(Var::R2, Var::R1);
}  // namespace formula

// A formula as straight code, and the variable its statement stores.
using FixedFormula = zvenocal::FormulaResult (*)(const zvenocal::Arithmetic&,
                                                 std::span<const zvenocal::FormulaStep>, const float* const*);
struct FormulaStatement {
  std::uint16_t number;
  std::span<const Step> steps;
  FixedFormula run;
  Var target;
};
template <const auto& steps>
constexpr FormulaStatement formula_statement(std::uint16_t number, Var target) {
  return {number, steps, &zvenocal::fixed::evaluate<steps>, target};
}
// In the order of the program.
constexpr std::array formula_statements{
    formula_statement<formula::xl1>(540, Var::XL1),   formula_statement<formula::xl2>(550, Var::XL2),
    formula_statement<formula::xc>(560, Var::XC),     formula_statement<formula::l1_v1>(570, Var::L1),
    formula_statement<formula::l2_v1>(580, Var::L2),  formula_statement<formula::c>(590, Var::C),
    formula_statement<formula::fhz>(1042, Var::FHZ),  formula_statement<formula::cf>(1044, Var::CF),
    formula_statement<formula::l1_v2>(1050, Var::L1), formula_statement<formula::l2_v2>(1080, Var::L2)};

// A list filled when the program is built, of a fixed capacity.
template <class T, std::size_t capacity>
struct List {
  std::array<T, capacity> items{};
  std::size_t size = 0;

  constexpr void push_back(const T& item) { items[size++] = item; }
  constexpr const T* begin() const { return items.data(); }
  constexpr const T* end() const { return items.data() + size; }
  constexpr const T& operator[](std::size_t i) const { return items[i]; }
};

constexpr std::size_t instruction_capacity = 300;
constexpr std::size_t statement_capacity = 80;

struct Code {
  List<Instr, instruction_capacity> instr;
  List<std::uint16_t, instruction_capacity> offsets;
  List<StatementEntry, statement_capacity> table;

  // A statement: its start, then its instructions.
  constexpr void st(std::uint16_t number, std::initializer_list<Instr> body = {}) {
    instr.push_back({.op = Op::statement, .statement = number});
    for (const Instr& i : body) instr.push_back(i);
  }
  constexpr void op(Op o) { instr.push_back({.op = o}); }
  constexpr void clear(std::uint16_t number) { st(number, {{.op = Op::clear_screen}}); }
  // A statement that writes a row (none: a blank row).
  struct Row {
    std::uint16_t number;
    TextId text;
  };
  constexpr void rows(std::initializer_list<Row> all) {
    for (const Row& r : all) st(r.number, {{.op = Op::print_text_line, .text = r.text}});
  }
  constexpr void blank(std::uint16_t number) { rows({{number, T::none}}); }
  // A statement that reads a number.
  struct Input {
    std::uint16_t number;
    TextId prompt;
    Var target;
  };
  constexpr void inputs(std::initializer_list<Input> all) {
    for (const Input& i : all) st(i.number, {{.op = Op::input_single, .text = i.prompt, .var = i.target}});
  }
  // A statement that reads a string.
  constexpr void input(std::uint16_t number, TextId prompt, StrVar target) {
    st(number, {{.op = Op::input_string, .text = prompt, .str_var = target}});
  }
  constexpr void jump(std::uint16_t number, std::uint16_t to) {
    st(number, {{.op = Op::jump, .statement = to}});
  }
  // Goes to `to` when the answer is `first` or `second`.
  constexpr void jump_if(std::uint16_t number, StrVar answer, TextId first, TextId second, std::uint16_t to) {
    st(number,
       {{.op = Op::jump_if_equal, .statement = to, .text = first, .other_text = second, .str_var = answer}});
  }
  constexpr void load(Var x) { instr.push_back({.op = Op::load_var, .var = x}); }
  constexpr void load(Const x) { instr.push_back({.op = Op::load_const, .constant = x}); }
  constexpr void power(Const exponent) { instr.push_back({.op = Op::power, .constant = exponent}); }
  constexpr void store(Var x) { instr.push_back({.op = Op::store, .var = x}); }
  constexpr void result_row(std::uint16_t number, TextId prefix, Var value, TextId unit) {
    st(number, {{.op = Op::print_text, .text = prefix},
                {.op = Op::print_single, .var = value},
                {.op = Op::print_text_line, .text = unit}});
  }

  // A statement that computes one formula and stores its result, its
  // instructions made from the formula's steps.
  constexpr void formula_statement(std::uint16_t number) {
    const FormulaStatement* f = nullptr;
    for (const FormulaStatement& each : formula_statements)
      if (each.number == number) f = &each;
    st(number);
    for (const Step& step : f->steps) {
      const bool constant = step.operand >= var_count;
      const auto var = static_cast<Var>(step.operand);
      const auto value = static_cast<Const>(step.operand - (constant ? var_count : 0));
      switch (step.op) {
        case O::load:
          if (constant) {
            load(value);
          } else {
            load(var);
          }
          break;
        case O::power:
          power(value);
          break;
        case O::add:
          op(Op::add);
          break;
        case O::subtract:
          op(Op::subtract);
          break;
        case O::multiply:
          op(Op::multiply);
          break;
        case O::divide:
          op(Op::divide);
          break;
        case O::divide_reversed:
          op(Op::divide_reversed);
          break;
        case O::square_root:
          op(Op::square_root);
          break;
      }
    }
    store(f->target);
  }

  // In the formulas K is the program's factor of angular frequency, 6.2852,
  // and ^ the power operation.
  constexpr Code() {
    // The menu.
    clear(target::menu);
    rows({{11, T::none},
          {12, T::none},
          {20, T::title},
          {23, T::none},
          {30, T::none},
          {40, T::choose_variant},
          {45, T::none},
          {50, T::variant_1_source},
          {60, T::variant_1_editors},
          {70, T::variant_1_inputs},
          {80, T::none},
          {90, T::variant_2_source},
          {100, T::variant_2_inputs},
          {110, T::none},
          {120, T::drawing_names},
          {130, T::drawing_coils},
          {140, T::drawing_upper_wires},
          {150, T::drawing_resistor_tops},
          {160, T::drawing_capacitor_top},
          {170, T::drawing_resistors},
          {180, T::drawing_resistor_ends},
          {190, T::drawing_lower_wires},
          {200, T::drawing_ground}});
    input(target::variant_prompt, T::variant_prompt, StrVar::CHOICE);
    jump_if(215, StrVar::CHOICE, T::answer_1, T::none, target::variant_1);
    jump_if(220, StrVar::CHOICE, T::answer_2, T::none, target::variant_2);
    jump_if(230, StrVar::CHOICE, T::answer_q, T::answer_Q, target::end);
    jump(240, target::variant_prompt);

    // Variant 1: L1, L2 and C from the required Q.
    clear(target::variant_1);
    inputs({{510, T::r1_prompt_v1, Var::R1},
            {520, T::r2_prompt_v1, Var::R2},
            {530, T::q_prompt, Var::Q},
            {535, T::f_prompt_v1, Var::F}});
    // XL1, XL2, XC, L1, L2 and C (the formulas above).
    for (int number : {540, 550, 560, 570, 580, 590}) formula_statement(static_cast<std::uint16_t>(number));
    result_row(600, T::prefix_l1_v1, Var::L1, T::unit_uh);
    result_row(610, T::prefix_l2_v1, Var::L2, T::unit_uh);
    result_row(620, T::prefix_c_v1, Var::C, T::unit_pf);
    blank(630);
    blank(640);
    input(650, T::again_prompt, StrVar::AGAIN1);
    jump_if(660, StrVar::AGAIN1, T::answer_y, T::answer_Y, target::variant_1);
    jump_if(670, StrVar::AGAIN1, T::answer_n, T::answer_N, target::menu);
    // Any other answer goes on with variant 2.

    // Variant 2: L1 and L2 from a chosen C.
    clear(target::variant_2);
    rows({{1002, T::none},
          {1003, T::c_hint_range},
          {1005, T::c_hint_wavelength},
          {1006, T::c_hint_power},
          {1007, T::none}});
    inputs({{1010, T::c_prompt, Var::C},
            {1020, T::r1_prompt_v2, Var::R1},
            {1030, T::r2_prompt_v2, Var::R2},
            {1040, T::f_prompt_v2, Var::F}});
    // FHZ, CF and L1 (the formulas above).
    for (int number : {1042, 1044, 1050}) formula_statement(static_cast<std::uint16_t>(number));
    blank(1060);
    result_row(1070, T::prefix_l1_v2, Var::L1, T::unit_uh);
    formula_statement(1080);  // L2
    result_row(1090, T::prefix_l2_v2, Var::L2, T::unit_uh);
    blank(1095);
    input(1100, T::again_prompt, StrVar::AGAIN2);
    jump_if(1200, StrVar::AGAIN2, T::answer_y, T::answer_Y, target::variant_2);
    jump_if(1300, StrVar::AGAIN2, T::answer_n, T::answer_N, target::menu);
    // Any other answer ends the program.

    st(target::end);
    op(Op::end_program);

    std::uint16_t at = code_start;
    for (const Instr& i : instr) {
      if (i.op == Op::statement) table.push_back({at, i.statement});
      at = static_cast<std::uint16_t>(at + facts(i.op).code_size);
      offsets.push_back(at);
    }
    table.push_back({0, 0});
  }
};

constexpr Code the_code{};

const Code& code() {
  return the_code;
}

}  // namespace

float constant_value(Const c) {
  switch (c) {
    case Const::two:
      return 2.0f;
    case Const::one:
      return 1.0f;
    case Const::k:
      return 6.2852f;  // the program's factor for angular frequency, not 2*pi
    case Const::six:
      return 6.0f;
    case Const::ten:
      return 10.0f;
    case Const::minus_twelve:
      return -12.0f;
    case Const::count:
      break;
  }
  return 0.0f;
}

std::span<const Instr> program_code() {
  return {code().instr.begin(), code().instr.size};
}
std::span<const StatementEntry> statement_table() {
  return {code().table.begin(), code().table.size};
}
std::span<const std::uint16_t> failure_offsets() {
  return {code().offsets.begin(), code().offsets.size};
}

std::string_view text(TextId id) {
  return text_by_id(id);
}

namespace {

// The formulas of the program, one per run of arithmetic instructions from
// its first load to its store, each step standing for one instruction.
struct Formula {
  std::size_t steps_at = 0;
  std::size_t steps = 0;  // the instructions before the store
};

const std::array<float, static_cast<std::size_t>(Const::count)>& constants() {
  static const std::array<float, static_cast<std::size_t>(Const::count)> values = [] {
    std::array<float, static_cast<std::size_t>(Const::count)> c{};
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = constant_value(static_cast<Const>(i));
    return c;
  }();
  return values;
}

// The formulas of `prog` as the arithmetic's steps over `vars` (appended to
// `steps`), with the operand table of their straight code, the variables then
// the constants.
std::vector<Formula> lay_out_formulas(std::span<const Instr> prog, Variables& vars,
                                      std::vector<zvenocal::FormulaStep>& steps,
                                      std::array<const float*, operand_count>& operands) {
  const auto& consts = constants();
  for (std::size_t k = 0; k < var_count; ++k) operands[k] = &vars.number[k];
  for (std::size_t k = var_count; k < operand_count; ++k) operands[k] = &consts[k - var_count];
  std::vector<Formula> formulas;
  for (std::size_t i = 0; i < prog.size();) {
    if (!facts(prog[i].op).step) {
      ++i;
      continue;
    }
    Formula f{steps.size(), 0};
    for (; i < prog.size(); ++i) {
      const Instr& in = prog[i];
      const std::optional<zvenocal::FormulaOp> step = facts(in.op).step;
      if (!step) break;
      const float* operand = nullptr;
      if (in.op == Op::load_var) operand = &vars.number[static_cast<std::size_t>(in.var)];
      if (in.op == Op::load_const || in.op == Op::power)
        operand = &consts[static_cast<std::size_t>(in.constant)];
      steps.push_back({*step, operand});
    }
    f.steps = steps.size() - f.steps_at;
    formulas.push_back(f);
    ++i;  // its store
  }
  return formulas;
}

// --- the program as straight code ------------------------------------------------
//
// The instructions above, turned into code when the program is built: each
// instruction its own few lines with its variable, text and failure point as
// constants, a formula one call, and the code cut into blocks where jumps
// land. Between blocks the run goes through one table of the blocks. A build
// for small code (-Os) takes the same work of each instruction in
// turn from one copy instead.

constexpr std::size_t instruction_count = the_code.instr.size;
constexpr std::size_t no_jump = ~std::size_t{0};

constexpr bool is_step(std::size_t i) {
  return facts(the_code.instr[i].op).step.has_value();
}
constexpr bool starts_formula(std::size_t i) {
  return is_step(i) && (i == 0 || !is_step(i - 1));
}
// The formula that starts at instruction i, counted in program order.
constexpr std::size_t formula_number(std::size_t i) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < i; ++k) n += starts_formula(k);
  return n;
}
// The store that ends the formula starting at i.
constexpr std::size_t store_of(std::size_t i) {
  while (is_step(i)) ++i;
  return i;
}
// Whether the formula starting at i is the one of formula_statements its
// place names, step for step: then it runs as that straight code.
constexpr bool runs_as_straight_code(std::size_t i) {
  const std::size_t n = formula_number(i);
  if (n >= formula_statements.size()) return false;
  const FormulaStatement& fs = formula_statements[n];
  const std::size_t store = store_of(i);
  if (fs.steps.size() != store - i || fs.target != the_code.instr[store].var) return false;
  for (std::size_t k = 0; k < fs.steps.size(); ++k) {
    const Instr& in = the_code.instr[i + k];
    const Step& step = fs.steps[k];
    if (facts(in.op).step != step.op) return false;
    std::size_t operand = 0;
    if (in.op == Op::load_var) operand = static_cast<std::size_t>(in.var);
    if (in.op == Op::load_const || in.op == Op::power)
      operand = var_count + static_cast<std::size_t>(in.constant);
    const bool named = step.op == O::load || step.op == O::power;
    if (named && operand != step.operand) return false;
  }
  return true;
}

constexpr std::size_t start_of(std::uint16_t number) {
  for (std::size_t i = 0; i < instruction_count; ++i)
    if (the_code.instr[i].op == Op::statement && the_code.instr[i].statement == number) return i;
  return no_jump;
}

// What the straight code works on.
struct Run {
  zvenocal::Services& services;
  Variables& vars;
  const zvenocal::Arithmetic& arith;
  std::uint16_t* offset_slot;
  zvenocal::Services::HookFlags hook;
  const float* const* operands;
  const zvenocal::FormulaStep* steps;  // the general steps of all formulas
  const Formula* formulas;
  const std::string_view* texts;  // of each instruction
  // The services keep no slot: each failure point is handed over by
  // set_failure_offset, and offset_slot points at own_slot.
  bool tell;
  std::uint16_t own_slot = 0;
};

// How the failure point reaches the services: written where the run-time
// keeps it, also handed over by set_failure_offset, or either as Run::tell
// says.
enum class Telling : std::uint8_t { never, always, as_run_says };

template <Telling telling>
[[gnu::always_inline]] inline void place(const Run& r, std::uint16_t offset) {
  *r.offset_slot = offset;
  if constexpr (telling == Telling::always) {
    r.services.set_failure_offset(offset);
  } else if constexpr (telling == Telling::as_run_says) {
    if (r.tell) r.services.set_failure_offset(offset);
  }
}

// Formula n, as its straight code or through the arithmetic's steps.
[[gnu::always_inline]] inline zvenocal::FormulaResult run_formula(const Run& r, std::size_t n,
                                                                  bool straight) {
  const Formula& f = r.formulas[n];
  const std::span<const zvenocal::FormulaStep> general(r.steps + f.steps_at, f.steps);
  return straight ? formula_statements[n].run(r.arith, general, r.operands) : r.arith.evaluate(general);
}

// Where each jump goes, and what each instruction does in the run: an
// instruction within a formula runs with the formula's first step.
constexpr std::array<std::uint16_t, instruction_count> jump_to = [] {
  std::array<std::uint16_t, instruction_count> to{};
  for (std::size_t i = 0; i < instruction_count; ++i) {
    const Instr& in = the_code.instr[i];
    if (in.op == Op::jump || in.op == Op::jump_if_equal)
      to[i] = static_cast<std::uint16_t>(start_of(in.statement));
  }
  return to;
}();
enum class Role : std::uint8_t { within_formula, formula, straight_formula, operation };
constexpr std::array<Role, instruction_count> roles = [] {
  std::array<Role, instruction_count> r{};
  for (std::size_t i = 0; i < instruction_count; ++i) {
    if (starts_formula(i))
      r[i] = runs_as_straight_code(i) ? Role::straight_formula : Role::formula;
    else
      r[i] = is_step(i) || the_code.instr[i].op == Op::store ? Role::within_formula : Role::operation;
  }
  return r;
}();
constexpr std::array<std::uint8_t, instruction_count> formula_at = [] {
  std::array<std::uint8_t, instruction_count> n{};
  for (std::size_t i = 0, k = 0; i < instruction_count; ++i)
    if (starts_formula(i)) n[i] = static_cast<std::uint8_t>(k++);
  return n;
}();
constexpr std::array<Var, instruction_count> stored_by = [] {
  std::array<Var, instruction_count> v{};
  for (std::size_t i = 0; i < instruction_count; ++i)
    if (starts_formula(i)) v[i] = the_code.instr[store_of(i)].var;
  return v;
}();

// Instruction i: where the run goes next, or no_jump to go on. Taken apart
// for a known i, where all of it but the instruction's own work falls away.
template <Telling telling>
[[gnu::always_inline]] inline std::size_t perform(Run& r, std::size_t i, std::string_view text,
                                                  std::string_view other_text) {
  const Instr& in = the_code.instr[i];
  const std::uint16_t offset = the_code.offsets[i];
  const Role role = roles[i];
  if (role == Role::within_formula) return no_jump;
  if (role != Role::operation) {
    // The whole formula, which places its own failures.
    const zvenocal::FormulaResult result = run_formula(r, formula_at[i], role == Role::straight_formula);
    if (result.fault != zvenocal::ArithFault::none) {
      place<telling>(r, the_code.offsets[i + result.failed_step]);
      r.services.raise_error(zvenocal::error_number(result.fault));
    }
    r.vars.number[static_cast<std::size_t>(stored_by[i])] = result.value;
    return no_jump;
  }
  place<telling>(r, offset);
  switch (in.op) {
    case Op::statement:
      // The run-time's hook only when it has something to do.
      if (r.hook.event_pending->load(std::memory_order_relaxed) != 0 || *r.hook.break_pending)
        r.services.statement_hook();
      break;
    case Op::clear_screen:
      r.services.clear_screen();
      break;
    case Op::print_text:
      r.services.print_text(text);
      break;
    case Op::print_text_line:
      r.services.print_text_line(text);
      break;
    case Op::print_single:
      r.services.print_single(r.vars.number[static_cast<std::size_t>(in.var)]);
      break;
    case Op::input_single:
      r.services.input_value(text, r.vars.number[static_cast<std::size_t>(in.var)]);
      break;
    case Op::input_string:
      r.services.input_value(text, r.vars.string[static_cast<std::size_t>(in.str_var)]);
      break;
    case Op::jump:
      return jump_to[i];
    case Op::jump_if_equal: {
      const std::string_view value = r.vars.string[static_cast<std::size_t>(in.str_var)].view();
      if (zvenocal::strings_equal(value, text) ||
          (in.other_text != T::none && zvenocal::strings_equal(value, other_text)))
        return jump_to[i];
      break;
    }
    case Op::load_var:
    case Op::load_const:
    case Op::add:
    case Op::subtract:
    case Op::multiply:
    case Op::divide:
    case Op::divide_reversed:
    case Op::square_root:
    case Op::power:
    case Op::store:
      break;  // within formulas, above
    case Op::end_program:
      r.services.end_program();
  }
  return no_jump;
}

#if defined(__OPTIMIZE_SIZE__)
// A build for small code: one copy of the work of all instructions, taken
// in turn.
[[noreturn]] void run_program(Run& r) {
  for (std::size_t i = start_of(target::menu);;) {
    const Instr& in = the_code.instr[i];
    const std::string_view other_text =
        in.op == Op::jump_if_equal ? text_by_id(in.other_text) : std::string_view{};
    const std::size_t next = perform<Telling::as_run_says>(r, i, r.texts[i], other_text);
    i = next == no_jump ? i + 1 : next;
  }
}
#else
// Blocks begin at the program's start, where a jump lands and after an
// instruction that never goes on.
constexpr std::array<bool, instruction_count + 1> starts_block = [] {
  std::array<bool, instruction_count + 1> starts{};
  starts[0] = true;
  starts[start_of(target::menu)] = true;
  for (std::size_t i = 0; i < instruction_count; ++i) {
    const Instr& in = the_code.instr[i];
    if (in.op == Op::jump || in.op == Op::end_program) starts[i + 1] = true;
    if (in.op == Op::jump || in.op == Op::jump_if_equal) starts[start_of(in.statement)] = true;
  }
  return starts;
}();
constexpr std::size_t block_count = [] {
  std::size_t n = 0;
  for (std::size_t i = 0; i < instruction_count; ++i) n += starts_block[i];
  return n;
}();
constexpr std::array<std::size_t, block_count + 1> block_starts = [] {
  std::array<std::size_t, block_count + 1> starts{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < instruction_count; ++i)
    if (starts_block[i]) starts[n++] = i;
  starts[n] = instruction_count;
  return starts;
}();
// The block starting at each instruction (for block starts only).
constexpr std::array<std::uint8_t, instruction_count + 1> block_at = [] {
  std::array<std::uint8_t, instruction_count + 1> at{};
  for (std::size_t b = 0; b < block_count; ++b) at[block_starts[b]] = static_cast<std::uint8_t>(b);
  return at;
}();
static_assert(block_count < 256);

// A result row's three instructions (its text, its number, its unit and
// line end) in one statement: printed by one call.
constexpr bool starts_result_row(std::size_t i) {
  return i + 2 < instruction_count && the_code.instr[i].op == Op::print_text &&
         the_code.instr[i + 1].op == Op::print_single && the_code.instr[i + 2].op == Op::print_text_line;
}
constexpr bool within_result_row(std::size_t i) {
  return (i >= 1 && starts_result_row(i - 1)) || (i >= 2 && starts_result_row(i - 2));
}

static_assert([] {
  for (std::size_t i = 0; i < instruction_count; ++i)
    if (within_result_row(i) && starts_block[i]) return false;
  return true;
}());

// Otherwise each instruction is its own straight code.
template <std::size_t i, Telling telling>
std::size_t run_instruction(Run& r) {
  if constexpr (roles[i] == Role::within_formula || within_result_row(i)) {
    return no_jump;
  } else if constexpr (starts_result_row(i)) {
    place<telling>(r, the_code.offsets[i]);
    r.services.print_result_row(text_by_id(the_code.instr[i].text),
                                r.vars.number[static_cast<std::size_t>(the_code.instr[i + 1].var)],
                                text_by_id(the_code.instr[i + 2].text), the_code.offsets[i + 1],
                                the_code.offsets[i + 2]);
    return no_jump;
  } else {
    constexpr Instr in = the_code.instr[i];
    constexpr std::string_view text = text_by_id(in.text);
    constexpr std::string_view other_text = text_by_id(in.other_text);
    return perform<telling>(r, i, text, other_text);
  }
}

// The instructions of one block in a row, until one jumps; the start of the
// next block when none does.
template <std::size_t first, Telling telling, std::size_t... k>
std::size_t run_instructions(Run& r, std::index_sequence<k...>) {
  std::size_t next = no_jump;
  const auto went = [&next](std::size_t to) {
    next = to;
    return to != no_jump;
  };
  static_cast<void>((went(run_instruction<first + k, telling>(r)) || ...));
  return next != no_jump ? next : first + sizeof...(k);
}

template <std::size_t b, Telling telling>
std::size_t run_block(const Run& run) {
  // A copy the calls cannot reach, so that its pointers may stay in registers.
  Run r = run;
  return run_instructions<block_starts[b], telling>(
      r, std::make_index_sequence<block_starts[b + 1] - block_starts[b]>{});
}

template <Telling telling, std::size_t... b>
[[noreturn]] void run_blocks(const Run& r, std::index_sequence<b...>) {
  using Block = std::size_t (*)(const Run&);
  static constexpr std::array<Block, block_count> blocks{&run_block<b, telling>...};
  std::size_t at = start_of(target::menu);
  for (;;) at = blocks[block_at[at]](r);
}

[[noreturn]] void run_program(Run& r) {
  if (r.tell) run_blocks<Telling::always>(r, std::make_index_sequence<block_count>{});
  run_blocks<Telling::never>(r, std::make_index_sequence<block_count>{});
}
#endif

}  // namespace

std::size_t formulas_as_straight_code() {
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < instruction_count; ++i) n += starts_formula(i) && runs_as_straight_code(i);
    return n;
  }();
  return count;
}

void MainProgram::run() {
  // Each formula laid out once as the arithmetic's steps.
  std::vector<zvenocal::FormulaStep> steps;
  std::array<const float*, operand_count> operands{};
  const std::vector<Formula> formulas = lay_out_formulas(program_code(), vars_, steps, operands);
  // The texts the program prints stay where they are for the whole run.
  std::vector<std::string_view> texts;
  for (const Instr& in : program_code()) texts.push_back(text_by_id(in.text));
  services_.keep_fixed_texts(texts);
  // Without the run-time's flags, the hook is always called.
  static const std::atomic<std::uint8_t> always{1};
  static const bool never = false;
  zvenocal::Services::HookFlags hook = services_.statement_hook_flags();
  if (hook.event_pending == nullptr) hook = {&always, &never};
  std::uint16_t* const slot = services_.failure_offset_slot();
  Run r{services_,       vars_,        services_.arithmetic(), slot,         hook,
        operands.data(), steps.data(), formulas.data(),        texts.data(), slot == nullptr};
  if (r.tell) r.offset_slot = &r.own_slot;
  run_program(r);
}

}  // namespace calc
